// The application process: a fatal error at start-up writes the error log
// and ends the program with a failure status; the console option.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <vector>

#include "app/ErrorLog.h"
#include "app/MusicalApp.h"
#include "cmn/ShowIdentity.h"

namespace fs = std::filesystem;

// Two data-driven tests: one calls WantsConsole in this process on an argument vector it builds,
// the other runs the built program as a child process under a temporary home and reads the error
// log that the child leaves.
class TestAppProcess : public QObject
{
    Q_OBJECT
private slots:
    void consoleOption_data()
    {
        // The console flag is true only for an exact "-c" or "--console" anywhere after the
        // program name; a different case, an extra character or an "=value" suffix does not count.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("console");
        QTest::newRow("none") << QStringList() << false;
        QTest::newRow("-c") << QStringList{"-c"} << true;
        QTest::newRow("--console") << QStringList{"--console"} << true;
        QTest::newRow("--console after another") << QStringList{"--style", "--console"} << true;
        QTest::newRow("twice") << QStringList{"-c", "--console"} << true;
        QTest::newRow("upper case") << QStringList{"-C"} << false;
        QTest::newRow("longer") << QStringList{"-cc"} << false;
        QTest::newRow("other case") << QStringList{"--Console"} << false;
        QTest::newRow("with a value") << QStringList{"--console=yes"} << false;
    }

    void consoleOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, console);
        // The program name comes first, as argv[0]; storage owns the UTF-8 bytes that argv points
        // into, so it is complete before argv is built and outlives the call.
        std::vector<QByteArray> storage{QByteArray("pelorin2")};
        for (const QString& argument : arguments)
            storage.push_back(argument.toUtf8());
        std::vector<char*> argv;
        for (auto& argument : storage)
            argv.push_back(argument.data());
        // argc counts the program name, so the row {"--style", "--console"} passes 3.
        QCOMPARE(vand::qt::WantsConsole(int(argv.size()), argv.data()), console);
    }

    void fatalStartWritesTheErrorLog_data()
    {
        QTest::addColumn<QString>("showFolder");     // empty: no current show
        QTest::addColumn<QByteArray>("currentShow"); // written as current_show.json instead; null: none
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("exceptionType");
        QTest::addColumn<QString>("report"); // the exception's words; %DATA% stands for the data folder
        // noShow and holds surround the part that differs per row, "does not exist" or "gives an
        // empty \"identifier\"", so each expected report is noShow + middle + holds.
        const QString noShow = "invalid map<K, T> key: there is no current show. The start file "
                               "\"%DATA%/current_show.json\" ";
        const QString holds = ". It must be a JSON object that names the show to open: \"identifier\", the show's "
                              "identifier (as in its show folder's \"identity.json\"), and \"folder\", its show "
                              "folder within the data folder (\"shows/demo\", say).";
        const QString missing = "show.json: cannot open it. \"%DATA%/shows/missing/show.json\" is not a readable file.";
        QTest::newRow("no current show") << QString() << QByteArray() << QStringList() << "out_of_range"
                                         << noShow + "does not exist" + holds;
        // Guards against a report that said only "invalid map<K, T> key".
        QTest::newRow("an empty identifier")
            << QString() << QByteArray("{\"identifier\": \"\", \"folder\": \"shows/demo\"}") << QStringList()
            << "out_of_range" << noShow + "gives an empty \"identifier\"" + holds;
        // The show is made current, but its folder holds no show.json, so opening it fails with
        // runtime_error; the -c and --console rows expect the same log whether or not the console
        // option is given.
        QTest::newRow("show folder without a show")
            << "shows/missing" << QByteArray() << QStringList() << "runtime_error" << missing;
        QTest::newRow("with -c") << "shows/missing" << QByteArray() << QStringList{"-c"} << "runtime_error" << missing;
        QTest::newRow("with --console") << "shows/missing" << QByteArray() << QStringList{"--console"}
                                        << "runtime_error" << missing;
    }

    void fatalStartWritesTheErrorLog()
    {
        QFETCH(QString, showFolder);
        QFETCH(QByteArray, currentShow);
        QFETCH(QStringList, arguments);
        QFETCH(QString, exceptionType);
        QFETCH(QString, report);

        // The test expects the child's data folder to be <home>/pelorin once XDG_DATA_HOME points
        // at home; the directory is removed when the function returns.
        QTemporaryDir home;
        const fs::path data = fs::path(home.path().toStdString()) / "pelorin";
        // An empty showFolder means no current show is written, which leaves current_show.json to
        // the next step or absent.
        if (!showFolder.isEmpty()) {
            fs::create_directories(data / showFolder.toStdString());
            vand::ShowIdentityService(data).SetCurrent(
                {"demo", "Demo Show", "Demo Theatre Company", showFolder.toStdString()});
        }
        // A null QByteArray means no file at all, unlike an empty one; the "no current show" row
        // relies on this.
        if (!currentShow.isNull()) {
            fs::create_directories(data);
            QFile file(QString::fromStdString((data / "current_show.json").string()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(currentShow);
        }
        const QString logPath = QDir(QString::fromStdString(data.string())).filePath(vand::kErrorLogFileName);
        {
            // A log from an earlier failure is replaced.
            fs::create_directories(data);
            QFile old(logPath);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier failure\n");
        }

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        // The offscreen platform lets the child start its window without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(PELORIN2_PATH), arguments);
        QVERIFY(process.waitForStarted());
        // Up to 120 s is allowed for the child to fail and exit.
        QVERIFY(process.waitForFinished(120000));
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());

        // NormalExit means the child ended on its own rather than crashing, and a non-zero code is
        // the failure status; on a mismatch, the child's standard error is printed.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() != 0, qPrintable(errors));

        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromLocal8Bit(log.readAll());
        QVERIFY2(text.startsWith(QLatin1String("Tarnwick Error Log\n")), qPrintable(text));
        // The log is rewritten rather than appended to, so the pre-written line must be gone.
        QVERIFY(!text.contains(QLatin1String("earlier failure")));
        QVERIFY(text.contains(QLatin1String("Application: Pelorin\n")));
        QVERIFY2(text.contains(QLatin1String("Version: " VAND_VERSION " - \n")), qPrintable(text));
        QVERIFY(text.contains(QLatin1String(": An EXCEPTION has been generated by the system.\n\tException type: ")));
        QVERIFY2(text.contains(exceptionType), qPrintable(text));
        // replace changes report in place: "%DATA%/shows/missing/show.json" becomes
        // "<home>/pelorin/shows/missing/show.json".
        QVERIFY2(
            text.contains("\tException: " + report.replace("%DATA%", QString::fromStdString(data.string())) + "\n"),
            qPrintable(text));
        // The header goes to the standard error stream, the report to the standard output.
        QVERIFY(errors.contains(QLatin1String("Tarnwick Error Log")));
        // Only the report's wording is checked here, since its full line is already matched in the
        // log.
        QVERIFY(output.contains(QLatin1String("An EXCEPTION has been generated by the system.")));
    }
};

// The test itself opens no window, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestAppProcess)
#include "tst_app_process.moc"
