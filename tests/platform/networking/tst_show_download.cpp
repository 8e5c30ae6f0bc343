// The download of a whole show against a private nginx: files arrive byte
// for byte or not at all, progress only moves forward, cancel returns at
// once, and the next run resumes what a broken one left.

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "CL/KeptCopies.h"
#include "FolderTree.h"
#include "NetFixture.h"
#include "ShowServer.h"
#include "StallingServer.h"
#include "vand_networking_http/NetworkApiInterface.h"
#include "vand_networking_http/ShowDownload.h"

using vand::networking::DownloadCallbacks;
using vand::networking::DownloadPlan;
using vand::networking::NetworkApiInterface;
using vand::networking::ServerConfig;
using vand::test::ShowServer;
using vand::test::StallingServer;
using vand_download::DownloadException;
using vand_download::PerformShowDownload;
using namespace net_test;

namespace {

const vand::ShowIdentity kShow{"t", "T", "Org", "shows/t"};

// What a download reported.
struct Reports {
  std::mutex mutex;
  std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> progress;
  std::vector<std::string> statuses;
  std::int64_t total = -1;
  std::atomic<std::int64_t> received{0};

  std::shared_ptr<DownloadCallbacks> Callbacks() {
    auto callbacks = std::make_shared<DownloadCallbacks>();
    callbacks->status = [this](const std::string& text) {
      std::lock_guard lock(mutex);
      statuses.push_back(text);
    };
    callbacks->progress = [this](const std::string& file, std::int64_t done, std::int64_t size) {
      std::lock_guard lock(mutex);
      progress.emplace_back(file, done, size);
      received = done;
    };
    callbacks->total = [this](std::int64_t value) { total = value; };
    return callbacks;
  }
  // The first report of a file.
  std::int64_t FirstDone(const std::string& file) {
    std::lock_guard lock(mutex);
    for (const auto& [name, done, size] : progress) {
      if (name == file) return done;
    }
    return -1;
  }
};

// Makes one file of a show folder impossible to replace for as long as it
// lives, as a read-only mount would: the file is made immutable (as root), or
// else its folder loses its write permission. `why` is what the system then
// answers a rename onto the file; empty when neither can be done here.
class Unreplaceable {
 public:
  explicit Unreplaceable(const fs::path& file) : file_(file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) {
        immutable_ = true;
        why = std::strerror(EPERM);
      }
    }
    if (fd >= 0) ::close(fd);
    if (!immutable_ && ::geteuid() != 0) {
      fs::permissions(file.parent_path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      readOnlyFolder_ = true;
      why = std::strerror(EACCES);
    }
  }
  ~Unreplaceable() {
    if (readOnlyFolder_) fs::permissions(file_.parent_path(), fs::perms::owner_write, fs::perm_options::add);
    if (!immutable_) return;
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
  }
  Unreplaceable(const Unreplaceable&) = delete;
  Unreplaceable& operator=(const Unreplaceable&) = delete;

  std::string why;

 private:
  fs::path file_;
  bool immutable_ = false;
  bool readOnlyFolder_ = false;
};

// Sets or clears an inode flag (FS_APPEND_FL, ...) of a folder; false when
// the file system or the process's rights do not allow it.
bool SetFolderFlag(const fs::path& folder, int flag, bool on) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | flag) : (flags & ~flag);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// The show folder's SHA-256 tree without the staging area and the record
// of the last download, which a failed run keeps for the next.
QStringList ShowTree(const fs::path& show) {
  QStringList lines = vand::test::FolderTree(show);
  lines.removeIf([](const QString& line) {
    return line.startsWith(QLatin1String(".incoming/")) || line.startsWith(QLatin1String(".download-record.json "));
  });
  return lines;
}

// The line of `path` holding `bytes` in a FolderTree listing.
QString TreeLine(const QString& path, const QByteArray& bytes) {
  return path + " " + vand::test::BytesSha256(bytes.toStdString());
}

}  // namespace

class TestShowDownload : public QObject {
  Q_OBJECT

 private:
  // Publishes `files` on `server` and plans them for a fresh show folder.
  DownloadPlan Plan(ShowServer& server, const ShowFiles& files, const fs::path& show) {
    QTemporaryDir source;
    WriteShow(source.path().toStdString(), files);
    server.Publish(source.path().toStdString());
    NetworkApiInterface api(ServerConfig{server.ApiBase(), {}, {}});
    api.SetShowIdentity(kShow, 1);
    auto list = api.GetAllShowFiles();
    if (!list.HasValue()) qFatal("no file list: %s", list.GetDisplayMessage().c_str());
    return api.ValidateDownloadPlan(api.GetDownloadPlan(*list.GetValue()), show.string());
  }

  static void ExpectShow(const fs::path& show, const ShowFiles& files) {
    for (const auto& [path, bytes] : files) {
      if (Read(show / path) != bytes) QFAIL(qPrintable(QString::fromStdString(path) + " differs"));
    }
  }

 private slots:
  void arrivesByteForByte() {
    ShowServer server;
    QVERIFY(server.Start());
    QTemporaryDir local;
    const fs::path show = fs::path(local.path().toStdString()) / "shows" / "t";
    const ShowFiles files = SmallShow(3 * 1024 * 1024);
    DownloadPlan plan = Plan(server, files, show);
    QCOMPARE(plan.files.size(), files.size());

    Reports reports;
    std::atomic<bool> cancel{false};
    const vand::ShowIdentity result = PerformShowDownload(kShow, reports.Callbacks(), &cancel, {}, 1, &plan);
    QCOMPARE(result, kShow);
    ExpectShow(show, files);
    QVERIFY(!fs::exists(show / ".incoming"));
    std::int64_t sum = 0;
    for (const auto& [path, bytes] : files) sum += bytes.size();
    QCOMPARE(reports.total, sum);

    // Per file, progress only moves forward and ends at the file's size.
    std::map<std::string, std::int64_t> last;
    for (const auto& [file, done, size] : reports.progress) {
      QCOMPARE(size, std::int64_t(files.at(file).size()));
      QVERIFY2(done >= last[file], file.c_str());
      QVERIFY(done <= size);
      last[file] = done;
    }
    for (const auto& [path, bytes] : files) QCOMPARE(last[path], std::int64_t(bytes.size()));

    // The next start finds nothing to fetch and reads no file again.
    NetworkApiInterface api(ServerConfig{server.ApiBase(), {}, {}});
    api.SetShowIdentity(kShow, 1);
    QVERIFY(api.ValidateDownloadPlan(api.GetDownloadPlan(*api.GetAllShowFiles().GetValue()), show.string()).empty());
  }

  void failuresLeaveTheShowAlone_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("bad SHA-256") << "sha"
                                 << "\"audio/a.ogg\" does not match its checksum on the server.";
    QTest::newRow("oversize file") << "oversize"
                                   << "\"audio/a.ogg\" is larger on the server than its file list says.";
    QTest::newRow("missing on the server") << "missing"
                                           << "The show server answered \"audio/a.ogg\" with status 404.";
    QTest::newRow("symlinked subfolder") << "link"
                                         << "\"audio/a.ogg\" cannot be placed in the show folder: a link or "
                                            "a folder stands in its way.";
    QTest::newRow("unsafe path in the plan") << "path"
                                             << "The file list names a path that leaves its folder: \"../x\".";
    // Guards against one computer's kept copies reaching every other.
    QTest::newRow("a path inside the kept folder") << "kept"
                                                   << "The file list names a reserved path: \"kept/T-1.2.logdata\".";
  }

  void failuresLeaveTheShowAlone() {
    QFETCH(QString, fault);
    QFETCH(QString, message);
    ShowServer server;
    QVERIFY(server.Start());
    QTemporaryDir local;
    const fs::path show = fs::path(local.path().toStdString()) / "shows" / "t";
    WriteShow(show, SmallShow(1000, 7));  // the old show
    const ShowFiles files = SmallShow(200 * 1024, 8);
    DownloadPlan plan = Plan(server, files, show);
    QCOMPARE(plan.files.size(), std::size_t(3));  // both audio files and the score changed

    auto entry = std::find_if(plan.files.begin(), plan.files.end(), [](auto& f) { return f.path == "audio/a.ogg"; });
    if (fault == "sha") entry->sha256 = std::string(64, '0');
    if (fault == "oversize") entry->size -= 1;
    if (fault == "missing") fs::remove(server.Root() / "shows/t/files/audio/a.ogg");
    if (fault == "path") plan.files.back().path = "../x";
    if (fault == "kept") plan.files.back().path = "kept/T-1.2.logdata";
    if (fault == "link") {
      const fs::path outside = fs::path(local.path().toStdString()) / "outside";
      fs::rename(show / "audio", outside);
      fs::create_directory_symlink(outside, show / "audio");
    }
    const QByteArray before = TreeHash(show);
    const QByteArray outsideBefore = TreeHash(fs::path(local.path().toStdString()) / "outside");

    LogCapture log;
    std::atomic<bool> cancel{false};
    Reports reports;
    try {
      PerformShowDownload(kShow, reports.Callbacks(), &cancel, {}, 1, &plan);
      QFAIL("no exception");
    } catch (const DownloadException& e) {
      QCOMPARE(QString::fromUtf8(e.what()), message);
    }
    QCOMPARE(TreeHash(show), before);
    QCOMPARE(TreeHash(fs::path(local.path().toStdString()) / "outside"), outsideBefore);
    if (fault == "link" || fault == "path" || fault == "kept") {
      // Refused before anything was fetched or staged.
      QVERIFY(reports.progress.empty());
      QVERIFY(!fs::exists(show / ".incoming"));
    }
    if (fault == "sha") QCOMPARE(log.lines.size(), 1);  // restarted once, then gave up
  }

  void stagedShowIsCheckedBeforeItIsPutInPlace_data() {
    QTest::addColumn<bool>("refused");
    QTest::newRow("the show reads") << false;
    QTest::newRow("the show does not read") << true;
  }

  // The check sees the show as it will stand (staged files where the plan
  // brings them, the folder's own elsewhere); a refusal fails the download
  // with its reason and leaves the show folder as it was.
  void stagedShowIsCheckedBeforeItIsPutInPlace() {
    QFETCH(bool, refused);
    ShowServer server;
    QVERIFY(server.Start());
    QTemporaryDir local;
    const fs::path show = fs::path(local.path().toStdString()) / "shows" / "t";
    ShowFiles files = SmallShow(1000, 11);
    WriteShow(show, files);
    files["show.json"] = "{\"songs\": [1]}\n";
    DownloadPlan plan = Plan(server, files, show);
    QCOMPARE(plan.files.size(), std::size_t(1));
    const QByteArray before = TreeHash(show);

    QByteArray seenShow, seenIdentity;
    Reports reports;
    auto callbacks = reports.Callbacks();
    const auto look = [&](const vand::networking::StagedShow& staged) {
      QVERIFY(staged.Brings("show.json"));
      QVERIFY(!staged.Brings("identity.json"));
      seenShow = Read(staged.Resolve("show.json"));
      seenIdentity = Read(staged.Resolve("identity.json"));
      // Nothing is in place yet.
      QCOMPARE(Read(show / "show.json"), SmallShow().at("show.json"));
    };
    callbacks->checkStaged = [&](const vand::networking::StagedShow& staged) {
      look(staged);
      if (refused) throw std::runtime_error("show.json: song 1 is not an object.");
      return std::vector<std::string>{};
    };
    std::atomic<bool> cancel{false};
    try {
      QCOMPARE(PerformShowDownload(kShow, callbacks, &cancel, {}, 1, &plan), kShow);
      QVERIFY(!refused);
      QCOMPARE(Read(show / "show.json"), files.at("show.json"));
    } catch (const DownloadException& e) {
      QVERIFY(refused);
      QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("The downloaded show cannot be used, so the show on this "
                                                           "computer is kept. show.json: song 1 is not an object."));
      QCOMPARE(TreeHash(show), before);
    }
    QCOMPARE(seenShow, files.at("show.json"));
    QCOMPARE(seenIdentity, files.at("identity.json"));
  }

  void localChangeLogsAreKeptAside_data() {
    // Each entry is path=content: published besides the show (whose "T-1.2.logdata" is "server"), in the
    // show folder before the install, and every file afterwards besides the rest of the show. A path
    // ending in "*" stands for a kept folder holding every name a kept copy of that file may take.
    QTest::addColumn<QStringList>("served");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("message");  // where the kept copies went, or the download's error
    // Guards against the server's version overwriting the user's own edits.
    QTest::newRow("other edits of that version")
        << QStringList() << QStringList{"T-1.2.logdata=mine"}
        << QStringList{"T-1.2.logdata=server", "kept/T-1.2.logdata=mine"}
        << "The local \"T-1.2.logdata\" is kept in the show folder as \"kept/T-1.2.logdata\".";
    QTest::newRow("the same bytes are simply replaced")
        << QStringList() << QStringList{"T-1.2.logdata=server"} << QStringList{"T-1.2.logdata=server"} << "";
    QTest::newRow("a kept copy of other content holds the name")
        << QStringList() << QStringList{"T-1.2.logdata=mine", "kept/T-1.2.logdata=junk"}
        << QStringList{"T-1.2.logdata=server", "kept/T-1.2.logdata=junk", "kept/T-1.2 (2).logdata=mine"}
        << "The local \"T-1.2.logdata\" is kept in the show folder as \"kept/T-1.2 (2).logdata\".";
    // Guards against an install that stops half-way: the first log was kept
    // aside and replaced when the second could not be kept.
    QTest::newRow("a log that cannot be kept puts back the one kept before it")
        << QStringList{"T-2.0.logdata=server2"}
        << QStringList{"T-1.2.logdata=mine", "T-2.0.logdata=mine2", "kept/T-2.0.logdata*=junk"}
        << QStringList{"T-1.2.logdata=mine", "T-2.0.logdata=mine2", "kept/T-2.0.logdata*=junk"}
        << "The downloaded show was not put in place, so the show on this computer is kept. \"T-2.0.logdata\" "
           "cannot be kept aside: the folder \"kept\" holds 1000 other files of its name.";
    QTest::newRow("a log that cannot be kept puts back one whose bytes were kept already")
        << QStringList{"T-2.0.logdata=server2"}
        << QStringList{"T-1.2.logdata=mine", "kept/T-1.2.logdata=mine", "T-2.0.logdata=mine2",
                       "kept/T-2.0.logdata*=junk"}
        << QStringList{"T-1.2.logdata=mine", "kept/T-1.2.logdata=mine", "T-2.0.logdata=mine2",
                       "kept/T-2.0.logdata*=junk"}
        << "The downloaded show was not put in place, so the show on this computer is kept. \"T-2.0.logdata\" "
           "cannot be kept aside: the folder \"kept\" holds 1000 other files of its name.";
    QTest::newRow("no kept folder can be made")
        << QStringList() << QStringList{"T-1.2.logdata=mine", "kept=junk"}
        << QStringList{"T-1.2.logdata=mine", "kept=junk"}
        << "The downloaded show was not put in place, so the show on this computer is kept. \"T-1.2.logdata\" "
           "cannot be kept aside: the folder \"kept\" cannot be made in the show folder.";
  }

  // A change log of the plan never replaces a local file of other bytes: that
  // file is kept aside first and the download says where it went; when it
  // cannot be, the download fails and the file stays.
  void localChangeLogsAreKeptAside() {
    QFETCH(QStringList, served);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QString, message);
    const std::map<QString, QByteArray> contents = {{"server", SmallShow().at("T-1.2.logdata")},
                                                    {"mine", "{\"log\": 12, \"mine\": true}\n"},
                                                    {"server2", "{\"log\": 20}\n"},
                                                    {"mine2", "{\"log\": 20, \"mine\": true}\n"},
                                                    {"junk", "junk"}};
    const auto files = [&](const QStringList& entries) {
      ShowFiles result;
      for (const QString& entry : entries) {
        const QString path = entry.section('=', 0, 0);
        const QByteArray& bytes = contents.at(entry.section('=', 1));
        if (!path.endsWith('*')) {
          result[path.toStdString()] = bytes;
          continue;
        }
        const QString name = path.chopped(1);
        const QString stem = name.chopped(QStringLiteral(".logdata").size());
        for (int n = 1; n <= 1000; ++n)
          result[(n == 1 ? name : stem + QStringLiteral(" (%1).logdata").arg(n)).toStdString()] = bytes;
      }
      return result;
    };
    ShowServer server;
    QVERIFY(server.Start());
    QTemporaryDir local;
    const fs::path show = fs::path(local.path().toStdString()) / "shows" / "t";
    ShowFiles rest = SmallShow();
    rest.erase("T-1.2.logdata");
    WriteShow(show, rest);
    ShowFiles published = SmallShow();
    published.merge(files(served));
    DownloadPlan plan = Plan(server, published, show);
    QCOMPARE(plan.files.size(), std::size_t(1 + served.size()));
    // Written once the plan is made, so that it brings the file whatever the
    // folder holds.
    WriteShow(show, files(before));

    LogCapture log;
    Reports reports;
    auto callbacks = reports.Callbacks();
    std::vector<CL::KeptCopy> kept;
    int keptReports = 0;
    callbacks->keptAside = [&](const std::vector<CL::KeptCopy>& copies) {
      kept = copies;
      ++keptReports;
    };
    std::atomic<bool> cancel{false};
    QString got;
    try {
      QCOMPARE(PerformShowDownload(kShow, callbacks, &cancel, {}, 1, &plan), kShow);
      got = QString::fromStdString(CL::KeptCopiesText(kept));
      QCOMPARE(keptReports, kept.empty() ? 0 : 1);
      QCOMPARE(log.lines, message.isEmpty() ? QStringList() : QStringList{message});
    } catch (const DownloadException& e) {
      got = QString::fromUtf8(e.what());
      QCOMPARE(keptReports, 0);
    }
    QCOMPARE(got, message);

    // Every file of the folder, the rest of the show and those of `after`.
    ShowFiles expected = rest;
    expected.merge(files(after));
    ShowFiles found;
    for (auto it = fs::recursive_directory_iterator(show); it != fs::recursive_directory_iterator(); ++it) {
      const std::string relative = it->path().lexically_relative(show).generic_string();
      if (relative == ".incoming") it.disable_recursion_pending();
      if (it->is_regular_file() && relative != ".download-record.json") found[relative] = Read(it->path());
    }
    const auto paths = [](const ShowFiles& files) {
      QStringList list;
      for (const auto& [path, bytes] : files) list << QString::fromStdString(path);
      return list;
    };
    QCOMPARE(paths(found), paths(expected));
    for (const auto& [path, bytes] : expected) QVERIFY2(found[path] == bytes, path.c_str());
  }

  void aFileThatCannotBeReplacedLeavesTheShowAsItWas_data() {
    QTest::addColumn<QString>("locked");
    QTest::newRow("an audio file in its folder") << "audio/b.ogg";
    QTest::newRow("the show definition") << "show.json";
  }

  // Guards against a half-installed show: a file that cannot be replaced
  // (a read-only mount, a disk turning read-only) once others went in left
  // the new show.json beside the old audio and the user's own change log in
  // the kept folder. Every replaced file goes back, new files and folders go,
  // the user's log comes back from the kept folder, and the message says so.
  void aFileThatCannotBeReplacedLeavesTheShowAsItWas() {
    QFETCH(QString, locked);
    ShowServer server;
    QVERIFY(server.Start());
    QTemporaryDir local;
    const fs::path show = fs::path(local.path().toStdString()) / "shows" / "t";
    WriteShow(show, SmallShow(1000, 7));  // the old show
    ShowFiles published = SmallShow(200 * 1024, 8);
    published["show.json"] = "{\"songs\": [], \"new\": true}\n";
    published["art/new/cover.png"] = Bytes(512, 9);
    published["T-1.2.logdata"] = "{\"log\": 12, \"published\": true}\n";
    DownloadPlan plan = Plan(server, published, show);
    Write(show / "T-1.2.logdata", "{\"log\": 12, \"mine\": true}\n");  // the user's own edits
    // The locked file goes in last, once every other has replaced its own.
    const auto last = std::find_if(plan.files.begin(), plan.files.end(),
                                   [&](const auto& file) { return file.path == locked.toStdString(); });
    QVERIFY(last != plan.files.end());
    std::rotate(last, last + 1, plan.files.end());
    QCOMPARE(plan.files.size(), std::size_t(6));  // all but identity.json, and the new art

    const QByteArray before = TreeHash(show);
    Unreplaceable lock(show / locked.toStdString());
    if (lock.why.empty()) QSKIP("no file can be made unreplaceable here (neither immutable nor read-only)");
    std::atomic<bool> cancel{false};
    Reports reports;
    auto callbacks = reports.Callbacks();
    bool keptReported = false;
    callbacks->keptAside = [&](const std::vector<CL::KeptCopy>&) { keptReported = true; };
    try {
      PerformShowDownload(kShow, callbacks, &cancel, {}, 1, &plan);
      QFAIL("no exception");
    } catch (const DownloadException& e) {
      QCOMPARE(QString::fromUtf8(e.what()),
               "The downloaded show was not put in place, so the show on this computer is as it was. \"" + locked +
                   "\" cannot be put in place: it or " +
                   (locked.contains('/') ? QStringLiteral("the folder \"audio\"") : QStringLiteral("the show folder")) +
                   " cannot be written. The next start tries again once it can be.");
    }
    QVERIFY(!keptReported);
    QCOMPARE(TreeHash(show), before);
    QVERIFY(!fs::exists(show / "kept"));
    QVERIFY(!fs::exists(show / "art"));
    QVERIFY(!fs::exists(show / ".replaced"));
  }

  // Guards against the files of a put-back that failed being lost without a
  // word: the message names their folder as the show folder does, and that
  // folder stays through a download that fails again, until one is put in
  // place whole.
  void replacedFilesStayUntilADownloadIsWhole() {
    ShowServer server;
    QVERIFY(server.Start());
    QTemporaryDir local;
    const fs::path show = fs::path(local.path().toStdString()) / "shows" / "t";
    const ShowFiles old = SmallShow(1000, 7);
    WriteShow(show, old);
    ShowFiles published = old;
    published["show.json"] = "{\"songs\": [], \"new\": true}\n";
    published["audio/b.ogg"] = Bytes(4096, 99);
    DownloadPlan plan = Plan(server, published, show);
    QCOMPARE(plan.files.size(), std::size_t(2));
    // show.json goes in first; audio/b.ogg cannot, and then show.json cannot
    // come back: the folder of the replaced files takes files but gives none
    // back, as an append-only folder does.
    if (plan.files.front().path != "show.json") std::swap(plan.files.front(), plan.files.back());
    const fs::path replaced = show / ".replaced";
    fs::create_directory(replaced);
    if (!SetFolderFlag(replaced, FS_APPEND_FL, true)) QSKIP("no folder can be made append-only here");
    std::optional<Unreplaceable> lock;
    lock.emplace(show / "audio/b.ogg");
    if (lock->why.empty()) {
      SetFolderFlag(replaced, FS_APPEND_FL, false);
      QSKIP("no file can be made unreplaceable here (neither immutable nor read-only)");
    }
    const QString cannotPlace =
        "\"audio/b.ogg\" cannot be put in place: it or the folder \"audio\" cannot be written. The next start "
        "tries again once it can be.";
    std::atomic<bool> cancel{false};
    Reports reports;
    try {
      PerformShowDownload(kShow, reports.Callbacks(), &cancel, {}, 1, &plan);
      QFAIL("no exception");
    } catch (const DownloadException& e) {
      QCOMPARE(QString::fromUtf8(e.what()),
               "Only part of the downloaded show was put in place, and the show on this computer could not be put "
               "back as it was. " +
                   cannotPlace +
                   " \"show.json\" cannot be put back: it or the show folder cannot be written. The files it replaced "
                   "are in the folder \".replaced\" of the show folder, which is kept until a download of the show is "
                   "put in place whole.");
    }
    SetFolderFlag(replaced, FS_APPEND_FL, false);
    QCOMPARE(Read(replaced / "show.json"), old.at("show.json"));
    QCOMPARE(Read(show / "show.json"), published.at("show.json"));

    // A download that fails again keeps them.
    DownloadPlan again = Plan(server, published, show);
    try {
      PerformShowDownload(kShow, reports.Callbacks(), &cancel, {}, 1, &again);
      QFAIL("no exception");
    } catch (const DownloadException& e) {
      QCOMPARE(QString::fromUtf8(e.what()),
               "The downloaded show was not put in place, so the show on this computer is as it was. " + cannotPlace);
    }
    QCOMPARE(Read(replaced / "show.json"), old.at("show.json"));
    QVERIFY(!fs::exists(show / ".replaced 2"));

    // One put in place whole lets them go.
    lock.reset();
    DownloadPlan whole = Plan(server, published, show);
    QCOMPARE(PerformShowDownload(kShow, reports.Callbacks(), &cancel, {}, 1, &whole).identifier, kShow.identifier);
    ExpectShow(show, published);
    QVERIFY(!fs::exists(replaced));
  }

  // Guards against one computer's kept copies reaching every client: the
  // publisher leaves the kept folder out, and the show it lists downloads.
  void keptCopiesAreNotPublished() {
    ShowServer server;
    QVERIFY(server.Start());
    QTemporaryDir local;
    const fs::path show = fs::path(local.path().toStdString()) / "shows" / "t";
    ShowFiles files = SmallShow();
    files["kept/T-1.2.logdata"] = "{\"log\": 12, \"mine\": true}\n";
    files["kept/T-3.1.logdata"] = "{\"log\": 31}\n";
    DownloadPlan plan = Plan(server, files, show);
    QCOMPARE(plan.files.size(), SmallShow().size());
    for (const auto& file : plan.files) QVERIFY2(!file.path.starts_with("kept"), file.path.c_str());
    QVERIFY(!fs::exists(server.Root() / "shows/t/files/kept"));
    std::atomic<bool> cancel{false};
    Reports reports;
    QCOMPARE(PerformShowDownload(kShow, reports.Callbacks(), &cancel, {}, 1, &plan), kShow);
    ExpectShow(show, SmallShow());
    QVERIFY(!fs::exists(show / "kept"));
  }

  // Guards against a show published with its kept folder failing every
  // client's update: the listed kept copies are left out, each said in the log.
  void aListedKeptCopyIsLeftOut() {
    ShowServer server;
    QVERIFY(server.Start());
    QTemporaryDir local;
    const fs::path show = fs::path(local.path().toStdString()) / "shows" / "t";
    QTemporaryDir source;
    WriteShow(source.path().toStdString(), SmallShow());
    server.Publish(source.path().toStdString());
    const QByteArray mine = "{\"log\": 12, \"mine\": true}\n";
    server.WriteFile("shows/t/files/kept/T-1.2.logdata", mine);
    QByteArray list = Read(server.Root() / "shows/t/files.json");
    const QByteArray entry =
        "{\"path\": \"kept/T-1.2.logdata\", \"kind\": \"LOG\", \"size\": " + QByteArray::number(mine.size()) +
        ", \"sha256\": \"" + QCryptographicHash::hash(mine, QCryptographicHash::Sha256).toHex() +
        "\", \"major\": 1, \"minor\": 2},";
    QVERIFY(list.startsWith("["));
    list.insert(1, entry);
    server.WriteFile("shows/t/files.json", list);

    LogCapture log;
    NetworkApiInterface api(ServerConfig{server.ApiBase(), {}, {}});
    api.SetShowIdentity(kShow, 1);
    auto files = api.GetAllShowFiles();
    QVERIFY2(files.HasValue(), files.GetDisplayMessage().c_str());
    QCOMPARE(log.lines, QStringList{"The show server lists \"kept/T-1.2.logdata\", a change log kept aside on the "
                                    "computer that published the show; it is not downloaded."});
    DownloadPlan plan = api.ValidateDownloadPlan(api.GetDownloadPlan(*files.GetValue()), show.string());
    QCOMPARE(plan.files.size(), SmallShow().size());
    std::atomic<bool> cancel{false};
    Reports reports;
    QCOMPARE(PerformShowDownload(kShow, reports.Callbacks(), &cancel, {}, 1, &plan), kShow);
    ExpectShow(show, SmallShow());
    QVERIFY(!fs::exists(show / "kept"));
  }

  void cancelReturnsAtOnce_data() {
    QTest::addColumn<bool>("stalled");
    QTest::newRow("slow transfer") << false;
    QTest::newRow("stalled transfer") << true;
  }

  void cancelReturnsAtOnce() {
    QFETCH(bool, stalled);
    ShowServer server(ShowServer::Options{false, "200k", false, {}});
    QVERIFY(server.Start());
    QTemporaryDir local;
    const fs::path show = fs::path(local.path().toStdString()) / "shows" / "t";
    WriteShow(show, SmallShow(1000, 3));
    DownloadPlan plan = Plan(server, SmallShow(8 * 1024 * 1024, 4), show);
    const QByteArray before = TreeHash(show);

    // A server that answers every request with the head of a file and then
    // sends nothing more, the connection left open.
    QTcpServer staller;
    std::vector<std::unique_ptr<QTcpSocket>> held;
    connect(&staller, &QTcpServer::newConnection, this, [&] {
      held.emplace_back(staller.nextPendingConnection());
      held.back()->write("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n0123456789");
    });
    if (stalled) {
      QVERIFY(staller.listen(QHostAddress::LocalHost));
      plan.server.apiBase = "http://127.0.0.1:" + std::to_string(staller.serverPort()) + "/";
    }

    Reports reports;
    std::atomic<bool> cancel{false};
    auto download = std::async(std::launch::async,
                               [&] { return PerformShowDownload(kShow, reports.Callbacks(), &cancel, {}, 1, &plan); });
    // Some bytes have arrived: the transfer is under way.
    QTRY_VERIFY_WITH_TIMEOUT(reports.received > 0, 20000);
    QElapsedTimer elapsed;
    elapsed.start();
    cancel = true;
    // Watchdog only: the transfer itself would take a minute or never end.
    QVERIFY(download.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    qInfo("cancel returned after %lld ms", elapsed.elapsed());
    QCOMPARE(download.get().identifier, std::string());
    QCOMPARE(TreeHash(show), before);
  }

  void resumesWhereABrokenRunStopped() {
    QTemporaryDir local;
    const fs::path show = fs::path(local.path().toStdString()) / "shows" / "t";
    WriteShow(show, SmallShow(1000, 5));
    const ShowFiles files = SmallShow(4 * 1024 * 1024, 6);
    QByteArray before;

    // nginx stops mid-way.
    DownloadPlan plan;
    std::int64_t stoppedAt = 0;
    {
      ShowServer slow(ShowServer::Options{false, "500k", false, {}});
      QVERIFY(slow.Start());
      plan = Plan(slow, files, show);
      before = TreeHash(show);
      Reports reports;
      std::atomic<bool> cancel{false};
      auto download = std::async(
          std::launch::async, [&] { return PerformShowDownload(kShow, reports.Callbacks(), &cancel, {}, 1, &plan); });
      QTRY_VERIFY_WITH_TIMEOUT(reports.FirstDone("audio/a.ogg") >= 0 && reports.received > 600 * 1024, 20000);
      slow.Stop();
      QVERIFY_THROWS_EXCEPTION(DownloadException, download.get());
      stoppedAt = reports.received;
      QCOMPARE(TreeHash(show), before);
    }

    // The next run asks for the rest of the part (a Range request).
    ShowServer fast;
    QVERIFY(fast.Start());
    plan = Plan(fast, files, show);
    Reports reports;
    std::atomic<bool> cancel{false};
    QCOMPARE(PerformShowDownload(kShow, reports.Callbacks(), &cancel, {}, 1, &plan), kShow);
    QVERIFY2(reports.FirstDone("audio/a.ogg") >= stoppedAt - 512 * 1024,
             qPrintable(QString("resumed at %1, stopped at %2").arg(reports.FirstDone("audio/a.ogg")).arg(stoppedAt)));
    QVERIFY(reports.FirstDone("audio/a.ogg") > 0);
    ExpectShow(show, files);
  }

  void namesThisComputerCannotHold_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");  // empty: the download goes in
    const QString longName = QString(300, 'n') + ".ogg";
    const QString stays = " The show on this computer stays as it is until the show server's file changes.";
    QTest::newRow("a file name of 304 bytes")
        << "audio/" + longName
        << "\"audio/" + longName +
               "\" cannot be downloaded into the show folder: its name is 304 bytes long, and the file system of the "
               "show folder takes names of at most 255 bytes." +
               stays;
    QTest::newRow("a folder name of 304 bytes")
        << longName + "/a.ogg"
        << "\"" + longName + "/a.ogg\" cannot be downloaded into the show folder: the folder name \"" + longName +
               "\" in its path is 304 bytes long, and the file system of the show folder takes names of at most 255 "
               "bytes." +
               stays;
    // Guards against a name that fits being refused for the staging name
    // beside it ("<name>.part").
    QTest::newRow("a file name of 253 bytes") << "audio/" + QString(249, 'n') + ".ogg" << QString();
  }

  // A file whose name this computer's file system cannot hold is named
  // before anything is fetched, and the message promises no retry that
  // cannot help (guards against "The next start tries again." at every
  // start); the show folder stays as it was. A name that fits goes in.
  void namesThisComputerCannotHold() {
    QFETCH(QString, path);
    QFETCH(QString, message);
    QTemporaryDir local;
    const fs::path show = fs::path(local.path().toStdString()) / "shows" / "t";
    WriteShow(show, SmallShow(1000, 7));
    const QByteArray bytes = Bytes(3000, 21);
    ShowServer server;
    QVERIFY(server.Start());
    DownloadPlan plan;
    if (message.isEmpty()) {
      ShowFiles published = SmallShow(1000, 7);
      published[path.toStdString()] = bytes;
      plan = Plan(server, published, show);
      QCOMPARE(plan.files.size(), std::size_t(1));
    } else {
      // No server's file system holds such a name either: only the list names it.
      plan = Plan(server, SmallShow(1000, 8), show);
      plan.files.push_back({path.toStdString(), "AUDIO", 0, 0, std::uint64_t(bytes.size()),
                            vand::test::BytesSha256(bytes.toStdString()).toStdString()});
    }
    const QStringList before = vand::test::FolderTree(show);
    Reports reports;
    std::atomic<bool> cancel{false};
    try {
      QCOMPARE(PerformShowDownload(kShow, reports.Callbacks(), &cancel, {}, 1, &plan), kShow);
      QVERIFY2(message.isEmpty(), "no exception");
    } catch (const DownloadException& e) {
      QCOMPARE(QString::fromUtf8(e.what()), message);
    }
    if (message.isEmpty()) {
      QCOMPARE(Read(show / path.toStdString()), bytes);
      return;
    }
    QCOMPARE(vand::test::FolderTree(show), before);
    QVERIFY(reports.progress.empty());
  }

  void changeLogsTheCheckSetsAsideAreKept_data() {
    QTest::addColumn<QStringList>("before");  // path=content in the show folder besides the old show
    QTest::addColumn<QString>("locked");      // a file that cannot be replaced; empty: none
    QTest::addColumn<QString>("keptAs");      // where the set-aside log went; empty: the download failed
    QTest::newRow("no local file of its name") << QStringList() << QString() << "kept/T-2.0.logdata";
    // Guards against the user's own edits of that version being replaced.
    QTest::newRow("a local file of its name stays")
        << QStringList{"T-2.0.logdata=mine"} << QString() << "kept/T-2.0.logdata";
    QTest::newRow("the kept folder holds those bytes already")
        << QStringList{"kept/T-2.0.logdata=newer"} << QString() << "kept/T-2.0.logdata";
    QTest::newRow("a kept file of other bytes holds its name")
        << QStringList{"kept/T-2.0.logdata=mine"} << QString() << "kept/T-2.0 (2).logdata";
    // Whole or nothing: the log goes back out of the kept folder.
    QTest::newRow("a file that cannot be replaced") << QStringList() << "audio/b.ogg" << QString();
  }

  // A change log that the check sets aside goes into the kept folder instead
  // of its place, the local file of its name stays, and the rest of the
  // download goes in (guards against one log this program cannot read
  // refusing every update); a path that names no change log is not set
  // aside.
  void changeLogsTheCheckSetsAsideAreKept() {
    QFETCH(QStringList, before);
    QFETCH(QString, locked);
    QFETCH(QString, keptAs);
    const std::map<QString, QByteArray> contents = {{"newer", "{\"log\": 20, \"newer\": true}\n"},
                                                    {"mine", "{\"log\": 20, \"mine\": true}\n"}};
    ShowServer server;
    QVERIFY(server.Start());
    QTemporaryDir local;
    const fs::path show = fs::path(local.path().toStdString()) / "shows" / "t";
    WriteShow(show, SmallShow(1000, 7));
    for (const QString& entry : before)
      Write(show / entry.section('=', 0, 0).toStdString(), contents.at(entry.section('=', 1)));
    ShowFiles published = SmallShow(1000, 8);
    published["T-2.0.logdata"] = contents.at("newer");
    DownloadPlan plan = Plan(server, published, show);
    QCOMPARE(plan.files.size(), std::size_t(4));  // both audio files, the score and the new log
    const QStringList treeBefore = ShowTree(show);

    Reports reports;
    auto callbacks = reports.Callbacks();
    callbacks->checkStaged = [](const vand::networking::StagedShow&) {
      return std::vector<std::string>{"T-2.0.logdata", "audio/a.ogg"};
    };
    std::vector<CL::KeptCopy> instead;
    int insteadReports = 0;
    callbacks->keptInstead = [&](const std::vector<CL::KeptCopy>& copies) {
      instead = copies;
      ++insteadReports;
    };
    bool keptReported = false;
    callbacks->keptAside = [&](const std::vector<CL::KeptCopy>&) { keptReported = true; };
    std::optional<Unreplaceable> lock;
    if (!locked.isEmpty()) {
      lock.emplace(show / locked.toStdString());
      if (lock->why.empty()) QSKIP("no file can be made unreplaceable here (neither immutable nor read-only)");
    }
    std::atomic<bool> cancel{false};
    try {
      QCOMPARE(PerformShowDownload(kShow, callbacks, &cancel, {}, 1, &plan), kShow);
      QVERIFY2(!keptAs.isEmpty(), "no exception");
    } catch (const DownloadException& e) {
      QVERIFY2(keptAs.isEmpty(), e.what());
    }
    lock.reset();
    QVERIFY(!keptReported);
    if (keptAs.isEmpty()) {
      QCOMPARE(insteadReports, 0);
      QCOMPARE(ShowTree(show), treeBefore);
      return;
    }
    QCOMPARE(insteadReports, 1);
    QCOMPARE(instead.size(), std::size_t(1));
    QCOMPARE(instead.front().fileName, std::string("T-2.0.logdata"));
    QCOMPARE(QString::fromStdString(instead.front().keptAs), keptAs);
    QStringList expected;
    for (const auto& [path, bytes] : published) {
      if (path != "T-2.0.logdata") expected << TreeLine(QString::fromStdString(path), bytes);
    }
    for (const QString& entry : before)
      expected << TreeLine(entry.section('=', 0, 0), contents.at(entry.section('=', 1)));
    if (!expected.contains(TreeLine(keptAs, contents.at("newer")))) expected << TreeLine(keptAs, contents.at("newer"));
    expected.sort();
    QCOMPARE(ShowTree(show), expected);
  }

  // An answer broken off half-way says that the show on this computer is
  // kept and that the next start goes on (guards against a message that
  // left the user without a next step); the show folder is as it was, and
  // the next run asks only for the rest of the file.
  void aBrokenOffAnswerSaysTheNextStartGoesOn() {
    ShowServer server;
    QVERIFY(server.Start());
    QTemporaryDir local;
    const fs::path show = fs::path(local.path().toStdString()) / "shows" / "t";
    WriteShow(show, SmallShow(1000, 5));
    const ShowFiles files = SmallShow(64 * 1024, 6);
    DownloadPlan plan = Plan(server, files, show);
    const QByteArray audio = files.at("audio/a.ogg");
    StallingServer::Options options;
    options.mode = StallingServer::Mode::Answer;
    options.upstream = server.Port();
    options.holdOnly = "GET /shows/t/files/audio/a.ogg";
    options.answer =
        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(audio.size()) + "\r\n\r\n" + audio.left(1000);
    StallingServer breaking(options);
    QVERIFY(breaking.Start());
    const QStringList before = ShowTree(show);

    plan.server.apiBase = breaking.ApiBase();
    std::atomic<bool> cancel{false};
    {
      Reports reports;
      try {
        PerformShowDownload(kShow, reports.Callbacks(), &cancel, {}, 1, &plan);
        QFAIL("no exception");
      } catch (const DownloadException& e) {
        QCOMPARE(QString::fromUtf8(e.what()),
                 QStringLiteral("Downloading \"audio/a.ogg\" failed: transfer closed with 64536 bytes remaining to "
                                "read. The show on this computer is kept; the next start that reaches the show server "
                                "goes on with the download where it stopped."));
      }
    }
    QCOMPARE(ShowTree(show), before);

    plan.server.apiBase = server.ApiBase();
    Reports reports;
    QCOMPARE(PerformShowDownload(kShow, reports.Callbacks(), &cancel, {}, 1, &plan), kShow);
    QCOMPARE(reports.FirstDone("audio/a.ogg"), std::int64_t(1000));
    ExpectShow(show, files);
  }

  void aStaleOrIgnoredPartRestarts_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("file changed on the server") << "changed";
    QTest::newRow("server ignores the range") << "no ranges";
  }

  void aStaleOrIgnoredPartRestarts() {
    QFETCH(QString, kind);
    ShowServer server(ShowServer::Options{false, {}, false, kind == "no ranges" ? "max_ranges 0;" : ""});
    QVERIFY(server.Start());
    QTemporaryDir local;
    const fs::path show = fs::path(local.path().toStdString()) / "shows" / "t";
    const ShowFiles files = SmallShow(256 * 1024, 9);
    DownloadPlan plan = Plan(server, files, show);
    // A part left by an earlier run, of another version of the file.
    Write(show / ".incoming" / "audio" / "a.ogg.part", Bytes(100 * 1024, 10));

    LogCapture log;
    Reports reports;
    std::atomic<bool> cancel{false};
    QCOMPARE(PerformShowDownload(kShow, reports.Callbacks(), &cancel, {}, 1, &plan), kShow);
    ExpectShow(show, files);
    // A changed file is found out by its checksum; an ignored range by the 200.
    QCOMPARE(log.lines.size(), kind == "changed" ? 1 : 0);
  }
};

QTEST_GUILESS_MAIN(TestShowDownload)
#include "tst_show_download.moc"
