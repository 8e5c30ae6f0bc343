// The file list the publisher writes: which files it names, and in what order.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "PublishShow.h"

namespace fs = std::filesystem;

namespace {

// Creates any missing parent folders first, so a file can go into a fresh temporary folder; the
// bytes are written unchanged in binary mode.
void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Reads the whole file as raw bytes; a missing file gives an empty array, which parses to an empty
// list and a failed comparison.
QByteArray Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

}  // namespace

class TestPublishShow : public QObject {
  Q_OBJECT

 private slots:
  void changeLogsAreListedInVersionOrder_data() {
    QTest::addColumn<QStringList>("logs");      // in the show folder
    QTest::addColumn<QStringList>("expected");  // the paths of the file list, in its order
    // Guards against "Demo Show-9.0" coming after "Demo Show-10.0": a client
    // takes the last log of the list as the version it gets.
    QTest::newRow("a major of two digits")
        << QStringList{"Demo Show-9.0.logdata", "Demo Show-10.0.logdata", "Demo Show-1.0.logdata"}
        << QStringList{"Demo Show-1.0.logdata", "Demo Show-9.0.logdata", "Demo Show-10.0.logdata", "identity.json",
                       "show.json"};
    // Compared as text, "2.10" would sort before "2.9"; the minor must be compared as a number: 1,
    // 9, 10.
    QTest::newRow("a minor of two digits")
        << QStringList{"Demo Show-2.10.logdata", "Demo Show-2.9.logdata", "Demo Show-2.1.logdata"}
        << QStringList{"Demo Show-2.1.logdata", "Demo Show-2.9.logdata", "Demo Show-2.10.logdata", "identity.json",
                       "show.json"};
    // An unversioned log takes its place by name among identity.json and show.json, after the
    // versioned logs.
    QTest::newRow("a log without a version goes with the other files")
        << QStringList{"Demo Show-3.0.logdata", "notes.logdata"}
        << QStringList{"Demo Show-3.0.logdata", "identity.json", "notes.logdata", "show.json"};
  }

  // Publishes a show folder built from the row's logs into a separate root, then checks both the
  // written files.json and the returned list.
  void changeLogsAreListedInVersionOrder() {
    QFETCH(QStringList, logs);
    QFETCH(QStringList, expected);
    QTemporaryDir temp;
    const fs::path show = fs::path(temp.path().toStdString()) / "show";
    const fs::path root = fs::path(temp.path().toStdString()) / "root";
    // The identifier "demo" matches the shows/demo folder the list is read from below.
    Write(show / "identity.json", "{\"identifier\": \"demo\", \"showName\": \"Demo Show\"}\n");
    Write(show / "show.json", "{\"songs\": []}\n");
    // Only the log names matter here, so each one holds the same "{}".
    for (const QString& log : logs) Write(show / log.toStdString(), "{}\n");

    const vand::publish::Published published = vand::publish::PublishShow(show, root);
    QStringList listed;
    // Only each entry's path field is compared; any other fields go unchecked.
    for (const auto& value : QJsonDocument::fromJson(Read(root / "shows/demo/files.json")).array())
      listed << value.toObject().value("path").toString();
    QCOMPARE(listed, expected);
    QStringList returned;
    for (const auto& file : published.files) returned << QString::fromStdString(file);
    // The returned files must match the written list entry for entry, order included.
    QCOMPARE(returned, expected);
  }
};

QTEST_GUILESS_MAIN(TestPublishShow)
#include "tst_publish_show.moc"
