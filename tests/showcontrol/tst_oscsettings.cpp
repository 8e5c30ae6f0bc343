/*
 * Checks how OscSettings reads and writes its JSON settings file. Load works over an existing
 * record and returns text for the user, empty when there is nothing to tell, and problems go to
 * the kit log, which LogLines collects. Save writes the file, makes missing folders and throws
 * std::runtime_error on failure. Tests work in temporary folders, and any Qt warning fails them.
 * The load rows fix which bad contents leave the whole record untouched, which fall back one field
 * at a time, and when a copy of an unparsable file is kept beside it.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "FileSizeLimit.h"
#include "kit/Log.h"
#include "showcontrol/OscSettings.h"

#include <stdexcept>

using vand::osc::OscSettings;
using vand::test::FileSizeLimit;

namespace {

// Returns a marker on open failure, so a missing file never compares equal to real content, empty
// content included.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Values unlike the defaults show whether Load kept or replaced each field.
const OscSettings kBefore(true, 4321);

// The log's lines while it lives.
class LogLines
{
public:
    LogLines()
    {
        // Records each line as "area: text", so the checks see the "osc: " area prefix. The level
        // is ignored.
        kit::SetLogSink([this](kit::LogLevel, std::string_view area, std::string_view text) {
            lines << QString::fromUtf8(area.data(), qsizetype(area.size())) + ": "
                         + QString::fromUtf8(text.data(), qsizetype(text.size()));
        });
    }
    // An empty sink stops the log from calling into this object once it is destroyed.
    ~LogLines() { kit::SetLogSink({}); }
    QStringList lines;
};

} // namespace

class TestOscSettings : public QObject
{
    Q_OBJECT
private:
    // Shared by every test in this class for the whole run, so each test uses a file name of its
    // own.
    QTemporaryDir dir;

private slots:
    // Runs before each test, and makes any warning, whatever its text, a failure.
    void init() { QTest::failOnWarning(QRegularExpression(".*")); }

    void defaults()
    {
        const OscSettings settings;
        QCOMPARE(settings.oscEnabled, true);
        QCOMPARE(settings.oscListenPort, 55037);
    }

    // File content → record, loaded over {true, 4321}; what is logged and
    // what the user is told, and whether a copy of the file is kept beside
    // it (a file that does not parse would otherwise be dropped unseen and
    // replaced by the next save).
    void load_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("warning"); // the start of the logged line; empty: none
        QTest::addColumn<QString>("report");  // the start of what the user is told; empty: nothing
        QTest::addColumn<bool>("kept");       // a copy of the file is kept beside it

        // %1 is the path, filled in by load through named. A parse failure reports a byte offset,
        // hence the "offset " prefix.
        const QString notRead = "The OSC settings file \"%1\" cannot be read: ";
        const QString notJson = notRead + "offset ";
        const QString port = "The OSC listen port ";
        QTest::newRow("both fields") << QByteArray(R"({"version":"1.0","oscEnabled":false,"oscListenPort":9000})")
                                     << false << 9000 << ""
                                     << "" << false;
        // Port 1 is the lowest accepted.
        QTest::newRow("lowest and highest port")
            << QByteArray(R"({"version":"1.0","oscEnabled":true,"oscListenPort":1})") << true << 1 << ""
            << "" << false;
        QTest::newRow("highest port") << QByteArray(R"({"version":"1.0","oscEnabled":true,"oscListenPort":65535})")
                                      << true << 65535 << ""
                                      << "" << false;
        // Only the string "1.0" is accepted as the version. Any other version leaves the record
        // whole, with no warning, no report and no copy.
        QTest::newRow("other version is ignored")
            << QByteArray(R"({"version":"2.0","oscEnabled":false,"oscListenPort":9000})") << true << 4321 << ""
            << "" << false;
        QTest::newRow("version as a number is ignored")
            << QByteArray(R"({"version":1.0,"oscEnabled":false,"oscListenPort":9000})") << true << 4321 << ""
            << "" << false;
        QTest::newRow("not JSON") << QByteArray("{\"version\":\"1.0\",") << true << 4321 << notJson << notJson << true;
        // An empty file is treated as text that does not parse.
        QTest::newRow("empty file") << QByteArray() << true << 4321 << notJson << notJson << true;
        // The report states what is in effect until the next save: the record's previous values,
        // here on and 4321.
        QTest::newRow("JSON array") << QByteArray(R"(["1.0"])") << true << 4321
                                    << notRead + "it does not hold a JSON object."
                                    << notRead
                                           + "it does not hold a JSON object. Until the OSC settings are saved "
                                             "again, incoming OSC is on, on port 4321."
                                    << true;
        // Any non-boolean enabled reads as off and is not warned about.
        QTest::newRow("non-boolean enabled reads as off")
            << QByteArray(R"({"version":"1.0","oscEnabled":"yes","oscListenPort":9000})") << false << 9000 << ""
            << "" << false;
        // A missing oscEnabled reads as off, and a missing port falls back to 55037 with a
        // warning, but no copy is kept.
        QTest::newRow("version only") << QByteArray(R"({"version":"1.0"})") << false << 55037
                                      << "Invalid OSC listen port (missing)" << port + "(missing) in \"%1\"" << false;
        // The port must be a whole number from 1 to 65535. Anything else gives 55037, a log line
        // and a report, while enabled is still taken from the file.
        QTest::newRow("port 0") << QByteArray(R"({"version":"1.0","oscEnabled":true,"oscListenPort":0})") << true
                                << 55037 << "Invalid OSC listen port 0 "
                                << port
                                       + "0 in \"%1\" is not a whole number from 1 to 65535, so OSC uses port "
                                         "55037. Set the port again in the OSC manager."
                                << false;
        QTest::newRow("port 70000") << QByteArray(R"({"version":"1.0","oscEnabled":true,"oscListenPort":70000})")
                                    << true << 55037 << "Invalid OSC listen port 70000 " << port + "70000 in" << false;
        QTest::newRow("negative port") << QByteArray(R"({"version":"1.0","oscEnabled":true,"oscListenPort":-1})")
                                       << true << 55037 << "Invalid OSC listen port -1 " << port + "-1 in" << false;
        QTest::newRow("fractional port") << QByteArray(R"({"version":"1.0","oscEnabled":true,"oscListenPort":9000.5})")
                                         << true << 55037 << "Invalid OSC listen port 9000.5 " << port + "9000.5 in"
                                         << false;
        // A port given as text is refused, even when it reads as a number.
        QTest::newRow("port as text") << QByteArray(R"({"version":"1.0","oscEnabled":true,"oscListenPort":"9000"})")
                                      << true << 55037 << "Invalid OSC listen port \"9000\" " << port + "\"9000\" in"
                                      << false;
        // 9000.0 is whole, so it is accepted as 9000.
        QTest::newRow("whole port written with a fraction")
            << QByteArray(R"({"version":"1.0","oscEnabled":true,"oscListenPort":9000.0})") << true << 9000 << ""
            << "" << false;
        QTest::newRow("port null") << QByteArray(R"({"version":"1.0","oscEnabled":true,"oscListenPort":null})") << true
                                   << 55037 << "Invalid OSC listen port null " << port + "null in" << false;
        QTest::newRow("port an object") << QByteArray(
            R"({"version":"1.0","oscEnabled":true,"oscListenPort":{"a":[1]}})")
                                        << true << 55037 << "Invalid OSC listen port {\"a\":[1]} "
                                        << port + "{\"a\":[1]} in" << false;
        // 4294967297 is refused, not wrapped to 32 bits; wrapping would give 1, which is a valid
        // port.
        QTest::newRow("port beyond an int")
            << QByteArray(R"({"version":"1.0","oscEnabled":true,"oscListenPort":4294967297})") << true << 55037
            << "Invalid OSC listen port 4294967297 " << port + "4294967297 in" << false;
        QTest::newRow("enabled null reads as off")
            << QByteArray(R"({"version":"1.0","oscEnabled":null,"oscListenPort":9000})") << false << 9000 << ""
            << "" << false;
        // The members are read whatever else the file holds, however deep.
        QTest::newRow("deeply nested other member")
            << QByteArray(R"({"version":"1.0","oscEnabled":false,"oscListenPort":9000,"x":)") + QByteArray(100000, '[')
                   + QByteArray(100000, ']') + "}"
            << false << 9000 << ""
            << "" << false;
        // Unclosed nesting fails as text that does not parse.
        QTest::newRow("deep nesting cut short") << QByteArray(R"({"version":"1.0","x":)") + QByteArray(100000, '[')
                                                << true << 4321 << notJson << notJson << true;
        // Text after the object makes the whole file unparsable, even though the first object is
        // complete.
        QTest::newRow("text after the document")
            << QByteArray(R"({"version":"1.0","oscEnabled":false,"oscListenPort":9000} {})") << true << 4321 << notJson
            << notJson << true;
    }
    void load()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, warning);
        QFETCH(QString, report);
        QFETCH(bool, kept);
        QTemporaryDir folder;
        const QString path = folder.filePath("osc_settings.vand");
        WriteAll(path, content);

        // Fills the path in only where the template has %1.
        const auto named = [&](const QString& text) { return text.contains("%1") ? text.arg(path) : text; };
        OscSettings settings = kBefore;
        LogLines log;
        // told is empty when there is nothing to tell the user.
        const std::string told = settings.Load(path.toStdString());
        QTEST(settings.oscEnabled, "enabled");
        QTEST(settings.oscListenPort, "port");
        if (warning.isEmpty()) {
            QCOMPARE(log.lines, QStringList());
        } else {
            // Exactly one log line, carrying the area "osc: ".
            QCOMPARE(log.lines.size(), 1);
            QVERIFY2(log.lines[0].startsWith("osc: " + named(warning)), qPrintable(log.lines[0]));
        }
        // Every string starts with "", so the second condition is what makes an empty report
        // column require empty told text.
        QVERIFY2(QString::fromStdString(told).startsWith(named(report)) && told.empty() == report.isEmpty(),
                 told.c_str());
        const QString copy = path + ".unreadable";
        // Load never changes the settings file itself.
        QCOMPARE(ReadAll(path), content);
        QCOMPARE(QFile::exists(copy), kept);
        if (kept) {
            QCOMPARE(ReadAll(copy), content);
            // The report ends by naming the kept copy.
            QVERIFY2(QString::fromStdString(told).endsWith(" A copy of it is kept as \"" + copy + "\"."), told.c_str());
        }
    }

    // Each unreadable content is kept once, under a name of its own; a save
    // afterwards replaces the settings file and leaves the copies.
    void unreadableFilesAreKeptBesideIt()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("osc_settings.vand");
        const std::string file = path.toStdString();
        LogLines log;
        // The first and third contents are the same, so only two copies appear: the repeat is not
        // copied again.
        for (const QByteArray& bytes : {QByteArray("{ not json"), QByteArray("[1]"), QByteArray("{ not json")}) {
            WriteAll(path, bytes);
            OscSettings settings = kBefore;
            QVERIFY(!settings.Load(file).empty());
            QCOMPARE(settings, kBefore);
        }
        // The first copy is ".unreadable", and the next is ".unreadable-2", matching KeptCopyName
        // with 1 and 2.
        QCOMPARE(QDir(folder.path()).entryList({"osc_settings.vand.*"}, QDir::Files),
                 (QStringList{"osc_settings.vand.unreadable", "osc_settings.vand.unreadable-2"}));
        QCOMPARE(ReadAll(QString::fromStdString(OscSettings::KeptCopyName(file, 1))), QByteArray("{ not json"));
        QCOMPARE(ReadAll(QString::fromStdString(OscSettings::KeptCopyName(file, 2))), QByteArray("[1]"));
        // The save replaces the settings file, and the load below returns no report; the copies
        // stay.
        kBefore.Save(file);
        OscSettings loaded;
        QCOMPARE(loaded.Load(file), std::string());
        QCOMPARE(loaded, kBefore);
        QCOMPARE(ReadAll(QString::fromStdString(OscSettings::KeptCopyName(file, 1))), QByteArray("{ not json"));
    }

    void loadOfMissingFileKeepsTheRecord()
    {
        OscSettings settings = kBefore;
        LogLines log;
        // A missing file is logged but not reported to the user, and the record is kept.
        QCOMPARE(settings.Load(dir.filePath("absent.vand").toStdString()), std::string());
        QCOMPARE(log.lines, QStringList{"osc: Failed to open osc settings file."});
        QCOMPARE(settings, kBefore);
    }

    // Files of at most 1 MiB are read; a larger one is not opened.
    void sizeLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("read");
        // 1048576 bytes is read; 1048577 is not opened at all.
        QTest::newRow("1 MiB") << 1024 * 1024 << true;
        QTest::newRow("1 MiB and a byte") << 1024 * 1024 + 1 << false;
    }
    void sizeLimit()
    {
        QFETCH(int, size);
        QFETCH(bool, read);
        const QByteArray json(R"({"version":"1.0","oscEnabled":false,"oscListenPort":9000})");
        const QString path = dir.filePath("large.vand");
        // Trailing blanks are valid JSON, so the padding makes the file exactly this size without
        // changing its content.
        WriteAll(path, json + QByteArray(size - json.size(), ' '));
        OscSettings settings = kBefore;
        LogLines log;
        const std::string told = settings.Load(path.toStdString());
        QCOMPARE(settings, read ? OscSettings(false, 9000) : kBefore);
        QCOMPARE(log.lines.contains("osc: Failed to open osc settings file."), !read);
        // For the oversized file, the report has no path in it, unlike the parse failures.
        QVERIFY2(read ? told.empty()
                      : QString::fromStdString(told).startsWith("The OSC settings file cannot be read: "),
                 told.c_str());
    }

    void saveWritesIndentedJson()
    {
        const QString path = dir.filePath("written.vand");
        OscSettings(false, 9000).Save(path.toStdString());
        // Keys come out in alphabetical order with four-space indents and a final newline.
        QCOMPARE(ReadAll(path), QByteArray("{\n"
                                           "    \"oscEnabled\": false,\n"
                                           "    \"oscListenPort\": 9000,\n"
                                           "    \"version\": \"1.0\"\n"
                                           "}\n"));
    }

    void saveThenLoadIntoANewFolder_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("port");
        QTest::newRow("defaults") << true << 55037;
        QTest::newRow("off, port 1") << false << 1;
        QTest::newRow("on, port 65535") << true << 65535;
    }
    void saveThenLoadIntoANewFolder()
    {
        QFETCH(bool, enabled);
        QFETCH(int, port);
        // The data tag gives each row a new folder, so Save has to create the missing folders.
        const QString path = dir.filePath(QStringLiteral("new/%1/osc_settings.vand").arg(QTest::currentDataTag()));
        const OscSettings saved(enabled, port);
        saved.Save(path.toStdString());

        // Starting from other values proves that both fields came from the file.
        OscSettings loaded(!enabled, 4321);
        loaded.Load(path.toStdString());
        QCOMPARE(loaded, saved);
    }

    void saveThrowsWhenTheFolderCannotBeMade()
    {
        const QString blocker = dir.filePath("blocker");
        // A plain file where a folder is needed makes the folder creation fail.
        WriteAll(blocker, "a file where the folder should be");
        QString thrown;
        try {
            OscSettings().Save((blocker + "/sub/osc_settings.vand").toStdString());
        } catch (const std::runtime_error& e) {
            thrown = QString::fromStdString(e.what());
        }
        // The message names the folder that could not be made.
        QCOMPARE(thrown, "Failed to create path for saving osc settings: " + blocker + "/sub");
        QCOMPARE(ReadAll(blocker), QByteArray("a file where the folder should be"));
    }

    // A write that fails half-way (the file-size limit stands in for a full
    // disk) throws and leaves the old file whole.
    void failedWriteKeepsTheOldFile()
    {
        const QString path = dir.filePath("kept.vand");
        OscSettings(false, 9000).Save(path.toStdString());
        const QByteArray before = ReadAll(path);

        QString thrown;
        {
            // Active only inside this block: the new JSON is longer than 10 bytes, so the write
            // fails part-way.
            const FileSizeLimit limit(10);
            QVERIFY(limit.ok());
            try {
                OscSettings(true, 1234).Save(path.toStdString());
            } catch (const std::runtime_error& e) {
                thrown = QString::fromStdString(e.what());
            }
        }
        QVERIFY2(thrown.startsWith("Failed to save osc settings to " + path + ": "), qPrintable(thrown));
        // The old content is intact after the failed write.
        QCOMPARE(ReadAll(path), before);
        // No other file starting with "kept.vand" is left behind.
        QCOMPARE(QDir(dir.path()).entryList({"kept.vand*"}, QDir::Files), QStringList{"kept.vand"});
    }
};

QTEST_GUILESS_MAIN(TestOscSettings)
#include "tst_oscsettings.moc"
