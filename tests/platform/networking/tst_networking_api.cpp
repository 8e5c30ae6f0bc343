// The web API client against a private nginx: the show's file list and its
// statuses, the plan of files to fetch, TLS, and the change-log calls. Runs
// with the stalled-lookup library preloaded (a name server that does not
// answer, for "*.stall.invalid" only).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <future>
#include <thread>

#include "CL/ChangeLog.h"
#include "NetFixture.h"
#include "ShowServer.h"
#include "StalledLookup.h"
#include "StallingServer.h"
#include "vand_networking_http/ChangelogTransfer.h"
#include "vand_networking_http/NetworkApiInterface.h"
#include "vand_networking_http/Sha256.h"

using vand::networking::ChangelogInfo;
using vand::networking::ChangelogInfoList;
using vand::networking::DownloadPlan;
using vand::networking::NetworkApiInterface;
using vand::networking::RequestDeadlines;
using vand::networking::ServerConfig;
using vand::networking::ShowFile;
using vand::test::ShowServer;
using vand::test::StalledLookup;
using vand::test::StallingServer;
using Api = vand::networking::NetworkApiInterface;
using namespace std::chrono_literals;
using namespace net_test;

// Drives the networking client, the change-log downloader, the share and upload calls and the file
// hasher against real local servers, and checks each result's status, user-facing message and
// files on disk. initTestCase starts one shared ShowServer, publishes SmallShow() on it and points
// the default data folder at dir/data; most tests reach it through Client(). Other tests start
// their own ShowServer, or put a StallingServer in front of one to hold, answer or relay chosen
// requests. That lets them force stalls, cancels, 404s, 412s and two concurrent shares. Tests that
// switch the default data folder set it back to dir/data before they return.
Q_DECLARE_METATYPE(std::string)

namespace {

// The identifier "t" matches the shows/t paths the servers hold, and plan() expects it back as the
// plan's showIdentifier. Log files of this show are named "T-<major>.<minor>.logdata".
const vand::ShowIdentity kShow{"t", "T", "Org", "shows/t"};

QByteArray Entry(const QByteArray& path, const QByteArray& kind = "AUDIO", const QByteArray& sha = QByteArray(64, 'a'),
                 const QByteArray& size = "1") {
  return "{\"path\": \"" + path + "\", \"kind\": \"" + kind + "\", \"size\": " + size + ", \"sha256\": \"" + sha +
         "\"}";
}

// Expectations are hashed with the same Sha256Hex the client uses, so a match compares content
// rather than formatting.
std::string Sha(const QByteArray& bytes) { return vand::networking::Sha256Hex(bytes.toStdString()); }

// Makes one request of a kind through `server` and says how it ended: "ok",
// or the status and the text a user would read ("-1 ..." for an API status;
// what the transfer threw; the upload's last log line).
QString Request(const QString& kind, const ServerConfig& server, const std::atomic<bool>* cancel,
                const fs::path& folder) {
  // Each call builds a fresh client from the given config, so no state carries over between kinds
  // or rows.
  NetworkApiInterface api(server);
  api.SetShowIdentity(kShow, 1);
  api.SetCancelFlag(cancel);
  // When the result is an error, its status and message are joined with a space. The space stays
  // even when the message is empty, and the cancel tests compare against exactly that text.
  auto ended = [](const auto& result) {
    return result.HasValue()
               ? QStringLiteral("ok")
               : QString::number(result.GetStatus()) + " " + QString::fromStdString(result.GetDisplayMessage());
  };
  if (kind == "file list") return ended(api.GetAllShowFiles());
  if (kind == "log list") return ended(api.GetAvailableLogs());
  if (kind == "latest") return ended(api.GetLatestLog());
  // Version 1.2 matches the T-1.2.logdata file that the change-log file branch also asks for.
  if (kind == "link") return ended(api.GetChangelogLinkByVersion(1, 2));
  if (kind == "change-log file") {
    try {
      // The downloader gets the same config and cancel flag as the API client. It reports failure
      // by throwing, so the exception text becomes the result.
      vand::networking::VANDDownloader(server, cancel)
          .Download(server.apiBase + "shows/t/logs/T-1.2.logdata", (folder / "T-1.2.logdata").string(), Sha("x"));
      return QStringLiteral("ok");
    } catch (const std::runtime_error& e) {
      return QString::fromUtf8(e.what());
    }
  }
  // UploadChangelog only returns a bool, so the captured log supplies the reason. The file is
  // written first, under the name of version 4.0 that the call passes.
  LogCapture log;
  Write(folder / "T-4.0.logdata", "four");
  if (vand::networking::UploadChangelog(server, "T-4.0.logdata", 4, 0, kShow, folder.string(), cancel)) {
    return QStringLiteral("ok");
  }
  // "refused" marks an upload that failed without logging anything.
  return log.lines.isEmpty() ? QStringLiteral("refused") : log.lines.last();
}

// Gives one row per request kind; the other _data functions repeat the same six kinds with their
// own extra columns.
void RequestKinds() {
  QTest::addColumn<QString>("kind");
  for (const char* kind : {"file list", "log list", "latest", "link", "change-log file", "upload"}) {
    QTest::newRow(kind) << kind;
  }
}

// An HTTP answer read from a raw request on a socket of its own.
struct Reply {
  // Status 0 means no connection was made or no end of headers was found.
  int status = 0;
  QByteArray etag;
  QByteArray body;
};

// Sends a raw request and reads until the peer closes or stays quiet for 10 s. The callers send
// "Connection: close", so the server's close ends the loop.
Reply Answer(quint16 port, const QByteArray& request) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  Reply reply;
  if (!socket.waitForConnected(10000)) return reply;
  socket.write(request);
  QByteArray bytes;
  while (socket.waitForReadyRead(10000)) bytes += socket.readAll();
  bytes += socket.readAll();
  // The blank line separates the headers from the body; without one the reply keeps status 0.
  const qsizetype end = bytes.indexOf("\r\n\r\n");
  const QList<QByteArray> lines = bytes.left(end).split('\n');
  if (lines.isEmpty() || end < 0) return reply;
  // The status is the second space-separated word of the status line; "HTTP/1.1 412 Precondition
  // Failed" gives 412.
  reply.status = lines.first().split(' ').value(1).toInt();
  for (const QByteArray& line : lines) {
    // Header names are matched without regard to case. mid(5) drops "etag:", and trimmed() removes
    // both the space and the trailing "\r" left by the split on '\n'.
    if (line.toLower().startsWith("etag:")) reply.etag = line.mid(5).trimmed();
  }
  reply.body = bytes.mid(end + 4);
  return reply;
}

}  // namespace

// Shares one temporary folder, one published show and one ShowServer across all test functions, in
// the order QTest runs the slots.
class TestNetworkingApi : public QObject {
  Q_OBJECT

 private:
  // Holds the published show under "source" and the default data folder under "data" for the whole
  // run.
  QTemporaryDir dir;
  fs::path source;  // the published show
  // Started once in initTestCase; fileListFailures writes shows/bad/files.json into it row by row.
  std::unique_ptr<ShowServer> server;

  // Builds a client with no CA file and default deadlines, bound to kShow, for the server at
  // apiBase.
  NetworkApiInterface Client(const std::string& apiBase) {
    NetworkApiInterface api(ServerConfig{apiBase, {}, {}});
    api.SetShowIdentity(kShow, 1);
    return api;
  }

 private slots:
  // The shared server takes PUTs; the upload test's server that takes no PUT is built with the
  // third option false. The extra location rules give fixed 400, 401, 403 and 500 answers for the
  // files.json of shows s400 to s500, so the failure rows can reach each status.
  void initTestCase() {
    source = fs::path(dir.path().toStdString()) / "source";
    WriteShow(source, SmallShow());
    server = std::make_unique<ShowServer>(
        ShowServer::Options{false,
                            {},
                            true,
                            "location = /shows/s400/files.json { return 400 '{\"message\": \"Bad show id.\"}'; }\n"
                            "location = /shows/s401/files.json { return 401; }\n"
                            "location = /shows/s403/files.json { return 403; }\n"
                            "location = /shows/s500/files.json { return 500; }"});
    QVERIFY2(server->Start(), qPrintable(server->Error()));
    server->Publish(source);
    // Later tests that change the data folder restore this exact path.
    vand::SetDefaultDataFolder(fs::path(dir.path().toStdString()) / "data");
  }

  // Checks every listed file's size and SHA-256 against the bytes that were published. It also
  // checks the listing order: the LOG entry first, then the others by path.
  void fileListOfAPublishedShow() {
    auto api = Client(server->ApiBase());
    auto result = api.GetAllShowFiles();
    QCOMPARE(result.GetStatus(), Api::API_SUCCESS);
    QVERIFY(result.HasValue());
    QStringList listed;
    for (const auto& file : *result.GetValue()) {
      listed << QString::fromStdString(file.kind + " " + file.path);
      const QByteArray bytes = SmallShow().at(file.path);
      QCOMPARE(file.size, std::uint64_t(bytes.size()));
      QCOMPARE(file.sha256, Sha(bytes));
      // The LOG entry's version comes from its name: T-1.2.logdata gives major 1 and minor 2.
      if (file.kind == "LOG") QCOMPARE(std::make_pair(file.major, file.minor), std::make_pair(1, 2));
    }
    QCOMPARE(listed, QStringList({"LOG T-1.2.logdata", "AUDIO audio/a.ogg", "AUDIO audio/b.ogg",
                                  "IDENTITY identity.json", "SCORE score.score", "SHOW show.json"}));
  }

  void fileListFailures_data() {
    QTest::addColumn<QString>("show");
    QTest::addColumn<QByteArray>("filesJson");  // written for show "bad" when set
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    // A 400 whose JSON body carries "message" shows that text; the other statuses get a generic
    // sentence.
    QTest::newRow("400 with a message") << "s400" << QByteArray() << false << Api::API_BAD_REQUEST << "Bad show id.";
    // 401 and 403 both map to API_UNAUTHORIZED, yet the message still names the status the server
    // sent.
    QTest::newRow("401") << "s401" << QByteArray() << false << Api::API_UNAUTHORIZED
                         << "The show server answered with status 401.";
    QTest::newRow("403") << "s403" << QByteArray() << false << Api::API_UNAUTHORIZED
                         << "The show server answered with status 403.";
    QTest::newRow("404") << "nothere" << QByteArray() << false << Api::API_NOT_FOUND
                         << "The show server answered with status 404.";
    // 500 has no named constant here and passes through as the status itself.
    QTest::newRow("500") << "s500" << QByteArray() << false << 500 << "The show server answered with status 500.";
    // A server that cannot be reached gives a network error with an empty message.
    QTest::newRow("server stopped") << "t" << QByteArray() << true << Api::API_NETWORK_ERROR << "";
    QTest::newRow("malformed JSON") << "bad" << QByteArray("[{\"path\": ") << false << Api::API_INVALID_RESPONSE
                                    << "The file list is not valid JSON.";
    // 1 MiB of spaces plus two brackets is 1048578 bytes, two over the limit; the size is refused
    // before any parsing.
    QTest::newRow("over 1 MiB") << "bad" << QByteArray("[" + QByteArray(1024 * 1024, ' ') + "]") << false
                                << Api::API_INVALID_RESPONSE << "The show server's answer is larger than 1 MiB.";
    QTest::newRow("not a list") << "bad" << QByteArray("{}") << false << Api::API_INVALID_RESPONSE
                                << "The file list is not a list.";
    // Entries are numbered from 1 in messages. A negative size is reported in the same words as a
    // missing one.
    QTest::newRow("size missing") << "bad"
                                  << QByteArray("[{\"path\": \"a\", \"kind\": \"ART\", \"sha256\": \"" +
                                                QByteArray(64, 'a') + "\"}]")
                                  << false << Api::API_INVALID_RESPONSE
                                  << "The file list's entry 1 lacks its path, kind, size or SHA-256.";
    QTest::newRow("negative size") << "bad"
                                   << "[" + Entry("a", "ART", QByteArray(64, 'a'), "-1") + "]" << false
                                   << Api::API_INVALID_RESPONSE
                                   << "The file list's entry 1 lacks its path, kind, size or SHA-256.";
    QTest::newRow("unknown kind") << "bad"
                                  << "[" + Entry("a", "EXE") + "]" << false << Api::API_INVALID_RESPONSE
                                  << "The file list gives \"a\" an unknown kind.";
    QTest::newRow("short checksum") << "bad"
                                    << "[" + Entry("a", "ART", "abc") + "]" << false << Api::API_INVALID_RESPONSE
                                    << "The file list gives \"a\" no valid SHA-256.";
    // The same path listed twice refuses the whole list, as does a path used both as a file and as
    // a folder's prefix.
    QTest::newRow("twice") << "bad"
                           << "[" + Entry("a/b") + "," + Entry("a/b") + "]" << false << Api::API_INVALID_RESPONSE
                           << "The file list names \"a/b\" twice.";
    QTest::newRow("file and folder") << "bad"
                                     << "[" + Entry("a") + "," + Entry("a/b") + "]" << false
                                     << Api::API_INVALID_RESPONSE
                                     << "The file list names \"a\" both as a file and as a folder.";
    // Paths that leave the show folder: one refuses the whole list.
    const std::pair<const char*, const char*> unsafe[] = {
        {"../x", "a path that leaves its folder: \"../x\""},
        {"/etc/passwd", "an absolute path: \"/etc/passwd\""},
        {"a/../../b", "a path that leaves its folder: \"a/../../b\""},
        {"a/./b", "a path that leaves its folder: \"a/./b\""},
        {"a//b", "a path that leaves its folder: \"a//b\""},
        {"a\\\\b", "a path with a backslash: \"a\\b\""},
        {"", "an empty path"},
        {"a\\u0000b", "a path with a NUL character"},
        {".incoming/x", "a reserved path: \".incoming/x\""},
        {".replaced 2/x", "a reserved path: \".replaced 2/x\""},
        {"a\\tb", "a path with a control character"},
        {"a\\udc00b", "a path that is not valid UTF-8"},
    };
    // Each row puts a valid entry first, so the refusal covers the whole list and not just the bad
    // entry. The paths are JSON text: "a\\\\b" reaches the parser as a\\b, which decodes to a
    // single backslash, as the message shows.
    for (const auto& [path, why] : unsafe) {
      QTest::newRow(qPrintable(QStringLiteral("refused ") + path))
          << "bad"
          << "[" + Entry("fine") + "," + Entry(path) + "]" << false << Api::API_INVALID_RESPONSE
          << QStringLiteral("The file list names %1.").arg(QString::fromUtf8(why));
    }
  }

  void fileListFailures() {
    QFETCH(QString, show);
    QFETCH(QByteArray, filesJson);
    QFETCH(bool, stopped);
    QFETCH(int, status);
    QFETCH(QString, message);

    // Only rows that set filesJson write the file; each such row overwrites the previous row's
    // content.
    if (!filesJson.isEmpty()) server->WriteFile("shows/bad/files.json", filesJson);
    // Started and then stopped, so its ApiBase names an address where nothing answers any more.
    ShowServer stoppedServer;
    if (stopped) {
      QVERIFY(stoppedServer.Start());
      stoppedServer.Stop();
    }
    auto api = Client(stopped ? stoppedServer.ApiBase() : server->ApiBase());
    // The request goes to shows/<id>/files.json by the identity's first field; the location rules
    // key on s400, s401 and so on.
    api.SetShowIdentity({show.toStdString(), "", "", "shows/x"}, 1);
    auto result = api.GetAllShowFiles();
    QCOMPARE(result.GetStatus(), status);
    QVERIFY(!result.HasValue());
    QCOMPARE(QString::fromStdString(result.GetDisplayMessage()), message);
  }

  // Uses an empty data folder, so the default constructor finds no server.json.
  void noServerFileMeansNoRequest() {
    // The offline path: without server.json every call is a network failure.
    QTemporaryDir data;
    vand::SetDefaultDataFolder(data.path().toStdString());
    NetworkApiInterface api;
    QCOMPARE(api.GetServer(), ServerConfig{});
    api.SetShowIdentity(kShow, 1);
    auto files = api.GetAllShowFiles();
    QCOMPARE(files.GetStatus(), Api::API_NETWORK_ERROR);
    // The offline case reports a network error with no message, so there is nothing to show the
    // user.
    QVERIFY(files.GetDisplayMessage().empty());
    QCOMPARE(api.GetAvailableLogs().GetStatus(), Api::API_NETWORK_ERROR);

    // A server.json that cannot be used is reported and means no server.
    LogCapture log;
    vand::test::WriteServerJson(data.path().toStdString(), "file:///etc/");
    QCOMPARE(NetworkApiInterface().GetServer(), ServerConfig{});
    QCOMPARE(log.lines.size(), 1);
    QVERIFY(log.lines[0].contains("\"apiBase\" is not an http or https address"));

    // A base without a trailing slash comes back with one added; the CA path is kept as given.
    vand::test::WriteServerJson(data.path().toStdString(), "http://127.0.0.1:9", "/ca.pem");
    QCOMPARE(NetworkApiInterface().GetServer(), (ServerConfig{"http://127.0.0.1:9/", "/ca.pem", {}}));
    vand::SetDefaultDataFolder(fs::path(dir.path().toStdString()) / "data");
  }

  // -1 in apiMs marks rows where the whole file is refused. A member that is left out keeps its
  // shipped value, as the "API only" row shows with fileMs still at 30000.
  void serverFileSetsTheDeadlines_data() {
    QTest::addColumn<QByteArray>("members");  // after "apiBase"
    QTest::addColumn<int>("apiMs");           // -1: the file is not used
    QTest::addColumn<int>("fileMs");
    QTest::newRow("shipped") << QByteArray() << 10000 << 30000;
    QTest::newRow("both") << QByteArray(", \"apiDeadlineMs\": 250, \"fileDeadlineMs\": 700") << 250 << 700;
    QTest::newRow("API only") << QByteArray(", \"apiDeadlineMs\": 1") << 1 << 30000;
    // Zero and a string value are both refused rather than clamped: the config comes back empty
    // and one line is logged.
    QTest::newRow("zero") << QByteArray(", \"apiDeadlineMs\": 0") << -1 << -1;
    QTest::newRow("not a number") << QByteArray(", \"fileDeadlineMs\": \"5\"") << -1 << -1;
  }

  // The deadlines are a setting of the client: server.json may set them.
  void serverFileSetsTheDeadlines() {
    QFETCH(QByteArray, members);
    QFETCH(int, apiMs);
    QFETCH(int, fileMs);
    QTemporaryDir data;
    // The members are appended after apiBase, so every row shares the same valid base address.
    Write(fs::path(data.path().toStdString()) / "server.json", "{\"apiBase\": \"http://127.0.0.1:9/\"" + members + "}");
    LogCapture log;
    const ServerConfig config = vand::networking::LoadServerConfig(data.path().toStdString());
    if (apiMs < 0) {
      QCOMPARE(config, ServerConfig{});
      QCOMPARE(log.lines.size(), 1);
      return;
    }
    QCOMPARE(config.deadlines.api, std::chrono::milliseconds(apiMs));
    QCOMPARE(config.deadlines.file, std::chrono::milliseconds(fileMs));
    QVERIFY(log.lines.isEmpty());
  }

  // Each kind gets a silent server row and a row where the server trickles one byte at a time.
  void stalledRequestEndsAtItsDeadline_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("trickle");
    for (const char* kind : {"file list", "log list", "latest", "link", "change-log file", "upload"}) {
      QTest::newRow((std::string(kind) + ", silent").c_str()) << kind << false;
      QTest::newRow((std::string(kind) + ", a byte at a time").c_str()) << kind << true;
    }
  }

  // A server that never answers, or answers too slowly for the stall limit
  // to notice, is given up at the request's deadline with a failure that
  // says so (guards against the wait being bounded by nothing).
  void stalledRequestEndsAtItsDeadline() {
    QFETCH(QString, kind);
    QFETCH(bool, trickle);
    StallingServer::Options options;
    options.mode = trickle ? StallingServer::Mode::Trickle : StallingServer::Mode::Silent;
    StallingServer staller(options);
    QVERIFY(staller.Start());
    // The API deadline is 300 ms and the file deadline 600 ms. The change-log file download is
    // bound by the file deadline; every other kind, the upload included, is bound by the API
    // deadline.
    ServerConfig config{staller.ApiBase(), {}, {300ms, 600ms}};
    QTemporaryDir folder;

    const QString ended = Request(kind, config, nullptr, folder.path().toStdString());
    const QString why = QStringLiteral("The show server did not finish answering within %1.")
                            .arg(kind == "change-log file" ? "0.6 s" : "0.3 s");
    if (kind == "change-log file") {
      QCOMPARE(ended, why);
    } else if (kind == "upload") {
      QCOMPARE(ended, "Change log upload: " + why);
    } else {
      QCOMPARE(ended, QString::number(Api::API_NETWORK_ERROR) + " " + why);
    }
    // At least one connection shows the request reached the staller instead of failing before it.
    QVERIFY(staller.Connections() >= 1);
    // Nothing of the transfer is left behind.
    QVERIFY(!fs::exists(fs::path(folder.path().toStdString()) / "T-1.2.logdata"));
    QVERIFY(!fs::exists(fs::path(folder.path().toStdString()) / "T-1.2.logdata.part"));
  }

  void cancelStopsAStalledRequest_data() { RequestKinds(); }

  // The cancel flag ends a request that the server holds, long before its
  // deadline, as a failure that is no time-out.
  void cancelStopsAStalledRequest() {
    QFETCH(QString, kind);
    StallingServer staller;
    QVERIFY(staller.Start());
    // Default deadlines, so within the 5 s watchdog only the cancel flag can end the request.
    const ServerConfig config{staller.ApiBase(), {}, {}};
    QTemporaryDir folder;
    std::atomic<bool> cancel{false};
    // Runs the request on its own thread; the flag is shared by reference and set from this
    // thread.
    auto request =
        std::async(std::launch::async, [&] { return Request(kind, config, &cancel, folder.path().toStdString()); });
    // Waits until the staller holds a connection, so the flag is set while the request is waiting
    // and not before it starts.
    QTRY_VERIFY(staller.Connections() >= 1);
    cancel = true;
    // Watchdog only: without the flag the request would wait for its deadline.
    QVERIFY(request.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    const QString ended = request.get();
    if (kind == "change-log file") {
      QCOMPARE(ended, QStringLiteral("Cancelled."));
    } else if (kind == "upload") {
      QCOMPARE(ended, QStringLiteral("Change log upload: Cancelled."));
    } else {
      // API calls report a cancel as a network error with an empty message, hence the bare
      // trailing space.
      QCOMPARE(ended, QString::number(Api::API_NETWORK_ERROR) + " ");
    }
    QVERIFY(!fs::exists(fs::path(folder.path().toStdString()) / "T-1.2.logdata.part"));
  }

  // Each kind is ended once by the cancel flag and once by a 300 ms deadline, both while the name
  // lookup is held.
  void heldNameLookupDoesNotHoldTheRequest_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("cancelled");
    for (const char* kind : {"file list", "log list", "latest", "link", "change-log file", "upload"}) {
      QTest::newRow((std::string(kind) + ", cancelled").c_str()) << kind << true;
      QTest::newRow((std::string(kind) + ", past its deadline").c_str()) << kind << false;
    }
  }

  // The name server does not answer: Cancel and the deadline end the request
  // while the lookup of the server's host is still held (guards against the
  // transfer waiting for its resolver thread on the way out).
  void heldNameLookupDoesNotHoldTheRequest() {
    QFETCH(QString, kind);
    QFETCH(bool, cancelled);
    // Loaded() tells whether the preloaded library that holds lookups of kHost is present.
    const StalledLookup lookup;
    QVERIFY2(lookup.Loaded(), "the stalled-lookup library is not preloaded");
    // Waits for lookups held by earlier rows to be released by their Finish. Held() then counts
    // only this row's lookup.
    QTRY_COMPARE(lookup.Held(), 0);  // what the rows before left has ended
    // Baseline for Begun(), so the wait further down sees this row's lookup and not an older one.
    const long begun = lookup.Begun();
    const ServerConfig config{"http://" + std::string(StalledLookup::kHost) + ":9/",
                              {},
                              cancelled ? RequestDeadlines{0ms, 0ms} : RequestDeadlines{300ms, 300ms}};
    QTemporaryDir folder;
    std::atomic<bool> cancel{false};
    std::atomic<bool> returned{false};
    QString ended;
    // The thread writes ended before it sets returned, so reading ended after returned is true
    // sees the final text.
    std::thread request([&] {
      ended = Request(kind, config, cancelled ? &cancel : nullptr, folder.path().toStdString());
      returned = true;
    });
    // Whatever fails below, the lookup goes and the request ends.
    struct Finish {
      const StalledLookup& lookup;
      std::thread& request;
      ~Finish() {
        lookup.Release();
        request.join();
      }
    } finish{lookup, request};

    QTRY_VERIFY(lookup.Begun() > begun);
    // Set in both kinds of rows, but only cancelled rows passed &cancel, so deadline rows ignore
    // it.
    cancel = true;
    QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 10000);
    // The lookup is still held after the request returned, which shows the request did not wait
    // for the resolver.
    QCOMPARE(lookup.Held(), 1);
    const QString why = cancelled ? QStringLiteral("Cancelled.")
                                  : QStringLiteral("The show server did not finish answering within 0.3 s.");
    if (kind == "change-log file") {
      QCOMPARE(ended, why);
    } else if (kind == "upload") {
      QCOMPARE(ended, "Change log upload: " + why);
    } else {
      QCOMPARE(ended, QString::number(Api::API_NETWORK_ERROR) + " " + (cancelled ? QString() : why));
    }
  }

  // Hashing a file stops between its blocks once the flag is set (guards
  // against gigabytes read after Cancel). The file is a pipe the test feeds.
  void fileChecksumStopsAtCancel() {
    QTemporaryDir folder;
    const fs::path pipe = fs::path(folder.path().toStdString()) / "pipe";
    QCOMPARE(::mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<bool> cancel{false};
    auto hashing = std::async(std::launch::async, [&] { return vand::networking::Sha256OfFile(pipe, &cancel); });
    // Opening the write end blocks until the hashing thread opens the read end, so hashing is
    // under way once this returns.
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    // The reader may be gone when the last block is written.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const std::string block(1 << 20, 'x');
    QCOMPARE(::write(fd, block.data(), block.size()), ssize_t(block.size()));
    cancel = true;
    // Gives the hasher one more block to read after the flag is set. The result is ignored because
    // the reader may already have closed.
    const ssize_t last = ::write(fd, block.data(), 4096);
    Q_UNUSED(last);
    ::close(fd);
    std::signal(SIGPIPE, previous);
    // A cancelled hash returns an empty optional, not the checksum of the bytes it has read so
    // far.
    QCOMPARE(hashing.get(), std::optional<std::string>());

    // Without the flag the same bytes give their checksum.
    Write(fs::path(folder.path().toStdString()) / "file", QByteArray::fromStdString(block));
    std::atomic<bool> never{false};
    QCOMPARE(vand::networking::Sha256OfFile(fs::path(folder.path().toStdString()) / "file", &never),
             std::optional<std::string>(vand::networking::Sha256Hex(block)));
  }

  // The check of the show folder stops at Cancel before it reads another
  // file: what it has not checked stays to be fetched, and the record keeps
  // only what was checked.
  void planCheckStopsAtCancel() {
    QTemporaryDir local;
    const fs::path show = fs::path(local.path().toStdString()) / "show";
    // The local show is identical to the published one, so a full check would find nothing to
    // fetch.
    WriteShow(show, SmallShow());
    auto api = Client(server->ApiBase());
    const DownloadPlan listed = api.GetDownloadPlan(*api.GetAllShowFiles().GetValue());
    // The flag is set before validation starts, so no file is checked. The plan keeps every listed
    // file and no record is written.
    std::atomic<bool> cancel{true};
    api.SetCancelFlag(&cancel);
    const DownloadPlan plan = api.ValidateDownloadPlan(listed, show.string());
    QCOMPARE(plan.files, listed.files);
    QVERIFY(!fs::exists(show / ".download-record.json"));
    cancel = false;
    // With the flag cleared the full check finds everything current, which writes the download
    // record.
    QVERIFY(api.ValidateDownloadPlan(listed, show.string()).empty());
    QVERIFY(fs::exists(show / ".download-record.json"));
  }

  void plan_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("fetched");
    // The order follows the file list's order, which the plan keeps.
    const QStringList all{"T-1.2.logdata", "audio/a.ogg", "audio/b.ogg", "identity.json", "score.score", "show.json"};
    QTest::newRow("up to date") << "" << QStringList();
    QTest::newRow("empty folder") << "wipe" << all;
    QTest::newRow("missing") << "remove audio/b.ogg" << QStringList{"audio/b.ogg"};
    QTest::newRow("other size") << "grow show.json" << QStringList{"show.json"};
    QTest::newRow("other SHA-256, same size") << "flip score.score" << QStringList{"score.score"};
    QTest::newRow("folder where the file belongs") << "folder score.score" << QStringList{"score.score"};
    // A file named audio in place of the folder puts both files under it back in the plan.
    QTest::newRow("file where a folder belongs") << "file audio" << QStringList{"audio/a.ogg", "audio/b.ogg"};
    // A symlinked audio folder with the right contents still has both its files fetched, because
    // the link points outside the show folder.
    QTest::newRow("symlinked subfolder pointing outside") << "link audio" << QStringList{"audio/a.ogg", "audio/b.ogg"};
    QTest::newRow("symlinked file") << "link show.json" << QStringList{"show.json"};
  }

  void plan() {
    QFETCH(QString, change);
    QFETCH(QStringList, fetched);
    QTemporaryDir local;
    const fs::path show = fs::path(local.path().toStdString()) / "show";
    WriteShow(show, SmallShow());
    // An empty change splits into one empty word, so no branch runs and target is the show folder
    // itself.
    const QStringList words = change.split(' ');
    const fs::path target = words.size() > 1 ? show / words[1].toStdString() : show;
    if (words[0] == "wipe") fs::remove_all(show);
    if (words[0] == "remove") fs::remove(target);
    if (words[0] == "grow") Write(target, Read(target) + "x");
    if (words[0] == "flip") {
      QByteArray bytes = Read(target);
      // Flipping the low bit of the first byte keeps the size and changes only the checksum.
      bytes[0] = char(bytes[0] ^ 1);
      Write(target, bytes);
    }
    if (words[0] == "folder") {
      // The folder gets a child, so the wrong-type entry is a non-empty directory.
      fs::remove(target);
      fs::create_directories(target / "inner");
    }
    if (words[0] == "file") {
      fs::remove_all(target);
      Write(target, "x");
    }
    if (words[0] == "link") {
      // The same contents, reached through a link.
      const fs::path outside = fs::path(local.path().toStdString()) / "outside";
      // The contents move outside the show folder and a link takes their place, so the file checks
      // alone would still match.
      fs::rename(target, outside);
      fs::create_symlink(outside, target);
    }

    auto api = Client(server->ApiBase());
    auto files = api.GetAllShowFiles();
    QVERIFY(files.HasValue());
    // GetDownloadPlan turns the list into a plan, and ValidateDownloadPlan keeps only the files
    // the local folder lacks or holds wrongly.
    const DownloadPlan plan = api.ValidateDownloadPlan(api.GetDownloadPlan(*files.GetValue()), show.string());
    QStringList paths;
    for (const auto& file : plan.files) paths << QString::fromStdString(file.path);
    QCOMPARE(paths, fetched);
    // The plan also carries where to write, which show it is and which server it came from.
    QCOMPARE(plan.showFolder, show.string());
    QCOMPARE(plan.showIdentifier, std::string("t"));
    QCOMPARE(plan.server.apiBase, server->ApiBase());
  }

  void planTrustsTheRecordOnlyForAnUnchangedFile() {
    QTemporaryDir local;
    const fs::path show = fs::path(local.path().toStdString()) / "show";
    WriteShow(show, SmallShow());
    auto api = Client(server->ApiBase());
    const DownloadPlan listed = api.GetDownloadPlan(*api.GetAllShowFiles().GetValue());
    // A full check reads every file and writes .download-record.json with what it found.
    QVERIFY(api.ValidateDownloadPlan(listed, show.string()).empty());  // checks every file, keeps the record
    QVERIFY(fs::exists(show / ".download-record.json"));

    // Same size and modification time: the record stands for the checksum,
    // so a change that keeps both goes unnoticed (the file is not read).
    const fs::path audio = show / "audio" / "a.ogg";
    // The file's time is saved so it can be put back after its bytes change.
    const auto stamp = fs::last_write_time(audio);
    QByteArray bytes = Read(audio);
    bytes[10] = char(bytes[10] ^ 1);
    Write(audio, bytes);
    // With size and time both matching the record, the check takes the recorded checksum and does
    // not read the file, so the flipped byte stays unnoticed.
    fs::last_write_time(audio, stamp);
    QVERIFY(api.ValidateDownloadPlan(listed, show.string()).empty());

    // Another modification time: read again, and found out of date.
    fs::last_write_time(audio, stamp + std::chrono::seconds(1));
    const DownloadPlan plan = api.ValidateDownloadPlan(listed, show.string());
    QCOMPARE(plan.files.size(), std::size_t(1));
    QCOMPARE(plan.files[0].path, std::string("audio/a.ogg"));
  }

  void tls_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("withCa");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("self-signed without the CA file") << "localhost" << false << false;
    QTest::newRow("self-signed with the CA file") << "localhost" << true << true;
    QTest::newRow("wrong host name") << "127.0.0.1" << true << false;
  }

  void tls() {
    QFETCH(QString, host);
    QFETCH(bool, withCa);
    QFETCH(bool, accepted);
    // The first option turns TLS on; the last two leave out PUT and the extra location rules.
    ShowServer secure(ShowServer::Options{true, {}, false, {}});
    QVERIFY2(secure.Start(), qPrintable(secure.Error()));
    secure.Publish(source);
    // ApiBase(host) builds the base address with the given host name; an empty CA path means none
    // is passed.
    NetworkApiInterface api(ServerConfig{secure.ApiBase(host.toStdString()), withCa ? secure.CaFile() : "", {}});
    api.SetShowIdentity(kShow, 1);
    auto result = api.GetAllShowFiles();
    // Any TLS refusal surfaces as a plain network error.
    QCOMPARE(result.GetStatus(), accepted ? Api::API_SUCCESS : Api::API_NETWORK_ERROR);
    QCOMPARE(result.HasValue(), accepted);
  }

  void changelogVersions() {
    ShowServer logs;
    QVERIFY(logs.Start());
    // The index lists 2.9, 10.1 and 3.0 out of order, and 10.1's checksum is upper-case.
    logs.WriteFile(
        "shows/t/logs/index.json",
        "[{\"major\": 2, \"minor\": 9, \"modified\": 100, \"file\": \"T-2.9.logdata\", \"sha256\": \"" +
            QByteArray(64, 'b') +
            "\"},"
            " {\"major\": 10, \"minor\": 1, \"modified\": 300, \"file\": \"T-10.1.logdata\", \"sha256\": \"" +
            QByteArray(64, 'C') +
            "\"},"
            " {\"major\": 3, \"minor\": 0, \"modified\": 200, \"file\": \"T-3.0.logdata\", \"sha256\": \"" +
            QByteArray(64, 'd') + "\"}]");
    auto api = Client(logs.ApiBase());
    auto all = api.GetAvailableLogs();
    QCOMPARE(all.GetStatus(), Api::API_SUCCESS);
    // The list keeps the index's order; each entry compares as major, minor and modified.
    QCOMPARE(*all.GetValue(), (ChangelogInfoList{{2, 9, 100}, {10, 1, 300}, {3, 0, 200}}));

    auto latest = api.GetLatestLog();
    QCOMPARE(latest.GetStatus(), Api::API_SUCCESS);
    // 10.1 is picked; it has both the largest major and the largest modified time of the three.
    QCOMPARE(*latest.GetValue(), (ChangelogInfo{10, 1, 300}));

    auto link = api.GetChangelogLinkByVersion(10, 1);
    QCOMPARE(link.GetStatus(), Api::API_SUCCESS);
    // The link joins the API base, the show's logs folder and the entry's file name.
    QCOMPARE(link.GetValue()->link, logs.ApiBase() + "shows/t/logs/T-10.1.logdata");
    // The upper-case 'C' checksum comes back in lower case.
    QCOMPARE(link.GetValue()->sha256, std::string(64, 'c'));
    QCOMPARE(link.GetValue()->fileName, std::string("T-10.1.logdata"));
    QCOMPARE(link.GetValue()->modified, 300u);

    auto missing = api.GetChangelogLinkByVersion(1, 0);
    QCOMPARE(missing.GetStatus(), Api::API_NOT_FOUND);
    QVERIFY(!missing.HasValue());

    // A show without an index has no versions yet.
    api.SetShowIdentity({"fresh", "", "", "shows/fresh"}, 0);
    QVERIFY(api.GetAvailableLogs().GetValue()->empty());
    QCOMPARE(api.GetLatestLog().GetStatus(), Api::API_NOT_FOUND);

    // An index entry naming a file elsewhere refuses the index.
    logs.WriteFile("shows/evil/logs/index.json",
                   "[{\"major\": 1, \"minor\": 0, \"modified\": 1, \"file\": \"../files/show.json\", \"sha256\": \"" +
                       QByteArray(64, 'b') + "\"}]");
    api.SetShowIdentity({"evil", "", "", "shows/evil"}, 0);
    QCOMPARE(api.GetChangelogLinkByVersion(1, 0).GetStatus(), Api::API_INVALID_RESPONSE);
  }

  void changelogIndexNamesEachVersionsOwnFile_data() {
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");  // empty: the index is read
    // The bad entry is the second one, after a valid 1.0 entry, hence "entry 2".
    const QString unsafe = "The change-log index's entry 2 names an unsafe file";
    QTest::newRow("its own version") << 3 << 0 << "Demo Show-3.0.logdata"
                                     << "";
    // The version is taken after the last dash, so dashes and spaces in the show's name do not
    // matter.
    QTest::newRow("a dash in the show's name") << 3 << 0 << "West-Side-3.0.logdata"
                                               << "";
    // Guards against 3.0's content landing in the place of the local 1.0.
    QTest::newRow("the file of another version")
        << 3 << 0 << "Demo Show-1.0.logdata" << unsafe + ": \"Demo Show-1.0.logdata\" is not the file of version 3.0.";
    // 2.10 is not 2.1: the parts are compared as numbers, not as text prefixes.
    QTest::newRow("numbers, not text") << 2 << 1 << "T-2.10.logdata"
                                       << unsafe + ": \"T-2.10.logdata\" is not the file of version 2.1.";
    QTest::newRow("no version in the name")
        << 2 << 0 << "notes.logdata" << unsafe + ": \"notes.logdata\" is not the file of version 2.0.";
    QTest::newRow("not a change log") << 2 << 0 << "T-2.0.txt"
                                      << unsafe + ": \"T-2.0.txt\" is not the file of version 2.0.";
    // 300 does not fit in 8 bits, and 300 - 256 = 44. A parse that wrapped the number would match
    // version 44.1, so this row must be refused.
    QTest::newRow("a version beyond 8 bits")
        << 44 << 1 << "T-300.1.logdata" << unsafe + ": \"T-300.1.logdata\" is not the file of version 44.1.";
  }

  // Every request that reads the index refuses it when an entry's file name
  // carries another version than the entry.
  void changelogIndexNamesEachVersionsOwnFile() {
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, file);
    QFETCH(QString, error);
    ShowServer logs;
    QVERIFY(logs.Start());
    const QByteArray sha(64, 'b');
    logs.WriteFile("shows/t/logs/index.json",
                   "[{\"major\": 1, \"minor\": 0, \"modified\": 1, \"file\": \"T-1.0.logdata\", \"sha256\": \"" + sha +
                       "\"}, {\"major\": " + QByteArray::number(major) + ", \"minor\": " + QByteArray::number(minor) +
                       ", \"modified\": 2, \"file\": \"" + file.toUtf8() + "\", \"sha256\": \"" + sha + "\"}]");
    auto api = Client(logs.ApiBase());
    const auto all = api.GetAvailableLogs();
    const auto latest = api.GetLatestLog();
    // The API takes 8-bit versions; the row values all fit in 0 to 255.
    const auto link = api.GetChangelogLinkByVersion(static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor));
    if (error.isEmpty()) {
      QCOMPARE(all.GetStatus(), Api::API_SUCCESS);
      QCOMPARE(int(latest.GetValue()->major), major);
      QCOMPARE(QString::fromStdString(link.GetValue()->fileName), file);
      return;
    }
    // All three reads of the index refuse it; the messages are checked for the list and the link.
    for (int status : {all.GetStatus(), latest.GetStatus(), link.GetStatus()})
      QCOMPARE(status, Api::API_INVALID_RESPONSE);
    QCOMPARE(QString::fromStdString(all.GetDisplayMessage()), error);
    QCOMPARE(QString::fromStdString(link.GetDisplayMessage()), error);
  }

  void changelogDownload_data() {
    QTest::addColumn<QString>("checksum");  // "good", "upper" or "bad"
    QTest::addColumn<QString>("link");      // relative to the server, or absolute
    QTest::addColumn<bool>("arrives");
    // The upper-case row shows that the expected checksum is compared without regard to case.
    QTest::newRow("checksum matches") << "good"
                                      << "shows/t/logs/T-1.2.logdata" << true;
    QTest::newRow("upper-case checksum") << "upper"
                                         << "shows/t/logs/T-1.2.logdata" << true;
    QTest::newRow("bad checksum") << "bad"
                                  << "shows/t/logs/T-1.2.logdata" << false;
    QTest::newRow("missing file") << "good"
                                  << "shows/t/logs/none.logdata" << false;
    // A file: link is refused instead of read from the local disk.
    QTest::newRow("file link") << "good"
                               << "file:///etc/hostname" << false;
  }

  void changelogDownload() {
    QFETCH(QString, checksum);
    QFETCH(QString, link);
    QFETCH(bool, arrives);
    const QByteArray bytes = SmallShow().at("T-1.2.logdata");
    std::string sha = Sha(bytes);
    if (checksum == "upper") sha = QString::fromStdString(sha).toUpper().toStdString();
    // The checksum of "other" cannot match the served bytes, so the download must throw.
    if (checksum == "bad") sha = Sha("other");
    // The file: row is used as it stands; the other links are joined to the shared server's base.
    const std::string url = link.startsWith("file:") ? link.toStdString() : server->ApiBase() + link.toStdString();

    QTemporaryDir local;
    const fs::path target = fs::path(local.path().toStdString()) / "T-1.2.logdata";
    vand::networking::VANDDownloader downloader;
    if (arrives) {
      downloader.Download(url, target.string(), sha);
      QCOMPARE(Read(target), bytes);
    } else {
      QVERIFY_THROWS_EXCEPTION(std::runtime_error, downloader.Download(url, target.string(), sha));
      // A refused download leaves no target behind.
      QVERIFY(!fs::exists(target));
    }
    // The folder holds exactly the target after success and nothing after failure, so no partial
    // file survives either case.
    QCOMPARE(std::distance(fs::directory_iterator(local.path().toStdString()), fs::directory_iterator()),
             arrives ? 1 : 0);
  }

  void upload() {
    QTemporaryDir data;
    vand::SetDefaultDataFolder(data.path().toStdString());
    ShowServer logs;
    QVERIFY(logs.Start());
    // This overload of UploadChangelog reads its server from server.json in the default data
    // folder, so it is pointed at this test's server.
    vand::test::WriteServerJson(data.path().toStdString(), logs.ApiBase());
    const fs::path show = fs::path(data.path().toStdString()) / "shows" / "t";
    Write(show / "T-4.0.logdata", "four");
    Write(show / "T-5.0.logdata", "five");
    LogCapture log;

    // A bare name: the file and its index entry arrive.
    QVERIFY2(vand::networking::UploadChangelog("T-4.0.logdata", 4, 0, kShow, show.string(), 1),
             qPrintable(log.lines.join('\n')));
    QCOMPARE(Read(logs.Root() / "shows/t/logs/T-4.0.logdata"), QByteArray("four"));
    // The default constructor reads the same server.json, so it sees what the upload wrote.
    NetworkApiInterface api;
    api.SetShowIdentity(kShow, 0);
    auto link = api.GetChangelogLinkByVersion(4, 0);
    QCOMPARE(link.GetStatus(), Api::API_SUCCESS);
    QCOMPARE(link.GetValue()->sha256, Sha("four"));

    // An absolute path inside the show folder, as the engine names it; the
    // index keeps the earlier entry.
    QVERIFY(vand::networking::UploadChangelog((show / "T-5.0.logdata").string(), 5, 0, kShow, show.string(), 1));
    QCOMPARE(api.GetAvailableLogs().GetValue()->size(), std::size_t(2));
    QVERIFY(log.lines.isEmpty());

    // An existing version is kept, under another name too.
    Write(show / "T-4.0.logdata", "changed");
    QVERIFY(!vand::networking::UploadChangelog("T-4.0.logdata", 4, 0, kShow, show.string(), 1));
    Write(show / "Other-4.0.logdata", "changed");
    QVERIFY(!vand::networking::UploadChangelog("Other-4.0.logdata", 4, 0, kShow, show.string(), 1));
    QCOMPARE(Read(logs.Root() / "shows/t/logs/T-4.0.logdata"), QByteArray("four"));
    QVERIFY(!fs::exists(logs.Root() / "shows/t/logs/Other-4.0.logdata"));

    // Files outside the show folder are not sent.
    Write(fs::path(data.path().toStdString()) / "secret.logdata", "secret");
    QVERIFY(
        !vand::networking::UploadChangelog((show / ".." / "secret.logdata").string(), 6, 0, kShow, show.string(), 1));
    QVERIFY(!vand::networking::UploadChangelog("../secret.logdata", 6, 0, kShow, show.string(), 1));
    QVERIFY(!fs::exists(logs.Root() / "shows/t/logs/secret.logdata"));
    // The four refused calls since the empty log check leave four lines in all.
    QCOMPARE(log.lines.size(), 4);

    // A server that takes no PUT.
    ShowServer readOnly(ShowServer::Options{false, {}, false, {}});
    QVERIFY(readOnly.Start());
    vand::test::WriteServerJson(data.path().toStdString(), readOnly.ApiBase());
    QVERIFY(!vand::networking::UploadChangelog("T-5.0.logdata", 5, 0, kShow, show.string(), 1));
    QVERIFY(!fs::exists(readOnly.Root() / "shows/t/logs/T-5.0.logdata"));
    vand::SetDefaultDataFolder(fs::path(dir.path().toStdString()) / "data");
  }

  void changelogSizeLimit_data() {
    QTest::addColumn<QString>("path");  // "share" or "fetch"
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("refusal");  // empty: the file travels
    // The limit is the core library's own, so saving, sharing and fetching agree on what fits.
    const qint64 limit = qint64(CL::ChangeLog::kMaxFileBytes);
    for (const char* path : {"share", "fetch"}) {
      const QString refusal = QString(path) == "share"
                                  ? "Change log upload: \"T-4.0.logdata\" is too large: 67108865 bytes, more than "
                                    "the 64 MiB a change log may take."
                                  : "\"T-4.0.logdata\" is too large: more than the 64 MiB a change log may take.";
      QTest::newRow(qPrintable(QString(path) + " of 20 MiB")) << path << qint64(20) * 1024 * 1024 << QString();
      QTest::newRow(qPrintable(QString(path) + " at the limit")) << path << limit << QString();
      QTest::newRow(qPrintable(QString(path) + " a byte over the limit")) << path << limit + 1 << refusal;
    }
  }

  // One limit for a change log on every path, the core library's: a log that
  // saves and loads is shared and fetched, and one over it is named as too
  // large (share and fetch stopped at 16 MiB, a share saying "cannot be read").
  void changelogSizeLimit() {
    QFETCH(QString, path);
    QFETCH(qint64, size);
    QFETCH(QString, refusal);
    ShowServer logs;
    QVERIFY(logs.Start());
    QTemporaryDir local;
    const fs::path show = local.path().toStdString();
    const fs::path served = logs.Root() / "shows/t/logs/T-4.0.logdata";
    // A share sends a local file; a fetch downloads the server's copy of the same name.
    const fs::path file = path == "share" ? show / "T-4.0.logdata" : served;
    // Rows that travel get real content. Over-limit files are written empty and then grown by
    // resize_file, which fills them with zero bytes without building the buffer in memory.
    const QByteArray bytes = refusal.isEmpty() ? Bytes(std::size_t(size), 40) : QByteArray();
    Write(file, bytes);
    if (!refusal.isEmpty()) fs::resize_file(file, std::uintmax_t(size));

    LogCapture log;
    if (path == "share") {
      const auto result = vand::networking::ShareChangelog(ServerConfig{logs.ApiBase(), {}, {}}, "T-4.0.logdata", 4, 0,
                                                           kShow, show.string(), nullptr);
      QCOMPARE(result.outcome == vand::networking::ShareResult::Outcome::Shared, refusal.isEmpty());
      if (refusal.isEmpty()) {
        QVERIFY(Read(served) == bytes);
      } else {
        // The refusal is the only line logged and nothing reaches the server.
        QCOMPARE(log.lines, QStringList{refusal});
        QVERIFY(!fs::exists(served));
      }
      return;
    }
    const fs::path target = show / "T-4.0.logdata";
    const std::string url = logs.ApiBase() + "shows/t/logs/T-4.0.logdata";
    try {
      vand::networking::VANDDownloader(ServerConfig{logs.ApiBase(), {}, {}}, nullptr)
          .Download(url, target.string(), vand::networking::Sha256OfFile(served));
      // Reaching this line means the download succeeded, which only rows without a refusal allow.
      QVERIFY(refusal.isEmpty());
      QVERIFY(Read(target) == bytes);
    } catch (const std::runtime_error& e) {
      QCOMPARE(QString::fromUtf8(e.what()), refusal);
      QVERIFY(!fs::exists(target));
    }
  }

  void shareNeverLosesAnIndexHiddenByA404_data() {
    QTest::addColumn<bool>("indexed");     // the server holds an index of 1.2 and 3.0
    QTest::addColumn<int>("notFound");     // times the index is answered 404 before the server answers
    QTest::addColumn<QString>("outcome");  // "shared" or "failed"
    QTest::addColumn<QStringList>("after");
    // Without an index a 404 is genuine, and the share creates an index holding only 4.0.
    QTest::newRow("no index yet: it is created") << false << 0 << "shared" << QStringList{"4.0"};
    QTest::newRow("an index hidden by a 404 for a moment") << true << 1 << "shared" << QStringList{"1.2", "3.0", "4.0"};
    QTest::newRow("an index hidden by a 404 twice") << true << 2 << "shared" << QStringList{"1.2", "3.0", "4.0"};
    // 1000 404s outlast every attempt the share makes, so it gives up and the existing index keeps
    // 1.2 and 3.0.
    QTest::newRow("an index that reads as missing every time") << true << 1000 << "failed" << QStringList{"1.2", "3.0"};
  }

  // A 404 for the index creates one only where the server has none (the
  // share wrote an index of its own entry alone over every other version).
  void shareNeverLosesAnIndexHiddenByA404() {
    QFETCH(bool, indexed);
    QFETCH(int, notFound);
    QFETCH(QString, outcome);
    QFETCH(QStringList, after);
    ShowServer logs;
    QVERIFY(logs.Start());
    if (indexed) {
      QByteArray index = "[";
      for (const char* version : {"1.2", "3.0"}) {
        // Each log file holds its version text and is listed with that text's checksum. left(1)
        // and mid(2) split single-digit versions such as "1.2".
        const QByteArray file = QByteArray("T-") + version + ".logdata";
        logs.WriteFile("shows/t/logs/" + file.toStdString(), version);
        index += QByteArray(index.size() > 1 ? "," : "") + "{\"major\": " + QByteArray(version).left(1) +
                 ", \"minor\": " + QByteArray(version).mid(2) + ", \"modified\": 1, \"file\": \"" + file +
                 "\", \"sha256\": \"" + QByteArray::fromStdString(Sha(version)) + "\"}";
      }
      logs.WriteFile("shows/t/logs/index.json", index + "]");
    }
    // In Answer mode the staller answers requests that match holdOnly with the canned answer,
    // answerTimes times, and relays the rest to the upstream port.
    StallingServer::Options options;
    options.mode = StallingServer::Mode::Answer;
    options.upstream = logs.Port();
    options.holdOnly = "GET /shows/t/logs/index.json";
    options.answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    options.answerTimes = notFound;
    StallingServer flaky(options);
    QVERIFY(flaky.Start());
    QTemporaryDir local;
    const fs::path show = local.path().toStdString();
    Write(show / "T-4.0.logdata", "four");

    LogCapture log;
    // The share goes through the flaky relay; the result is then read from the real server
    // directly.
    const auto result = vand::networking::ShareChangelog(ServerConfig{flaky.ApiBase(), {}, {}}, "T-4.0.logdata", 4, 0,
                                                         kShow, show.string(), nullptr);
    QCOMPARE(result.outcome == vand::networking::ShareResult::Outcome::Shared ? QStringLiteral("shared")
                                                                              : QStringLiteral("failed"),
             outcome);
    if (outcome == "failed") {
      QCOMPARE(log.lines.last(), QStringLiteral("Change log upload: the server answers that it has no index of "
                                                "versions, yet refuses to create one, so the index stays as it is."));
    }
    NetworkApiInterface api(ServerConfig{logs.ApiBase(), {}, {}});
    api.SetShowIdentity(kShow, 0);
    const auto available = api.GetAvailableLogs();
    QVERIFY2(available.HasValue(), available.GetDisplayMessage().c_str());
    QStringList versions;
    for (const auto& entry : *available.GetValue())
      versions << QStringLiteral("%1.%2").arg(entry.major).arg(entry.minor);
    // Sorted, because the order in which the share writes entries is not what is checked.
    versions.sort();
    QCOMPARE(versions, after);
  }

  void logFolderPutHonoursItsCondition_data() {
    QTest::addColumn<QString>("path");          // under shows/t/logs/
    // A null array means no file is written before the PUT. An empty, non-null array, as in the
    // last row, means a zero-byte file.
    QTest::addColumn<QByteArray>("held");       // the file's bytes on the server; null: none
    QTest::addColumn<QByteArray>("condition");  // the request's condition header; empty: none
    QTest::addColumn<QByteArray>("sent");       // the request's body
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("after");  // the file's bytes afterwards; null: none
    const QByteArray held = "[1]";
    const QByteArray sent = "[2]";
    // An ETag is the quoted SHA-256 hex of the bytes; the GET check below expects the index served
    // with the same form.
    const QByteArray heldTag = "\"" + QByteArray::fromStdString(Sha(held)) + "\"";
    const QByteArray otherTag = "\"" + QByteArray::fromStdString(Sha("[9]")) + "\"";
    QTest::newRow("If-Match with the held index's ETag: replaced")
        << "index.json" << held << "If-Match: " + heldTag << sent << 204 << sent;
    QTest::newRow("If-Match with a made-up ETag: kept")
        << "index.json" << held << QByteArray("If-Match: \"nope\"") << sent << 412 << held;
    QTest::newRow("If-Match with the ETag of other bytes: kept")
        << "index.json" << held << "If-Match: " + otherTag << sent << 412 << held;
    QTest::newRow("If-Match with a list holding the ETag: replaced")
        << "index.json" << held << "If-Match: " + otherTag + ", " + heldTag << sent << 204 << sent;
    // A weak tag fails, so If-Match is compared strongly.
    QTest::newRow("If-Match with a weak form of the ETag: kept")
        << "index.json" << held << "If-Match: W/" + heldTag << sent << 412 << held;
    QTest::newRow("If-Match: * with an index held: replaced")
        << "index.json" << held << QByteArray("If-Match: *") << sent << 204 << sent;
    // If-Match requires a file to exist, so no index is created.
    QTest::newRow("If-Match with no index held: none made")
        << "index.json" << QByteArray() << "If-Match: " + heldTag << sent << 412 << QByteArray();
    QTest::newRow("If-None-Match: * with an index held: kept")
        << "index.json" << held << QByteArray("If-None-Match: *") << sent << 412 << held;
    QTest::newRow("If-None-Match: * with none held: created")
        << "index.json" << QByteArray() << QByteArray("If-None-Match: *") << sent << 201 << sent;
    QTest::newRow("no condition with an index held: replaced")
        << "index.json" << held << QByteArray() << sent << 204 << sent;
    QTest::newRow("no condition with none held: created")
        << "index.json" << QByteArray() << QByteArray() << sent << 201 << sent;
    QTest::newRow("a log file, If-None-Match: * with one held: kept")
        << "T-4.0.logdata" << held << QByteArray("If-None-Match: *") << sent << 412 << held;
    QTest::newRow("a log file, If-None-Match: * with none held: created")
        << "T-4.0.logdata" << QByteArray() << QByteArray("If-None-Match: *") << sent << 201 << sent;
    // After is empty but not null, so the zero-byte log file must exist.
    QTest::newRow("an empty log file: created")
        << "T-4.0.logdata" << QByteArray() << QByteArray() << QByteArray("") << 201 << QByteArray("");
  }

  // The show server writes a change-log folder's file only under the
  // condition the PUT carries, and serves the index with the ETag of its
  // bytes (nginx's own WebDAV PUT replaced the file whatever If-Match said).
  void logFolderPutHonoursItsCondition() {
    QFETCH(QString, path);
    QFETCH(QByteArray, held);
    QFETCH(QByteArray, condition);
    QFETCH(QByteArray, sent);
    QFETCH(int, status);
    QFETCH(QByteArray, after);
    ShowServer logs;
    QVERIFY(logs.Start());
    const std::string relative = "shows/t/logs/" + path.toStdString();
    // Only a non-null held value writes a file, so the null rows start with nothing on the server.
    if (!held.isNull()) logs.WriteFile(relative, held);

    // A raw PUT lets the test send any condition header exactly. Content-Length and "Connection:
    // close" let Answer read to the end.
    const QByteArray put =
        "PUT /" + QByteArray::fromStdString(relative) +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " + QByteArray::number(sent.size()) +
        "\r\n" + (condition.isEmpty() ? QByteArray() : condition + "\r\n") + "\r\n" + sent;
    QCOMPARE(Answer(logs.Port(), put).status, status);
    const fs::path file = logs.Root() / relative;
    // The file exists afterwards exactly when the row gives a non-null after.
    QCOMPARE(fs::exists(file), !after.isNull());
    if (after.isNull()) return;
    QCOMPARE(Read(file), after);
    if (path == "index.json") {
      const Reply index = Answer(logs.Port(), "GET /" + QByteArray::fromStdString(relative) +
                                                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
      QCOMPARE(index.status, 200);
      // The index is served with the ETag of its current bytes, which a client can send back in
      // If-Match.
      QCOMPARE(index.etag, "\"" + QByteArray::fromStdString(Sha(after)) + "\"");
      QCOMPARE(index.body, after);
    }
  }

  void twoMembersSharingAtOnceKeepBothEntries_data() {
    QTest::addColumn<QStringList>("listed");  // the index's versions before, each under T-M.m.logdata
    QTest::newRow("no index yet") << QStringList();
    QTest::newRow("an index of 3.0") << QStringList{"3.0"};
    QTest::newRow("an index of 1.2 and 3.0") << QStringList{"1.2", "3.0"};
  }

  // Two members whose shares read the same index before either writes it
  // both end in the index (the second write replaced the index the first
  // had just written, and its entry was lost from View Past Logs).
  void twoMembersSharingAtOnceKeepBothEntries() {
    QFETCH(QStringList, listed);
    ShowServer logs;
    QVERIFY(logs.Start());
    if (!listed.isEmpty()) {
      QByteArray index = "[";
      for (const QString& version : listed) {
        const QByteArray file = "T-" + version.toUtf8() + ".logdata";
        logs.WriteFile("shows/t/logs/" + file.toStdString(), version.toUtf8());
        // section splits "1.2" into major "1" and minor "2", which also works for multi-digit
        // parts.
        index += QByteArray(index.size() > 1 ? "," : "") + "{\"major\": " + version.section('.', 0, 0).toUtf8() +
                 ", \"minor\": " + version.section('.', 1).toUtf8() + ", \"modified\": 1, \"file\": \"" + file +
                 "\", \"sha256\": \"" + QByteArray::fromStdString(Sha(version.toUtf8())) + "\"}";
      }
      logs.WriteFile("shows/t/logs/index.json", index + "]");
    }
    // Both index writes wait until both members have read the index.
    StallingServer::Options options;
    options.mode = StallingServer::Mode::Relay;
    options.upstream = logs.Port();
    options.holdOnly = "PUT /shows/t/logs/index.json";
    StallingServer relay(options);
    QVERIFY(relay.Start());
    QTemporaryDir first;
    QTemporaryDir second;
    Write(fs::path(first.path().toStdString()) / "T-4.0.logdata", "four");
    Write(fs::path(second.path().toStdString()) / "T-5.0.logdata", "five");

    LogCapture log;
    std::atomic<int> shared{0};
    // Each member shares from its own folder through the relay; successes are counted atomically
    // across both threads.
    const auto share = [&](const QTemporaryDir& member, const std::string& name, std::uint8_t major) {
      const auto result = vand::networking::ShareChangelog(ServerConfig{relay.ApiBase(), {}, {}}, name, major, 0, kShow,
                                                           member.path().toStdString(), nullptr);
      if (result.outcome == vand::networking::ShareResult::Outcome::Shared) ++shared;
    };
    std::thread a([&] { share(first, "T-4.0.logdata", 4); });
    std::thread b([&] { share(second, "T-5.0.logdata", 5); });
    // The destructor releases the relay and joins both threads even if the wait below fails and
    // returns.
    struct Finish {
      StallingServer& relay;
      std::thread& a;
      std::thread& b;
      ~Finish() {
        relay.Release();
        a.join();
        b.join();
      }
    };
    {
      const Finish finish{relay, a, b};
      // Two held PUTs mean both members have read the index and are about to write it. Leaving the
      // block then releases both writes.
      QTRY_COMPARE(relay.Matched(), 2);
    }
    QVERIFY2(shared == 2, qPrintable(log.lines.join('\n')));
    NetworkApiInterface api(ServerConfig{logs.ApiBase(), {}, {}});
    api.SetShowIdentity(kShow, 0);
    const auto available = api.GetAvailableLogs();
    QVERIFY2(available.HasValue(), available.GetDisplayMessage().c_str());
    QStringList versions;
    for (const auto& entry : *available.GetValue())
      versions << QStringLiteral("%1.%2").arg(entry.major).arg(entry.minor);
    versions.sort();
    // Each row's listed versions sort before 4.0 and 5.0, so joining them gives the sorted order
    // directly.
    const QStringList expected = listed + QStringList{"4.0", "5.0"};
    QCOMPARE(versions, expected);
  }

  void shareReadsTheIndexAgainWhenItChanged_data() {
    QTest::addColumn<int>("refused");      // times the index write is answered 412 before the server answers
    QTest::addColumn<QString>("outcome");  // "shared" or "failed"
    QTest::newRow("changed once") << 1 << "shared";
    QTest::newRow("changed twice") << 2 << "shared";
    QTest::newRow("changed at every attempt") << 1000 << "failed";
  }

  // An index write refused because the index changed since it was read
  // reads the index again and writes it over that one, a bounded number of
  // times (a refused write of an index that was read failed the share).
  void shareReadsTheIndexAgainWhenItChanged() {
    QFETCH(int, refused);
    QFETCH(QString, outcome);
    ShowServer logs;
    QVERIFY(logs.Start());
    logs.WriteFile("shows/t/logs/T-3.0.logdata", "three");
    logs.WriteFile("shows/t/logs/index.json",
                   "[{\"major\": 3, \"minor\": 0, \"modified\": 1, \"file\": \"T-3.0.logdata\", \"sha256\": \"" +
                       QByteArray::fromStdString(Sha("three")) + "\"}]");
    StallingServer::Options options;
    options.mode = StallingServer::Mode::Answer;
    options.upstream = logs.Port();
    options.holdOnly = "PUT /shows/t/logs/index.json";
    // The staller refuses index writes with 412 answerTimes times, as if the index had changed
    // since it was read.
    options.answer = "HTTP/1.1 412 Precondition Failed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    options.answerTimes = refused;
    StallingServer changing(options);
    QVERIFY(changing.Start());
    QTemporaryDir local;
    Write(fs::path(local.path().toStdString()) / "T-4.0.logdata", "four");

    LogCapture log;
    const auto result = vand::networking::ShareChangelog(ServerConfig{changing.ApiBase(), {}, {}}, "T-4.0.logdata", 4,
                                                         0, kShow, local.path().toStdString(), nullptr);
    QCOMPARE(result.outcome == vand::networking::ShareResult::Outcome::Shared ? QStringLiteral("shared")
                                                                              : QStringLiteral("failed"),
             outcome);
    // One attempt per refusal plus the one that goes through, with no more than three attempts in
    // all. Refused = 1 gives 2 and refused = 1000 gives 3.
    QCOMPARE(changing.Matched(), std::min(refused + 1, 3));
    if (outcome == "failed") {
      QCOMPARE(log.lines.last(), QStringLiteral("Change log upload: the server's index changed each time it was "
                                                "about to be written, so the index stays as it is."));
    }
    NetworkApiInterface api(ServerConfig{logs.ApiBase(), {}, {}});
    api.SetShowIdentity(kShow, 0);
    const auto available = api.GetAvailableLogs();
    QVERIFY2(available.HasValue(), available.GetDisplayMessage().c_str());
    QStringList versions;
    for (const auto& entry : *available.GetValue())
      versions << QStringLiteral("%1.%2").arg(entry.major).arg(entry.minor);
    versions.sort();
    // A failed share leaves the index as the test wrote it, with 3.0 alone.
    const QStringList expected = outcome == "shared" ? QStringList{"3.0", "4.0"} : QStringList{"3.0"};
    QCOMPARE(versions, expected);
  }

  void shareOfAVersionTheServerHolds_data() {
    QTest::addColumn<QString>("name");          // the local file shared as 4.0, holding "four"
    QTest::addColumn<QStringList>("listed");    // the index's versions, each "M.m=bytes" under T-M.m.logdata
    QTest::addColumn<QStringList>("unlisted");  // files the server holds unlisted: "name=bytes"
    QTest::addColumn<QString>("outcome");       // "shared", or "taken N" with the next free major
    QTest::addColumn<QStringList>("after");     // the index's versions afterwards
    QTest::newRow("these very bytes unlisted: the entry is added")
        << "T-4.0.logdata" << QStringList{"3.0=three"} << QStringList{"T-4.0.logdata=four"} << "shared"
        << QStringList{"3.0", "4.0"};
    QTest::newRow("other bytes unlisted: the next major")
        << "T-4.0.logdata" << QStringList{"3.0=three"} << QStringList{"T-4.0.logdata=other"} << "taken 5"
        << QStringList{"3.0"};
    // 4 and 5 hold other bytes and 6 holds "four" under another version, so each is taken and the
    // next free major is 7.
    QTest::newRow("the next major's file is held too")
        << "T-4.0.logdata" << QStringList{"3.0=three"}
        << QStringList{"T-4.0.logdata=other", "T-5.0.logdata=other", "T-6.0.logdata=four"} << "taken 7"
        << QStringList{"3.0"};
    // 4.0 is listed, and 6.1 also takes major 6, so the next free major is 7.
    QTest::newRow("the index lists the version") << "T-4.0.logdata" << QStringList{"4.0=four", "6.1=six"}
                                                 << QStringList() << "taken 7" << QStringList{"4.0", "6.1"};
    // An index that names a file under another version is refused as unsafe,
    // and the file it names stays as it is.
    QTest::newRow("the index lists the file under another version")
        << "T-4.0.logdata" << QStringList{"2.0=two"} << QStringList() << "failed" << QStringList();
    // 255 is the largest 8-bit major, so no free major is left and the result gives 0.
    QTest::newRow("no free major up to 255") << "T-4.0.logdata" << QStringList{"255.0=last"}
                                             << QStringList{"T-4.0.logdata=other"} << "taken 0" << QStringList{"255.0"};
    // A name without a version gives no major to move on from, so the result is 0.
    QTest::newRow("a name without a version")
        << "Tour.logdata" << QStringList() << QStringList{"Tour.logdata=other"} << "taken 0" << QStringList();
  }

  // A version the server holds already is never replaced: its very bytes,
  // unlisted (a share stopped before the index went up), get the index
  // entry; anything else tells the next major that no entry and no file of
  // the server uses.
  void shareOfAVersionTheServerHolds() {
    QFETCH(QString, name);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, unlisted);
    QFETCH(QString, outcome);
    QFETCH(QStringList, after);
    ShowServer logs;
    QVERIFY(logs.Start());
    QByteArray index = "[";
    for (const QString& entry : listed) {
      const QStringList parts = entry.split('=');
      const QStringList version = parts[0].split('.');
      // "2.0" lists this very file name under another version.
      const QString file = parts[0] == "2.0" ? name : "T-" + parts[0] + ".logdata";
      logs.WriteFile("shows/t/logs/" + file.toStdString(), parts[1].toUtf8());
      index += QByteArray(index.size() > 1 ? "," : "") + "{\"major\": " + version[0].toUtf8() +
               ", \"minor\": " + version[1].toUtf8() + ", \"modified\": 1, \"file\": \"" + file.toUtf8() +
               "\", \"sha256\": \"" + QByteArray::fromStdString(Sha(parts[1].toUtf8())) + "\"}";
    }
    // The index is always written, as "[]" when nothing is listed.
    logs.WriteFile("shows/t/logs/index.json", index + "]");
    for (const QString& entry : unlisted) {
      const QStringList parts = entry.split('=');
      logs.WriteFile("shows/t/logs/" + parts[0].toStdString(), parts[1].toUtf8());
    }
    QTemporaryDir local;
    const fs::path show = local.path().toStdString();
    Write(show / name.toStdString(), "four");
    const fs::path held = logs.Root() / "shows/t/logs" / name.toStdString();
    // Empty when the server holds nothing under the shared name; otherwise the bytes that must
    // survive the share.
    const QByteArray before = fs::exists(held) ? Read(held) : QByteArray();

    LogCapture log;
    const auto result = vand::networking::ShareChangelog(ServerConfig{logs.ApiBase(), {}, {}}, name.toStdString(), 4, 0,
                                                         kShow, show.string(), nullptr);
    using Outcome = vand::networking::ShareResult::Outcome;
    // VersionTaken carries the next free major, printed with the outcome so each row checks both.
    QCOMPARE(result.outcome == Outcome::Shared         ? QStringLiteral("shared")
             : result.outcome == Outcome::VersionTaken ? "taken " + QString::number(result.nextFreeMajor)
                                                       : QStringLiteral("failed"),
             outcome);
    QStringList versions;
    NetworkApiInterface api(ServerConfig{logs.ApiBase(), {}, {}});
    api.SetShowIdentity(kShow, 0);
    const auto available = api.GetAvailableLogs();
    if (outcome == "failed") {
      // The index that names a file under another version is refused when it is read, too.
      QVERIFY(!available.HasValue());
    } else {
      QVERIFY2(available.HasValue(), available.GetDisplayMessage().c_str());
      for (const auto& entry : *available.GetValue()) {
        versions << QStringLiteral("%1.%2").arg(entry.major).arg(entry.minor);
      }
      versions.sort();
      QCOMPARE(versions, after);
    }
    // Whatever the outcome, a file the server already held under the shared name keeps its bytes.
    if (!before.isEmpty()) QCOMPARE(Read(held), before);
  }
};

// The tests run without a GUI; the .moc include supplies the meta-object code for the Q_OBJECT
// class defined in this .cpp.
QTEST_GUILESS_MAIN(TestNetworkingApi)
#include "tst_networking_api.moc"
