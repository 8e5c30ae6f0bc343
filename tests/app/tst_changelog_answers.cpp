// What the show server's answers to Share, Download Latest Log and a load
// from View Past Logs do to the show: the product's own engine on a manual
// clock (its transport real, its saves held at a gate when a test says so), a
// private nginx behind a relay that holds each request while the "desk" sends
// OSC over real UDP, and the show folder as the engine reads it at the next
// start.

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QWindow>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AppFixture.h"
#include "CL/ChangeLog.h"
#include "CL/Editor.h"
#include "CL/Errors.h"
#include "CL/Events.h"
#include "FolderTree.h"
#include "ShowServer.h"
#include "StallingServer.h"
#include "app/AppQmlEngineSetup.h"
#include "app/Launcher.h"
#include "app/MusicalMainController.h"
#include "edit/EditController.h"
#include "edit/MarkerList.h"
#include "kit/File.h"
#include "kit/Log.h"
#include "model/EditModel.h"
#include "model/ShowManager.h"
#include "show/ChangelogManagerController.h"
#include "showcontrol/OscMessage.h"
#include "timeline/TimelineController.h"
#include "ui/BackgroundTask.h"
#include "ui/DialogController.h"
#include "vand_networking_http/Sha256.h"

using vand::qt::MusicalMainController;
using vand::test::ShowServer;
using vand::test::StallingServer;
namespace fs = std::filesystem;

namespace {

// Larger than any file the tests read.
constexpr std::uintmax_t kMaxBytes = 1u << 20;
// Long enough for any answer of a local server.
constexpr int kWaitMs = 20000;

// The modification time that tells a content apart ("S", "A", "S3", ...).
std::uint32_t TimeOf(const QString& content)
{
    std::uint32_t time = 1700000000;
    for (const QChar c : content)
        time = time * 31 + c.unicode();
    return 1700000000 + time % 100000000;
}

// The bytes of a change log of the demo show at a version with a content,
// and with that many markers in song 1.
std::string LogBytes(const QString& version, const QString& content, int markers = 0)
{
    CL::ChangeLog log;
    log.SetVersion(cmn::VANDVersion(static_cast<UInt16>(version.section('.', 0, 0).toUInt()),
                                    static_cast<UInt16>(version.section('.', 1, 1).toUInt())));
    log.SetModifiedTime(TimeOf(content));
    log.SetShowIdentifier(vand::demo::kDemoIdentifier);
    CL::SongLog* song = markers > 0 ? &log.GetOrCreateSongLog("1") : nullptr;
    for (int i = 0; i < markers; ++i) {
        const std::string n = std::to_string(i);
        song->Add(CL::Marker(1000 + static_cast<UInt32>(i % 20000), "Marker " + n, "E" + n));
    }
    return log.ToJson();
}

// A count of the calling thread's input and output ("rchar:" what it has
// read so far, "wchar:" what it has written: files, pipes and sockets), in
// bytes; nothing when the system does not say.
std::optional<std::uint64_t> ThisThreadsIo(const std::string& field)
{
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == field)
            return value;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> BytesReadByThisThread()
{
    return ThisThreadsIo("rchar:");
}

void WriteFile(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    kit::WriteFileAtomically(file, bytes);
}

// The server's change logs: "M.m=content" (its file "Demo Show-M.m.logdata"),
// "M.m=content=file name", each with that many markers; the published 1.0
// stays.
void Publish(ShowServer& server, const QStringList& logs, int markers = 0)
{
    const std::string folder = "shows/demo/logs/";
    const std::string published = kit::ReadWholeFile(server.Root() / folder / "Demo Show-1.0.logdata", kMaxBytes);
    std::string index = "[{\"major\":1,\"minor\":0,\"modified\":1700000000,\"file\":\"Demo Show-1.0.logdata\","
                        "\"sha256\":\""
                        + vand::networking::Sha256Hex(published) + "\"}";
    for (const QString& entry : logs) {
        const QString version = entry.section('=', 0, 0);
        const QString file = entry.count('=') > 1 ? entry.section('=', 2) : "Demo Show-" + version + ".logdata";
        const std::string bytes = LogBytes(version, entry.section('=', 1, 1), markers);
        server.WriteFile(folder + file.toStdString(), QByteArray::fromStdString(bytes));
        index += ",{\"major\":" + version.section('.', 0, 0).toStdString()
                 + ",\"minor\":" + version.section('.', 1, 1).toStdString() + ",\"modified\":1700000000,\"file\":\""
                 + file.toStdString() + "\",\"sha256\":\"" + vand::networking::Sha256Hex(bytes) + "\"}";
    }
    server.WriteFile(folder + "index.json", QByteArray::fromStdString(index + "]"));
}

// The server's change logs: the published 1.0 and `bytes` as "Demo
// Show-<version>.logdata".
void PublishBytes(ShowServer& server, const QString& version, const std::string& bytes)
{
    const std::string folder = "shows/demo/logs/";
    const std::string published = kit::ReadWholeFile(server.Root() / folder / "Demo Show-1.0.logdata", kMaxBytes);
    const std::string file = "Demo Show-" + version.toStdString() + ".logdata";
    server.WriteFile(folder + file, QByteArray::fromStdString(bytes));
    const std::string index =
        "[{\"major\":1,\"minor\":0,\"modified\":1700000000,\"file\":\"Demo Show-1.0.logdata\","
        "\"sha256\":\""
        + vand::networking::Sha256Hex(published) + "\"},{\"major\":" + version.section('.', 0, 0).toStdString()
        + ",\"minor\":" + version.section('.', 1, 1).toStdString() + ",\"modified\":1700000000,\"file\":\"" + file
        + "\",\"sha256\":\"" + vand::networking::Sha256Hex(bytes) + "\"}]";
    server.WriteFile(folder + "index.json", QByteArray::fromStdString(index));
}

// `text` with its first `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Every file's bytes under the folder, its sub-folders' included.
std::multiset<std::string> Contents(const fs::path& folder)
{
    std::multiset<std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            contents.insert(kit::ReadWholeFile(entry.path(), 64u << 20));
    }
    return contents;
}

// Why the reader refuses these bytes, as it says it.
std::string WhyNotRead(const std::string& bytes)
{
    try {
        (void)CL::ChangeLog::FromJson(bytes, {}, "x");
    } catch (const std::exception& e) {
        const std::string prefix = "The change log \"x\" cannot be read: ";
        const std::string text = e.what();
        return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
    }
    return {};
}

// Where the engine's saves wait before they write while it is shut, and the
// threads that wrote.
class SaveGate
{
public:
    void Shut()
    {
        std::lock_guard lock(mutex_);
        shut_ = true;
    }
    void Open()
    {
        std::lock_guard lock(mutex_);
        shut_ = false;
        changed_.notify_all();
    }
    // Writes waiting at the gate.
    int Held()
    {
        std::lock_guard lock(mutex_);
        return held_;
    }
    std::vector<std::thread::id> Writers()
    {
        std::lock_guard lock(mutex_);
        return writers_;
    }
    // The gate opened by itself: something waited for a held write, which
    // only the test's own thread could release.
    bool Forced()
    {
        std::lock_guard lock(mutex_);
        return forced_;
    }

    // On the writing thread, before the write.
    void Pass()
    {
        std::unique_lock lock(mutex_);
        ++held_;
        if (!changed_.wait_for(lock, std::chrono::seconds(60), [&] { return !shut_; })) {
            forced_ = true;
            shut_ = false;
        }
        --held_;
        writers_.push_back(std::this_thread::get_id());
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool shut_ = false;
    bool forced_ = false;
    int held_ = 0;
    std::vector<std::thread::id> writers_;
};

// The engine's save, held at the gate before it writes.
class GatedSave final : public SaveJob
{
public:
    GatedSave(std::unique_ptr<SaveJob> inner, std::shared_ptr<SaveGate> gate)
        : inner_(std::move(inner))
        , gate_(std::move(gate))
    {
        fileName = inner_->fileName;
        written = inner_->written;
    }
    void Take(const std::function<void()>& held) override { inner_->Take(held); }
    void Write() override
    {
        gate_->Pass();
        inner_->Write();
        kept = inner_->kept;
    }
    const SaveJob& Inner() const { return *inner_; }

private:
    std::unique_ptr<SaveJob> inner_;
    std::shared_ptr<SaveGate> gate_;
};

// How the engines made last were given their logs: on which threads their
// preparer ran, and each load ("prepared NAME", "read NAME", "file NAME").
struct LoadRecord
{
    std::mutex mutex;
    std::vector<std::thread::id> preparedOn;
    QStringList loads;

    void Add(const std::string& load)
    {
        std::lock_guard lock(mutex);
        loads << QString::fromStdString(load);
    }
};

// The product's engine, its saves through the gate, its loads recorded.
class GatedEngine final : public vand::Pelorin2AudioInterface
{
public:
    GatedEngine(const std::string& show, const std::string& data, const vand::player::EngineOptions& options,
                std::shared_ptr<SaveGate> gate, std::shared_ptr<LoadRecord> record)
        : vand::Pelorin2AudioInterface(show, data, nullptr, options)
        , gate_(std::move(gate))
        , record_(std::move(record))
    {
    }
    ChangelogPreparer GetChangelogPreparer() const override
    {
        ChangelogPreparer prepare = vand::Pelorin2AudioInterface::GetChangelogPreparer();
        return [prepare, record = record_](CL::ChangeLog log) {
            {
                std::lock_guard lock(record->mutex);
                record->preparedOn.push_back(std::this_thread::get_id());
            }
            return prepare(std::move(log));
        };
    }
    CL::ChangeLog SetPreparedChangelog(const std::string& name, PreparedChangelog& prepared) override
    {
        record_->Add("prepared " + name);
        return vand::Pelorin2AudioInterface::SetPreparedChangelog(name, prepared);
    }
    CL::ChangeLog SetChangelog(const std::string& name, CL::ChangeLog log) override
    {
        record_->Add("read " + name);
        return vand::Pelorin2AudioInterface::SetChangelog(name, std::move(log));
    }
    CL::ChangeLog SetChangelogFilename(const std::string& name) override
    {
        record_->Add("file " + name);
        return vand::Pelorin2AudioInterface::SetChangelogFilename(name);
    }
    std::unique_ptr<SaveJob> PrepareSave(unsigned major, unsigned minor) override
    {
        return std::make_unique<GatedSave>(vand::Pelorin2AudioInterface::PrepareSave(major, minor), gate_);
    }
    void CompleteSave(const SaveJob& job) override
    {
        vand::Pelorin2AudioInterface::CompleteSave(dynamic_cast<const GatedSave&>(job).Inner());
    }

private:
    std::shared_ptr<SaveGate> gate_;
    std::shared_ptr<LoadRecord> record_;
};

class GatedFactory final : public app_test::ClockFactory
{
public:
    std::shared_ptr<SaveGate> gate = std::make_shared<SaveGate>();
    std::shared_ptr<LoadRecord> record = std::make_shared<LoadRecord>();

protected:
    std::unique_ptr<vand::Pelorin2AudioInterface> MakeEngine(const std::string& show, const std::string& data,
                                                             const vand::player::EngineOptions& options) override
    {
        return std::make_unique<GatedEngine>(show, data, options, gate, record);
    }
};

QString DialogText(const MusicalMainController& controller, const char* property)
{
    auto* dialog = controller.GetMessageDialog();
    if (!dialog || !dialog->GetQmlObject())
        return QStringLiteral("<no dialog>");
    return dialog->GetQmlObject()->property(property).toString();
}

} // namespace

class TestChangelogAnswers : public QObject
{
    Q_OBJECT
private:
    QQmlApplicationEngine qml;
    std::unique_ptr<app_test::DataFolder> member;
    std::unique_ptr<ShowServer> server;
    std::unique_ptr<GatedFactory> factory;
    std::unique_ptr<MusicalMainController> controller;
    QUdpSocket desk;

    void StartServer()
    {
        member = std::make_unique<app_test::DataFolder>();
        server = std::make_unique<ShowServer>();
        QVERIFY2(server->Start(), qPrintable(server->Error()));
        server->Publish(member->show);
        vand::test::WriteServerJson(member->data, server->ApiBase());
    }

    // A relay to the show server, which the member's program talks to; it
    // holds what it is asked until released when `held`.
    std::unique_ptr<StallingServer> Relay(bool held)
    {
        StallingServer::Options options;
        options.mode = StallingServer::Mode::Relay;
        options.upstream = server->Port();
        options.held = held;
        auto relay = std::make_unique<StallingServer>(options);
        if (!relay->Start())
            return nullptr;
        vand::test::WriteServerJson(member->data, relay->ApiBase());
        return relay;
    }

    // The program starts (again) on the member's data folder.
    void Start()
    {
        controller.reset();
        Deliver();
        factory = std::make_unique<GatedFactory>();
        controller = std::make_unique<MusicalMainController>(&qml, factory.get());
        Deliver();
    }

    // Applies the engine's queued commands and delivers its events.
    void Deliver()
    {
        if (factory && factory->clock)
            factory->clock->Pump();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Sends a command from the desk and waits until the engine has done what
    // it asked (`done`).
    bool FromDesk(const QString& message, const std::function<bool()>& done)
    {
        // The program listens once its window has been drawn.
        if (!QTest::qWaitFor([&] { return vand::test::UdpPortIsBound(member->oscPort); }, kWaitMs))
            return false;
        desk.writeDatagram(vand::osc::BuildOscPacket(message), QHostAddress::LocalHost, member->oscPort);
        return QTest::qWaitFor(
            [&] {
                Deliver();
                return done();
            },
            kWaitMs);
    }

    bool Playing(const std::string& song)
    {
        return controller->GetPlayer()->GetIsPlaying() && controller->GetPlayer()->GetCurrentSongNumber() == song;
    }

    QString Transport() const
    {
        const auto player = controller->GetPlayer();
        if (player->GetIsPlaying())
            return QStringLiteral("playing %1").arg(QString::fromStdString(player->GetCurrentSongNumber()));
        if (player->GetIsPaused())
            return QStringLiteral("paused");
        return player->IsStopped() ? QStringLiteral("stopped") : QStringLiteral("other");
    }

    // The version the engine plays, with its content when it is one of the
    // tests' ("2.0 S").
    QString Plays() const
    {
        const CL::ChangeLog& log = controller->GetShowManager()->GetEditor()->GetChangeLog();
        QString text = QString::fromStdString(log.GetVersion().GetAsString());
        for (const char* content : {"S", "A", "B", "S1", "S2", "S3", "S4", "S5", "mine"}) {
            if (log.GetModifiedTime() == TimeOf(content))
                text += QLatin1Char(' ') + QLatin1String(content);
        }
        return text;
    }

    // The open question about unsaved changes, found as the user sees it.
    static QWindow* UnsavedChangesPrompt()
    {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->isVisible() && window->property("title").toString() == QLatin1String("Unsaved Changes"))
                return window;
        }
        return nullptr;
    }

    // Waits until the server requests and the saves have ended.
    bool Answered()
    {
        return QTest::qWaitFor(
            [&] {
                Deliver();
                const auto* manager = controller->GetChangelogManager();
                return !controller->GetServerTask()->IsRunning() && !controller->IsSaving()
                       && (!manager || !manager->IsBusy());
            },
            kWaitMs);
    }

    // Waits until `count` saves wait at the gate.
    bool HeldAtTheGate(int count)
    {
        return QTest::qWaitFor(
            [&] {
                Deliver();
                return factory->gate->Held() == count;
            },
            kWaitMs);
    }

    // A marker placed in song 1 as the edit panel places one.
    void Edit(const std::string& name)
    {
        const UInt32 tick = controller->GetPlayer()->GetSongStartTickIndex("1") + 100;
        controller->GetShowManager()->PauseAndGetEditor()->AddEvent(CL::Marker(tick, name, ""));
        controller->GetEditController()->RefreshAfterEdit({});
    }

    // The show folder's file of a version, and the server's.
    std::string Local(const std::string& version) const
    {
        return kit::ReadWholeFile(member->show / ("Demo Show-" + version + ".logdata"), kMaxBytes);
    }
    fs::path OnServer(const std::string& version) const
    {
        return server->Root() / "shows" / "demo" / "logs" / ("Demo Show-" + version + ".logdata");
    }

    // The live log holds a marker of that name.
    bool LiveLogHolds(const std::string& name) const
    {
        return controller->GetShowManager()->GetEditor()->GetChangeLog().ToJson().find(name) != std::string::npos;
    }

    // Every save went through the gate on a thread other than this one, the
    // GUI thread, without being forced.
    void WrittenOffThisThread(std::size_t saves)
    {
        const std::vector<std::thread::id> writers = factory->gate->Writers();
        QCOMPARE(writers.size(), saves);
        for (const std::thread::id writer : writers)
            QVERIFY(writer != std::this_thread::get_id());
        QVERIFY2(!factory->gate->Forced(), "the GUI thread waited for a held write");
    }

    // Loads the server row of `version` in View Past Logs; false when the
    // list has none.
    [[nodiscard]] bool SelectServerRow(const QString& version)
    {
        const int row = RowOf(*controller->GetChangelogManager()->GetServerModel(), version);
        if (row < 0)
            return false;
        controller->ChangelogServerSelected_(row);
        return true;
    }

    // Loads the local row of `version` in View Past Logs; false when the list
    // has none.
    [[nodiscard]] bool SelectLocalRow(const QString& version)
    {
        const int row = RowOf(*controller->GetChangelogManager()->GetLocalModel(), version);
        if (row < 0)
            return false;
        controller->ChangelogLocalSelected_(row);
        return true;
    }

    // The last row of `version` in a View Past Logs list; -1 when none.
    template <typename Model>
    static int RowOf(const Model& model, const QString& version)
    {
        int row = -1;
        for (int i = 0; i < model.rowCount(); ++i) {
            if (model.GetVersionString(i) == version)
                row = i;
        }
        return row;
    }

    // Opens View Past Logs and loads the server row of `version`.
    void LoadFromServerList(const QString& version)
    {
        controller->ShowChangelogManager_();
        QVERIFY(controller->GetChangelogManager());
        QVERIFY(Answered());
        QVERIFY(SelectServerRow(version));
    }

private slots:
    void initTestCase() { vand::qt::PrepareAppQmlEngine(qml); }

    void cleanup()
    {
        controller.reset();
        Deliver();
        factory.reset();
        server.reset();
        member.reset();
    }

    void unsavedEditsAreAskedAbout_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("answer"); // the prompt's button, or "escape"
        QTest::addColumn<bool>("saved");     // the edits are in a new local version
        QTest::addColumn<QString>("plays");  // afterwards
        QTest::addColumn<bool>("unsaved");   // edits still unsaved afterwards
        const std::pair<const char*, const char*> commands[] = {
            {"latest log", "2.0 S"}, {"server load", "2.0 S"}, {"local load", "0.9 A"}};
        for (const auto& [command, fetched] : commands) {
            const QString name = command;
            QTest::newRow(qPrintable(name + ", Save and Load")) << name << "okButton" << true << fetched << false;
            QTest::newRow(qPrintable(name + ", Load Without Saving"))
                << name << "cancelButton" << false << fetched << false;
            QTest::newRow(qPrintable(name + ", Cancel")) << name << "negateButton" << false << "1.0" << true;
            QTest::newRow(qPrintable(name + ", Escape")) << name << "escape" << false << "1.0" << true;
        }
    }

    // Unsaved edits are asked about before another version replaces them
    // and before any request starts; Cancel (or Escape) keeps them and asks
    // nothing (guards against a marker placed and lost without a word).
    void unsavedEditsAreAskedAbout()
    {
        QFETCH(QString, command);
        QFETCH(QString, answer);
        QFETCH(bool, saved);
        QFETCH(QString, plays);
        QFETCH(bool, unsaved);
        StartServer();
        Publish(*server, {"2.0=S"});
        WriteFile(member->show / "Demo Show-0.9.logdata", LogBytes("0.9", "A"));
        const std::unique_ptr<StallingServer> relayed = Relay(false);
        QVERIFY(relayed);
        StallingServer& relay = *relayed;
        Start();
        int row = -1;
        if (command != QLatin1String("latest log")) {
            controller->ShowChangelogManager_();
            QVERIFY(Answered());
            auto* manager = controller->GetChangelogManager();
            auto* model = command == QLatin1String("local load") ? manager->GetLocalModel() : manager->GetServerModel();
            for (int i = 0; i < model->rowCount(); ++i) {
                if (model->GetVersionString(i) == (command == QLatin1String("local load") ? "0.9" : "2.0"))
                    row = i;
            }
            QVERIFY(row >= 0);
        }
        // A marker placed and not saved.
        const std::string song = controller->GetPlayer()->GetCurrentSongNumber();
        const UInt32 tick = controller->GetPlayer()->GetSongStartTickIndex(song) + 100;
        controller->GetShowManager()->PauseAndGetEditor()->AddEvent(CL::Marker(tick, "Unsaved marker", ""));
        controller->GetEditController()->RefreshAfterEdit({});
        QVERIFY(controller->HasUnsavedEdits());
        const int connections = relay.Connections();

        if (command == QLatin1String("latest log"))
            controller->GetLatestLogClicked_();
        else if (command == QLatin1String("server load"))
            controller->ChangelogServerSelected_(row);
        else
            controller->ChangelogLocalSelected_(row);
        QWindow* prompt = UnsavedChangesPrompt();
        QVERIFY(prompt);
        QCOMPARE(prompt->property("text").toString(),
                 QStringLiteral("You have unsaved changes.  If you load another version now, they will be lost "
                                "forever."));
        QCOMPARE(prompt->property("acceptButtonText").toString(), QStringLiteral("Save and Load"));
        QCOMPARE(prompt->property("cancelButtonText").toString(), QStringLiteral("Load Without Saving"));
        QCOMPARE(prompt->property("negateButtonText").toString(), QStringLiteral("Cancel"));
        // Nothing is asked of the server, and nothing changes, before the answer.
        Deliver();
        QCOMPARE(relay.Connections(), connections);
        QCOMPARE(Plays(), QStringLiteral("1.0"));

        if (answer == QLatin1String("escape"))
            QTest::keyClick(prompt, Qt::Key_Escape);
        else
            QVERIFY(QMetaObject::invokeMethod(prompt->findChild<QObject*>(answer), "clicked"));
        QVERIFY(Answered());
        QCOMPARE(Plays(), plays);
        QCOMPARE(controller->HasUnsavedEdits(), unsaved);
        QCOMPARE(UnsavedChangesPrompt(), nullptr);
        if (command != QLatin1String("local load"))
            QCOMPARE(relay.Connections() > connections, plays != QLatin1String("1.0"));
        const fs::path savedFile = member->show / "Demo Show-1.1.logdata";
        QCOMPARE(fs::exists(savedFile), saved);
        if (saved) {
            QVERIFY(QString::fromStdString(kit::ReadWholeFile(savedFile, kMaxBytes)).contains("Unsaved marker"));
        }
        if (unsaved) {
            // The marker is still there to be saved.
            bool found = false;
            for (const auto& [id, event] : controller->GetShowManager()->GetEditor()->GetEventsByEventId())
                found = found || event->value() == "Unsaved marker";
            QVERIFY(found);
        }
    }

    void saveBeingWrittenIsNotAskedAbout_data()
    {
        QTest::addColumn<QString>("command");  // "close" the main window, or "local load" of version 0.9
        QTest::addColumn<bool>("editedSince"); // an edit came after the save took its copy
        QTest::newRow("close") << "close" << false;
        QTest::newRow("close, an edit since the save's copy") << "close" << true;
        QTest::newRow("local load") << "local load" << false;
        QTest::newRow("local load, an edit since the save's copy") << "local load" << true;
    }

    // While a save is written, only edits made since it took its copy are
    // unsaved: without one, closing ends the program once the save is
    // written and a load follows it, neither asking; with one, both ask
    // (guards against "You have unsaved changes" while every edit was being
    // saved).
    void saveBeingWrittenIsNotAskedAbout()
    {
        QFETCH(QString, command);
        QFETCH(bool, editedSince);
        member = std::make_unique<app_test::DataFolder>();
        WriteFile(member->show / "Demo Show-0.9.logdata", LogBytes("0.9", "A"));
        std::unique_ptr<vand::qt::Launcher> launcher;
        std::shared_ptr<SaveGate> gate;
        if (command == QLatin1String("close")) {
            auto owned = std::make_unique<GatedFactory>();
            gate = owned->gate;
            launcher = std::make_unique<vand::qt::Launcher>(&qml, std::move(owned));
        } else {
            Start();
            gate = factory->gate;
        }
        // A write held at the gate goes on whatever the test found.
        struct OpenAtEnd
        {
            std::shared_ptr<SaveGate> gate;
            ~OpenAtEnd() { gate->Open(); }
        } openAtEnd{gate};
        MusicalMainController* main = launcher ? launcher->GetMainController() : controller.get();
        QVERIFY(main);
        const auto edit = [&](const std::string& name) {
            const UInt32 tick = main->GetPlayer()->GetSongStartTickIndex("1") + 100;
            main->GetShowManager()->PauseAndGetEditor()->AddEvent(CL::Marker(tick, name, ""));
            main->GetEditController()->RefreshAfterEdit({});
        };
        int row = -1;
        if (command == QLatin1String("local load")) {
            main->ShowChangelogManager_();
            QVERIFY(Answered());
            auto* model = main->GetChangelogManager()->GetLocalModel();
            for (int i = 0; i < model->rowCount(); ++i) {
                if (model->GetVersionString(i) == QLatin1String("0.9"))
                    row = i;
            }
            QVERIFY(row >= 0);
        }
        edit("Saved marker");
        gate->Shut();
        main->onSaveButton();
        QVERIFY(QTest::qWaitFor(
            [&] {
                QCoreApplication::sendPostedEvents();
                return gate->Held() == 1;
            },
            kWaitMs));
        if (editedSince)
            edit("Marker since the copy");
        QVERIFY(main->HasUnsavedEdits());

        if (command == QLatin1String("close"))
            qobject_cast<QWindow*>(main->GetQmlObject())->close();
        else
            main->ChangelogLocalSelected_(row);
        QWindow* prompt = UnsavedChangesPrompt();
        QCOMPARE(prompt != nullptr, editedSince);
        if (prompt) {
            QCOMPARE(prompt->property("text").toString(),
                     command == QLatin1String("close")
                         ? QStringLiteral("You have unsaved changes.  If you quit now, they will be lost forever.")
                         : QStringLiteral("You have unsaved changes.  If you load another version now, they will be "
                                          "lost forever."));
            QVERIFY(QMetaObject::invokeMethod(prompt->findChild<QObject*>("negateButton"), "clicked"));
        }

        if (command == QLatin1String("close")) {
            // Ends with the save, unless an edit came since its copy: then
            // the loop is left here once the save has ended.
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (!main->IsSaving())
                    QCoreApplication::exit(app_test::kNoExit);
            });
            if (editedSince)
                poll.start(10);
            QTimer::singleShot(kWaitMs, [] { QCoreApplication::exit(app_test::kNoExit); });
            QTimer::singleShot(0, [&] { gate->Open(); });
            QCOMPARE(QCoreApplication::exec(), editedSince ? app_test::kNoExit : 0);
            QVERIFY(!main->IsSaving());
            QCOMPARE(main->HasUnsavedEdits(), editedSince);
            QCOMPARE(UnsavedChangesPrompt(), nullptr);
            launcher.reset();
            Deliver();
            return;
        }
        gate->Open();
        QVERIFY(Answered());
        QCOMPARE(UnsavedChangesPrompt(), nullptr);
        QVERIFY(QString::fromStdString(Local("1.1")).contains("Saved marker"));
        QCOMPARE(Plays(), editedSince ? QStringLiteral("1.1") : QStringLiteral("0.9 A"));
        QCOMPARE(main->HasUnsavedEdits(), editedSince);
    }

    void answerKeepsWhatTheDeskDid_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("transport"); // after the answer
        QTest::addColumn<QString>("now");       // the version playing after the answer
        QTest::addColumn<QString>("stopped");   // after the next stop
        QTest::addColumn<QString>("restart");   // after a restart
        const QString stopped = "stopped throughout";
        const QString before = "playing since before the click";
        const QString paused = "paused since before the click";
        const QString started = "started by the desk during the wait";
        const QString changed = "song changed by the desk during the wait";
        const QString startedStopped = "started and stopped by the desk during the wait";
        // What is saved or fetched is what plays after the stop and at the
        // next start, whatever happened during the wait.
        QTest::newRow("share, stopped throughout") << "share" << stopped << "stopped"
                                                   << "3.0"
                                                   << "3.0"
                                                   << "3.0";
        // Guards against the share pausing the song that plays.
        QTest::newRow("share, playing since before the click") << "share" << before << "playing 1"
                                                               << "3.0"
                                                               << "3.0"
                                                               << "3.0";
        QTest::newRow("share, paused since before the click") << "share" << paused << "paused"
                                                              << "3.0"
                                                              << "3.0"
                                                              << "3.0";
        QTest::newRow("share, started by the desk") << "share" << started << "playing 1"
                                                    << "3.0"
                                                    << "3.0"
                                                    << "3.0";
        QTest::newRow("share, song changed by the desk") << "share" << changed << "playing 2"
                                                         << "3.0"
                                                         << "3.0"
                                                         << "3.0";
        QTest::newRow("share, started and stopped by the desk") << "share" << startedStopped << "stopped"
                                                                << "3.0"
                                                                << "3.0"
                                                                << "3.0";
        for (const char* command : {"latest log", "server load"}) {
            const QString name = command;
            QTest::newRow(qPrintable(name + ", stopped throughout")) << name << stopped << "stopped"
                                                                     << "2.0 S"
                                                                     << "2.0 S"
                                                                     << "2.0 S";
            // Guards against a late answer stopping the song that was
            // playing at the click.
            QTest::newRow(qPrintable(name + ", playing since before the click")) << name << before << "playing 1"
                                                                                 << "1.0"
                                                                                 << "2.0 S"
                                                                                 << "2.0 S";
            QTest::newRow(qPrintable(name + ", paused since before the click")) << name << paused << "paused"
                                                                                << "1.0"
                                                                                << "2.0 S"
                                                                                << "2.0 S";
            QTest::newRow(qPrintable(name + ", started by the desk")) << name << started << "playing 1"
                                                                      << "1.0"
                                                                      << "2.0 S"
                                                                      << "2.0 S";
            QTest::newRow(qPrintable(name + ", song changed by the desk")) << name << changed << "playing 2"
                                                                           << "1.0"
                                                                           << "2.0 S"
                                                                           << "2.0 S";
            // Guards against a version that waits for a stop that has
            // already come: at rest where a load puts it, it loads now.
            QTest::newRow(qPrintable(name + ", started and stopped by the desk")) << name << startedStopped << "stopped"
                                                                                  << "2.0 S"
                                                                                  << "2.0 S"
                                                                                  << "2.0 S";
        }
    }

    // The answer acts on the transport it finds: when a song is under way
    // (playing or paused) as it lands, or the desk started or changed a song
    // while the server was asked, nothing is paused, stopped or reloaded, and
    // a fetched version is loaded when the transport next stops (guards
    // against an answer that stops the music). Otherwise it does what the
    // command does at once.
    void answerKeepsWhatTheDeskDid()
    {
        QFETCH(QString, command);
        QFETCH(QString, situation);
        QFETCH(QString, transport);
        QFETCH(QString, now);
        QFETCH(QString, stopped);
        QFETCH(QString, restart);
        StartServer();
        Publish(*server, {"2.0=S"});
        const std::unique_ptr<StallingServer> relayed = Relay(false);
        QVERIFY(relayed);
        StallingServer& relay = *relayed;
        Start();
        QCOMPARE(Plays(), QStringLiteral("1.0"));
        if (command == QLatin1String("server load")) {
            controller->ShowChangelogManager_();
            QVERIFY(Answered());
            QCOMPARE(controller->GetChangelogManager()->GetServerModel()->GetVersionString(1), QStringLiteral("2.0"));
        }
        relay.Hold();
        if (situation.startsWith("playing since") || situation.startsWith("song changed")
            || situation.startsWith("paused"))
            QVERIFY(FromDesk("/vand/play", [&] { return Playing("1"); }));
        if (situation.startsWith("paused"))
            QVERIFY(FromDesk("/vand/pause", [&] { return controller->GetPlayer()->GetIsPaused(); }));

        const int connections = relay.Connections();
        if (command == QLatin1String("share"))
            controller->onSaveAndUploadButton();
        else if (command == QLatin1String("latest log"))
            controller->GetLatestLogClicked_();
        else
            controller->ChangelogServerSelected_(1);
        QTRY_VERIFY_WITH_TIMEOUT(relay.Connections() > connections, kWaitMs);
        if (situation.startsWith("started"))
            QVERIFY(FromDesk("/vand/play", [&] { return Playing("1"); }));
        else if (situation.startsWith("song changed"))
            QVERIFY(FromDesk("/vand/song/2/play", [&] { return Playing("2"); }));
        if (situation.startsWith("started and stopped"))
            QVERIFY(FromDesk("/vand/stop", [&] { return controller->GetPlayer()->IsAtRest(); }));
        relay.Release();
        QVERIFY(Answered());
        QCOMPARE(Transport(), transport);
        QCOMPARE(Plays(), now);
        // A version waits for the stop only while it has not been loaded.
        QCOMPARE(controller->GetPendingLoad().empty(), now == stopped);
        if (command == QLatin1String("share"))
            QCOMPARE(DialogText(*controller, "title"), QStringLiteral("Share Complete"));
        else if (now != stopped)
            QCOMPARE(DialogText(*controller, "text"),
                     QStringLiteral("Log version 2.0 has been downloaded; it takes effect when the song is stopped."));

        QVERIFY(FromDesk("/vand/stop", [&] { return controller->GetPlayer()->IsStopped(); }));
        Deliver();
        QCOMPARE(Plays(), stopped);
        // Guards against the announcement of the wait staying up unchanged
        // once the version has loaded at the stop.
        if (command == QLatin1String("latest log") && now != stopped)
            QCOMPARE(DialogText(*controller, "text"), QStringLiteral("Log version 2.0 has been downloaded."));
        else if (command == QLatin1String("server load") && now != stopped)
            QVERIFY(!controller->GetMessageDialog()->GetQmlObject()->property("visible").toBool());

        Start();
        QCOMPARE(Plays(), restart);
    }

    // An edit made while a fetched version waits for the stop is not thrown
    // away by it: the version is not loaded, and the message says so.
    void waitingVersionKeepsLaterEdits()
    {
        StartServer();
        Publish(*server, {"2.0=S"});
        const std::unique_ptr<StallingServer> relayed = Relay(true);
        QVERIFY(relayed);
        StallingServer& relay = *relayed;
        Start();
        controller->GetLatestLogClicked_();
        QTRY_VERIFY_WITH_TIMEOUT(relay.Connections() > 0, kWaitMs);
        QVERIFY(FromDesk("/vand/play", [&] { return Playing("1"); }));
        relay.Release();
        QVERIFY(Answered());
        QCOMPARE(DialogText(*controller, "text"),
                 QStringLiteral("Log version 2.0 has been downloaded; it takes effect when the song is stopped."));
        QCOMPARE(Plays(), QStringLiteral("1.0"));

        const UInt32 tick = controller->GetPlayer()->GetSongStartTickIndex("1") + 100;
        controller->GetShowManager()->PauseAndGetEditor()->AddEvent(CL::Marker(tick, "Later marker", ""));
        controller->GetEditController()->RefreshAfterEdit({});
        QVERIFY(FromDesk("/vand/stop", [&] { return controller->GetPlayer()->IsStopped(); }));
        Deliver();
        QCOMPARE(Plays(), QStringLiteral("1.0"));
        QVERIFY(controller->HasUnsavedEdits());
        // Guards against advice to save that does not say the save outranks
        // the downloaded version.
        QCOMPARE(DialogText(*controller, "text"),
                 QStringLiteral("Log version 2.0 was not loaded, so that your unsaved changes are not lost: version "
                                "1.0 still plays. If you save them, they become version 2.1 and play instead of 2.0; "
                                "to play 2.0, load it from View Past Logs without saving them."));
        QCOMPARE(QString::fromStdString(controller->GetPendingLoad()), QString());
        controller->onSaveButton();
        QTRY_VERIFY_WITH_TIMEOUT(!controller->IsSaving(), kWaitMs);
        QCOMPARE(Plays(), QStringLiteral("2.1"));
    }

    void savingWhileAVersionWaits_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plays"); // at once, after the stop and after a restart
        const QString outranks = " Version %1 now plays instead of version 2.0 from the show server, which was "
                                 "waiting for the song to stop: it holds your changes, not the edits of 2.0.";
        QTest::newRow("save") << "save"
                              << "Save Complete"
                              << "These changes are only saved locally and are NOT distributed to your cast. We "
                                 "always recommend sharing changes when possible."
                                     + outranks.arg("2.1")
                              << "2.1";
        QTest::newRow("share") << "share"
                               << "Share Complete"
                               << "Your edits are now available in Dravel and Pelorin." + outranks.arg("3.0") << "3.0";
        QTest::newRow("share without the server's list")
            << "share, no server"
            << "Server Error on Save"
            << "Failed to get current log on server. Check internet connectivity? Your edits were saved locally as "
               "version 2.1."
                   + outranks.arg("2.1")
            << "2.1";
    }

    // A save or a share while a downloaded version waits for the stop is
    // numbered above it and plays in its place; the message says so, the
    // transport stays as it was, and what plays stays so at the stop and at
    // the next start (guards against the server's version being outranked
    // without a word).
    void savingWhileAVersionWaits()
    {
        QFETCH(QString, action);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, plays);
        StartServer();
        Publish(*server, {"2.0=S"});
        const std::unique_ptr<StallingServer> relayed = Relay(true);
        QVERIFY(relayed);
        StallingServer& relay = *relayed;
        Start();
        controller->GetLatestLogClicked_();
        QTRY_VERIFY_WITH_TIMEOUT(relay.Connections() > 0, kWaitMs);
        QVERIFY(FromDesk("/vand/play", [&] { return Playing("1"); }));
        relay.Release();
        QVERIFY(Answered());
        QCOMPARE(QString::fromStdString(controller->GetPendingLoad()), QStringLiteral("Demo Show-2.0.logdata"));

        const UInt32 tick = controller->GetPlayer()->GetSongStartTickIndex("1") + 100;
        controller->GetShowManager()->GetEditor()->AddEvent(CL::Marker(tick, "Marker while 2.0 waits", ""));
        controller->GetEditController()->RefreshAfterEdit({});
        // An edit pauses the song.
        QVERIFY(QTest::qWaitFor(
            [&] {
                Deliver();
                return controller->GetPlayer()->GetIsPaused();
            },
            kWaitMs));
        const QString transport = Transport();
        if (action.endsWith("no server"))
            vand::test::WriteServerJson(member->data, "http://127.0.0.1:1/");
        if (action == QLatin1String("save")) {
            controller->onSaveButton();
            QTRY_VERIFY_WITH_TIMEOUT(!controller->IsSaving(), kWaitMs);
        } else
            controller->onSaveAndUploadButton();
        QVERIFY(Answered());
        QCOMPARE(DialogText(*controller, "title"), title);
        QCOMPARE(DialogText(*controller, "text"), text);
        QCOMPARE(Transport(), transport);
        QCOMPARE(Plays(), plays);
        QCOMPARE(QString::fromStdString(controller->GetPendingLoad()), QString());

        QVERIFY(FromDesk("/vand/stop", [&] { return controller->GetPlayer()->IsStopped(); }));
        Deliver();
        QCOMPARE(Plays(), plays);
        Start();
        QCOMPARE(Plays(), plays);
        QVERIFY(kit::ReadWholeFile(member->show / ("Demo Show-" + plays.toStdString() + ".logdata"), kMaxBytes)
                    .find("Marker while 2.0 waits")
                != std::string::npos);
    }

    void fetchedVersionPlaysAndNothingIsLost_data()
    {
        QTest::addColumn<QStringList>("local");  // file name=content, beside the published 1.0
        QTest::addColumn<QStringList>("server"); // see Publish
        QTest::addColumn<QStringList>("steps");  // "latest", "past M.m", "publish M.m=content"
        QTest::addColumn<QString>("title");      // of the last dialog
        QTest::addColumn<QString>("text");       // of the last dialog
        QTest::addColumn<QString>("plays");      // after the last step
        QTest::addColumn<QString>("restart");    // after a restart
        const QString downloaded = "Log version 2.0 has been downloaded. ";
        QTest::newRow("a different local 2.0")
            << QStringList{"Demo Show-2.0.logdata=A"} << QStringList{"2.0=S"} << QStringList{"latest"}
            << "Download successful"
            << downloaded
                   + "The local \"Demo Show-2.0.logdata\" is kept in the show folder as "
                     "\"kept/Demo Show-2.0.logdata\"."
            << "2.0 S"
            << "2.0 S";
        // Guards against the user's newer edits leaving the folder: the
        // newest local version is selected, now and at the next start.
        QTest::newRow("2.0 and 2.1 local") << QStringList{"Demo Show-2.0.logdata=A", "Demo Show-2.1.logdata=B"}
                                           << QStringList{"2.0=S"} << QStringList{"latest"} << "Download successful"
                                           << downloaded
                                                  + "The newer version 2.1 on this computer plays. The local \"Demo "
                                                    "Show-2.0.logdata\" is kept in the show folder as \"kept/Demo "
                                                    "Show-2.0.logdata\"."
                                           << "2.1 B"
                                           << "2.1 B";
        // Guards against a message read as "2.0 now plays" while the newer
        // local version plays.
        QTest::newRow("a newer local version") << QStringList{"Demo Show-1.1.logdata=A", "Demo Show-3.1.logdata=mine"}
                                               << QStringList{"2.0=S"} << QStringList{"latest"} << "Download successful"
                                               << downloaded + "The newer version 3.1 on this computer plays."
                                               << "3.1 mine"
                                               << "3.1 mine";
        // The version chosen in View Past Logs plays; a start loads the
        // newest.
        QTest::newRow("a newer local version, 2.0 chosen in View Past Logs")
            << QStringList{"Demo Show-3.1.logdata=mine"} << QStringList{"2.0=S"} << QStringList{"past 2.0"}
            << "<no dialog>"
            << "<no dialog>"
            << "2.0 S"
            << "3.1 mine";
        // Guards against an earlier download playing under a newer version,
        // and against a message that calls the earlier download the user's
        // own.
        QTest::newRow("repeated downloads of a changing server file")
            << QStringList() << QStringList{"2.0=S1"}
            << QStringList{"latest",         "publish 2.0=S2", "latest",         "publish 2.0=S3", "latest",
                           "publish 2.0=S4", "latest",         "publish 2.0=S5", "latest"}
            << "Download successful"
            << downloaded
                   + "The local \"Demo Show-2.0.logdata\" is kept in the show folder as "
                     "\"kept/Demo Show-2.0 (4).logdata\"."
            << "2.0 S5"
            << "2.0 S5";
        // Guards against deleting the user's backup of that version unread.
        QTest::newRow("a backup of the same version")
            << QStringList{"Backup-3.0.logdata=A"} << QStringList{"3.0=S"} << QStringList{"past 3.0"}
            << "Event Log Manager"
            << "The local \"Backup-3.0.logdata\" is kept in the show folder as \"kept/Backup-3.0.logdata\"."
            << "3.0 S"
            << "3.0 S";
        // Guards against 3.0 taking the place of the local 1.0.
        QTest::newRow("a hostile index entry")
            << QStringList() << QStringList{"3.0=S=Demo Show-1.0.logdata"} << QStringList{"latest"} << "Download Error"
            << "Log failed to download. Get Latest Log Version Failed. The change-log index's entry 2 names an "
               "unsafe file: \"Demo Show-1.0.logdata\" is not the file of version 3.0."
            << "1.0"
            << "1.0";
    }

    // After Download Latest Log the newest local version plays (the fetched
    // one unless a newer one was there), after a load from View Past Logs
    // the version chosen, and every byte the show folder held before each
    // step is still in it.
    void fetchedVersionPlaysAndNothingIsLost()
    {
        QFETCH(QStringList, local);
        QFETCH(QStringList, server);
        QFETCH(QStringList, steps);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, plays);
        QFETCH(QString, restart);
        StartServer();
        Publish(*this->server, server);
        for (const QString& entry : local) {
            const QString name = entry.section('=', 0, 0);
            const QString version = name.section('-', -1).section('.', 0, 1);
            WriteFile(member->show / name.toStdString(), LogBytes(version, entry.section('=', 1)));
        }
        const std::string published = kit::ReadWholeFile(member->show / "Demo Show-1.0.logdata", kMaxBytes);
        Start();

        // The server's newest version as Plays names it.
        const auto named = [](const QString& entry) {
            return entry.section('=', 0, 0) + " " + entry.section('=', 1, 1);
        };
        QString newest = named(server.back());
        for (const QString& step : steps) {
            const bool last = &step == &steps.back();
            const std::multiset<std::string> before = Contents(member->show);
            if (step.startsWith("publish ")) {
                Publish(*this->server, {step.section(' ', 1)});
                newest = named(step.section(' ', 1));
                continue;
            }
            if (step == QLatin1String("latest"))
                controller->GetLatestLogClicked_();
            else
                LoadFromServerList(step.section(' ', 1));
            QVERIFY(Answered());
            const std::multiset<std::string> after = Contents(member->show);
            for (const std::string& bytes : before)
                QVERIFY2(after.count(bytes) > 0, "a file's content has gone from the show folder");
            if (!last)
                QCOMPARE(Plays(), newest);
        }
        QCOMPARE(DialogText(*controller, "title"), title);
        QCOMPARE(DialogText(*controller, "text"), text);
        QCOMPARE(Plays(), plays);
        // The local 1.0 is where it was, and so is every local file of
        // another version.
        QCOMPARE(kit::ReadWholeFile(member->show / "Demo Show-1.0.logdata", kMaxBytes), published);
        for (const QString& entry : local) {
            const QString name = entry.section('=', 0, 0);
            const QString version = name.section('-', -1).section('.', 0, 1);
            if (!server.join(' ').contains(version + "="))
                QVERIFY2(fs::exists(member->show / name.toStdString()), qPrintable(name));
        }

        Start();
        QCOMPARE(Plays(), restart);
    }

    void whatPlaysDoesNotWait_data()
    {
        QTest::addColumn<QStringList>("local");  // file name=content, beside the published 1.0
        QTest::addColumn<QString>("step");       // "latest" or "past M.m"
        QTest::addColumn<QString>("downloaded"); // the message of the answer
        QTest::addColumn<QString>("plays");      // throughout
        QTest::addColumn<QString>("saveNote");   // what Save adds to its message
        const QString saveText = "These changes are only saved locally and are NOT distributed to your cast. We "
                                 "always recommend sharing changes when possible.";
        QTest::newRow("the newer local version that plays")
            << QStringList{"Demo Show-3.1.logdata=mine"} << "latest"
            << "Log version 2.0 has been downloaded. The newer version 3.1 on this computer plays."
            << "3.1 mine" << saveText;
        QTest::newRow("the server's version that plays, fetched again")
            << QStringList{"Demo Show-2.0.logdata=S"} << "latest"
            << "Log version 2.0 has been downloaded."
            << "2.0 S" << saveText;
        QTest::newRow("the server's version that plays, loaded from View Past Logs")
            << QStringList{"Demo Show-2.0.logdata=S"} << "past 2.0"
            << "<no dialog>"
            << "2.0 S" << saveText;
        QTest::newRow("an older version plays, the newer local one waits")
            << QStringList{"Demo Show-3.1.logdata=mine", "load 1.0"} << "latest"
            << "Log version 2.0 has been downloaded. The newer version 3.1 on this computer is loaded when the song "
               "is stopped."
            << "1.0"
            << saveText
                   + " Version 3.2 now plays instead of version 3.1 on this computer, which was waiting for the song "
                     "to stop: it holds your changes, not the edits of 3.1.";
    }

    // An answer that would load the very log that plays leaves nothing
    // waiting for the stop and says no wait; a local version that does wait
    // is not called the server's (guards against messages that announce a
    // wait, or a version from the show server, that are not there).
    void whatPlaysDoesNotWait()
    {
        QFETCH(QStringList, local);
        QFETCH(QString, step);
        QFETCH(QString, downloaded);
        QFETCH(QString, plays);
        QFETCH(QString, saveNote);
        StartServer();
        Publish(*server, {"2.0=S"});
        QString load;
        for (const QString& entry : local) {
            if (entry.startsWith("load ")) {
                load = entry.section(' ', 1);
                continue;
            }
            const QString name = entry.section('=', 0, 0);
            const QString version = name.section('-', -1).section('.', 0, 1);
            WriteFile(member->show / name.toStdString(), LogBytes(version, entry.section('=', 1)));
        }
        Start();
        if (!load.isEmpty())
            controller->GetShowManager()->SetChangelogFilename("Demo Show-" + load.toStdString() + ".logdata");
        if (step.startsWith("past ")) {
            controller->ShowChangelogManager_();
            QVERIFY(Answered());
        }
        QCOMPARE(Plays(), plays);
        QVERIFY(FromDesk("/vand/play", [&] { return Playing("1"); }));
        if (step == QLatin1String("latest"))
            controller->GetLatestLogClicked_();
        else
            QVERIFY(SelectServerRow(step.section(' ', 1)));
        QVERIFY(Answered());
        QCOMPARE(DialogText(*controller, "text"), downloaded);
        QCOMPARE(Transport(), QStringLiteral("playing 1"));
        QCOMPARE(Plays(), plays);
        const bool waits = downloaded.endsWith("stopped.");
        QCOMPARE(controller->GetPendingLoad().empty(), !waits);

        const UInt32 tick = controller->GetPlayer()->GetSongStartTickIndex("1") + 100;
        controller->GetShowManager()->GetEditor()->AddEvent(CL::Marker(tick, "Marker while playing", ""));
        controller->GetEditController()->RefreshAfterEdit({});
        controller->onSaveButton();
        QTRY_VERIFY_WITH_TIMEOUT(!controller->IsSaving(), kWaitMs);
        QCOMPARE(DialogText(*controller, "title"), QStringLiteral("Save Complete"));
        QCOMPARE(DialogText(*controller, "text"), saveNote);
        const QString saved = Plays();
        QVERIFY(FromDesk("/vand/stop", [&] { return controller->GetPlayer()->IsStopped(); }));
        Deliver();
        // Nothing was waiting: the stop loads nothing and says nothing.
        QCOMPARE(DialogText(*controller, "title"), QStringLiteral("Save Complete"));
        QCOMPARE(Plays(), saved);
    }

    // The fetched log, and each newer local log that the choice of the
    // playing log reads, are read on the worker, not on the GUI thread; a
    // newer log that does not read is passed over with one warning that says
    // it once (guards against a stall of the window and the desk while a
    // large log is read, and against a warning that repeats its first
    // clause).
    void fetchedLogIsReadOnTheWorker()
    {
        StartServer();
        Publish(*server, {"2.0=S"});
        WriteFile(member->show / "Demo Show-3.0.logdata", "{\"format\": ");
        Start();
        struct Line
        {
            std::string text;
            bool onGuiThread = false;
        };
        std::vector<Line> warnings;
        std::mutex linesMutex;
        QThread* gui = QThread::currentThread();
        kit::SetLogSink([&](kit::LogLevel level, std::string_view, std::string_view text) {
            if (level != kit::LogLevel::Warning || text.find("Demo Show-3.0.logdata") == std::string_view::npos)
                return;
            std::lock_guard lock(linesMutex);
            warnings.push_back({std::string(text), QThread::currentThread() == gui});
        });
        controller->GetLatestLogClicked_();
        const bool answered = Answered();
        kit::SetLogSink({});
        QVERIFY(answered);
        QCOMPARE(DialogText(*controller, "text"), QStringLiteral("Log version 2.0 has been downloaded."));
        QCOMPARE(Plays(), QStringLiteral("2.0 S"));
        QCOMPARE(warnings.size(), std::size_t(1));
        QVERIFY2(!warnings.front().onGuiThread, "the newer local log was read on the GUI thread");
        QCOMPARE(QString::fromStdString(warnings.front().text),
                 QStringLiteral("The change log \"Demo Show-3.0.logdata\" cannot be read: %1")
                     .arg(QString::fromStdString(WhyNotRead("{\"format\": "))));
    }

    void chosenLogIsReadOnTheWorker_data()
    {
        QTest::addColumn<QString>("large"); // "server 2.0" or "local 3.0": the large log, with its markers
        QTest::addColumn<QString>("step");  // "latest" or "past 2.0"
        QTest::addColumn<bool>("playing");  // a song plays at the answer; the desk stops it after
        QTest::addColumn<QString>("plays"); // afterwards
        QTest::newRow("fetched version, loaded at once") << "server 2.0"
                                                         << "latest" << false << "2.0 S";
        QTest::newRow("fetched version, loaded at the stop") << "server 2.0"
                                                             << "latest" << true << "2.0 S";
        QTest::newRow("newer local version, loaded at once") << "local 3.0"
                                                             << "latest" << false << "3.0 A";
        QTest::newRow("newer local version, loaded at the stop") << "local 3.0"
                                                                 << "latest" << true << "3.0 A";
        QTest::newRow("View Past Logs version, loaded at once") << "server 2.0"
                                                                << "past 2.0" << false << "2.0 S";
        QTest::newRow("View Past Logs version, loaded at the stop") << "server 2.0"
                                                                    << "past 2.0" << true << "2.0 S";
    }

    // The log that an answer loads, fetched or local, now or at the stop,
    // is read on a worker: the GUI thread reads less than the log holds
    // (guards against the window and the desk's OSC held while a large log
    // is read).
    void chosenLogIsReadOnTheWorker()
    {
        QFETCH(QString, large);
        QFETCH(QString, step);
        QFETCH(bool, playing);
        QFETCH(QString, plays);
        constexpr int kMarkers = 40000;
        StartServer();
        Publish(*server, {"2.0=S"}, large.startsWith("server") ? kMarkers : 0);
        Start();
        std::uint64_t logBytes = 0;
        if (large.startsWith("local")) {
            const std::string bytes = LogBytes("3.0", "A", kMarkers);
            WriteFile(member->show / "Demo Show-3.0.logdata", bytes);
            logBytes = bytes.size();
        } else {
            logBytes = LogBytes("2.0", "S", kMarkers).size();
        }
        if (step.startsWith("past ")) {
            controller->ShowChangelogManager_();
            QVERIFY(Answered());
        }
        if (playing)
            QVERIFY(FromDesk("/vand/play", [&] { return Playing("1"); }));
        QCOMPARE(Plays(), QStringLiteral("1.0"));

        const std::optional<std::uint64_t> before = BytesReadByThisThread();
        QVERIFY2(before, "the system does not say what a thread reads");
        if (step == QLatin1String("latest"))
            controller->GetLatestLogClicked_();
        else
            QVERIFY(SelectServerRow(step.section(' ', 1)));
        QVERIFY(Answered());
        QCOMPARE(controller->GetPendingLoad().empty(), !playing);
        if (playing) {
            QCOMPARE(Plays(), QStringLiteral("1.0"));
            QVERIFY(FromDesk("/vand/stop", [&] { return controller->GetPlayer()->IsStopped(); }));
            QTRY_VERIFY_WITH_TIMEOUT(controller->GetPendingLoad().empty(), kWaitMs);
        }
        const std::uint64_t read = *BytesReadByThisThread() - *before;
        QCOMPARE(Plays(), plays);
        QVERIFY2(read < logBytes,
                 qPrintable(QStringLiteral("the GUI thread read %1 bytes; the log holds %2").arg(read).arg(logBytes)));
    }

    void chosenLogIsMadeReadyOnTheWorker_data()
    {
        QTest::addColumn<QString>("large"); // "server 2.0" or "local 3.0": the large log, with its markers
        QTest::addColumn<int>("markers");
        QTest::addColumn<bool>("playing");  // a song plays at the answer; the desk stops it after
        QTest::addColumn<QString>("file");  // the file loaded
        QTest::addColumn<QString>("plays"); // afterwards
        const int many = 40000;
        // So many that the lists follow the timeline in a turn of their own.
        const int veryMany = int(MusicalMainController::kMarkersForListsTurn) + 1;
        QTest::newRow("fetched version, loaded at once") << "server 2.0" << many << false << "Demo Show-2.0.logdata"
                                                         << "2.0 S";
        QTest::newRow("fetched version, loaded at the stop") << "server 2.0" << many << true << "Demo Show-2.0.logdata"
                                                             << "2.0 S";
        QTest::newRow("newer local version, loaded at once") << "local 3.0" << many << false << "Demo Show-3.0.logdata"
                                                             << "3.0 A";
        QTest::newRow("newer local version, loaded at the stop")
            << "local 3.0" << many << true << "Demo Show-3.0.logdata"
            << "3.0 A";
        QTest::newRow("fetched version of very many markers, loaded at once")
            << "server 2.0" << veryMany << false << "Demo Show-2.0.logdata"
            << "2.0 S";
    }

    // What Download Latest Log loads, now or at the stop, is fitted to the
    // show and made into what the engine plays on the worker: the GUI thread
    // only swaps it in, and the lists then show all its markers (guards
    // against the window and the desk's OSC held while the engine works
    // through a large log).
    void chosenLogIsMadeReadyOnTheWorker()
    {
        QFETCH(QString, large);
        QFETCH(int, markers);
        QFETCH(bool, playing);
        QFETCH(QString, file);
        QFETCH(QString, plays);
        StartServer();
        Publish(*server, {"2.0=S"}, large.startsWith("server") ? markers : 0);
        Start();
        if (large.startsWith("local"))
            WriteFile(member->show / "Demo Show-3.0.logdata", LogBytes("3.0", "A", markers));
        if (playing)
            QVERIFY(FromDesk("/vand/play", [&] { return Playing("1"); }));
        {
            std::lock_guard lock(factory->record->mutex);
            factory->record->preparedOn.clear();
            factory->record->loads.clear();
        }

        controller->GetLatestLogClicked_();
        QVERIFY(Answered());
        if (playing) {
            QCOMPARE(Plays(), QStringLiteral("1.0"));
            QVERIFY(FromDesk("/vand/stop", [&] { return controller->GetPlayer()->IsStopped(); }));
            QTRY_VERIFY_WITH_TIMEOUT(controller->GetPendingLoad().empty(), kWaitMs);
        }
        QCOMPARE(Plays(), plays);
        {
            std::lock_guard lock(factory->record->mutex);
            QCOMPARE(factory->record->loads, QStringList{"prepared " + file});
            QCOMPARE(factory->record->preparedOn.size(), std::size_t(1));
            QVERIFY2(factory->record->preparedOn.front() != std::this_thread::get_id(),
                     "the log was made ready on the GUI thread");
        }
        // The engine reports the song loaded again once its clock has run.
        const auto listed = [&] { return controller->GetEditController()->GetMarkerList()->GetModel()->rowCount(); };
        QVERIFY(QTest::qWaitFor(
            [&] {
                Deliver();
                return listed() == markers;
            },
            kWaitMs));
    }

    // The lists of a song of very many markers are shown in a turn of their
    // own, before the timeline makes any label view, and the views follow
    // (guards against the first views made in the lists' turn, which held
    // the window and the desk's OSC for both).
    void veryManyMarkersAreListedBeforeTheirLabelViews()
    {
        const int veryMany = int(MusicalMainController::kMarkersForListsTurn) + 1;
        StartServer();
        Publish(*server, {"2.0=S"}, veryMany);
        Start();
        const auto listed = [&] { return controller->GetEditController()->GetMarkerList()->GetModel()->rowCount(); };
        std::optional<std::size_t> viewsWhenListed;
        QObject::connect(controller->GetEditController()->GetMarkerList()->GetModel(), &QAbstractItemModel::modelReset,
                         controller.get(), [&] {
                             if (listed() == veryMany)
                                 viewsWhenListed = controller->GetTimelineController()->MarkerItems().size();
                         });

        controller->GetLatestLogClicked_();
        QVERIFY(Answered());
        QCOMPARE(Plays(), QStringLiteral("2.0 S"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                Deliver();
                return viewsWhenListed.has_value();
            },
            kWaitMs));
        QCOMPARE(*viewsWhenListed, std::size_t(0));
        vand::qt::TimelineController* timeline = controller->GetTimelineController();
        QTRY_VERIFY_WITH_TIMEOUT(!timeline->HasWaitingViews(), kWaitMs);
        QVERIFY(!timeline->MarkerItems().empty());
        for (auto* item : timeline->MarkerItems())
            QVERIFY(item->HasView());
    }

    void shownLogOutlivesTheLoad_data()
    {
        QTest::addColumn<QString>("step"); // "latest", "past local 0.9" or "past server 2.0"
        QTest::addColumn<QString>("plays");
        QTest::addColumn<QString>("file"); // the engine's load (first call)
        QTest::newRow("Download Latest Log") << "latest"
                                             << "2.0 S"
                                             << "prepared Demo Show-2.0.logdata";
        QTest::newRow("View Past Logs, local row") << "past local 0.9"
                                                   << "0.9 A"
                                                   << "file Demo Show-0.9.logdata";
        QTest::newRow("View Past Logs, server row") << "past server 2.0"
                                                    << "2.0 S"
                                                    << "read Demo Show-2.0.logdata";
    }

    // Until the engine reports the song it loaded, the timeline and the lists
    // show the log that played, whichever way a version was loaded: a scroll,
    // a zoom and a marker row chosen in between read its events (guards
    // against the replaced log freed at once on the loads of a log not made
    // ready on a worker, which a scroll then read: a crash).
    void shownLogOutlivesTheLoad()
    {
        QFETCH(QString, step);
        QFETCH(QString, plays);
        QFETCH(QString, file);
        StartServer();
        Publish(*server, {"2.0=S"});
        WriteFile(member->show / "Demo Show-0.9.logdata", LogBytes("0.9", "A"));
        Start();
        vand::qt::TimelineController* timeline = controller->GetTimelineController();
        auto* markerList = controller->GetEditController()->GetMarkerList();
        const auto listed = [&] { return markerList->GetModel()->rowCount(); };
        const int shown = listed();
        QVERIFY2(shown > 0 && !timeline->MarkerItems().empty(), "song 1 of the demo log has markers");
        auto* flickable = timeline->GetQmlObject()->findChild<QQuickItem*>(QStringLiteral("timelineFlickable"));
        QVERIFY(flickable);
        if (step.startsWith("past ")) {
            controller->ShowChangelogManager_();
            QVERIFY(Answered());
        }
        {
            std::lock_guard lock(factory->record->mutex);
            factory->record->loads.clear();
        }

        // What the window and the desk may do at once after the load.
        bool readAfterLoad = false;
        const QMetaObject::Connection reading =
            QObject::connect(controller.get(), &MusicalMainController::SignalAttaccaUpdate, controller.get(), [&] {
                if (std::exchange(readAfterLoad, true))
                    return;
                QCOMPARE(listed(), shown); // the engine has not reported the new song yet
                flickable->setProperty("contentX", flickable->property("contentX").toDouble() + 40);
                timeline->ViewScaleChanged_(2.0, false);
                markerList->SetCurrentIndex(shown - 1);
                QVERIFY(controller->GetEditController()->GetEditModel()->selectedEvent);
                timeline->ViewScaleChanged_(1.0, false);
            });
        if (step == QLatin1String("latest")) {
            controller->GetLatestLogClicked_();
        } else if (step.startsWith("past local ")) {
            QVERIFY(SelectLocalRow(step.section(' ', 2)));
        } else {
            QVERIFY(SelectServerRow(step.section(' ', 2)));
        }
        QVERIFY(Answered());
        QObject::disconnect(reading);
        QVERIFY(readAfterLoad);
        QCOMPARE(Plays(), plays);
        {
            std::lock_guard lock(factory->record->mutex);
            QCOMPARE(factory->record->loads.value(0), file);
        }
        // The views then take the new log, which has no marker in song 1.
        QVERIFY(QTest::qWaitFor(
            [&] {
                Deliver();
                return listed() == 0 && timeline->MarkerItems().empty();
            },
            kWaitMs));
    }

    void saveIsWrittenOnTheWorker_data()
    {
        QTest::addColumn<QString>("during"); // what the user does while the file is written
        QTest::addColumn<bool>("unsaved");   // after the save ends
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("an edit") << "edit" << true;
        QTest::newRow("an edit, then Save again") << "edit save" << false;
        QTest::newRow("Save again, no edit since") << "save" << false;
    }

    // Save writes the large log on a worker: the GUI thread writes less than
    // the log holds; an edit made while it is written stays unsaved, and a
    // Save asked for meanwhile writes the next version after it, with that
    // edit, or nothing more without one (guards against the window and the
    // desk's OSC held while a large log is written, against an edit taken
    // for saved, and against a version written twice with the same edits).
    void saveIsWrittenOnTheWorker()
    {
        QFETCH(QString, during);
        QFETCH(bool, unsaved);
        constexpr int kMarkers = 40000;
        StartServer();
        const std::string bytes = LogBytes("1.1", "A", kMarkers);
        WriteFile(member->show / "Demo Show-1.1.logdata", bytes);
        Start();
        QCOMPARE(Plays(), QStringLiteral("1.1 A"));
        const UInt32 tick = controller->GetPlayer()->GetSongStartTickIndex("1") + 100;
        const auto edit = [&](const std::string& name) {
            controller->GetShowManager()->PauseAndGetEditor()->AddEvent(CL::Marker(tick, name, ""));
            controller->GetEditController()->RefreshAfterEdit({});
        };
        edit("Marker before the save");
        QVERIFY(controller->HasUnsavedEdits());

        const std::optional<std::uint64_t> before = ThisThreadsIo("wchar:");
        QVERIFY2(before, "the system does not say what a thread writes");
        controller->onSaveButton();
        // Nothing has turned the event loop: the save has not ended yet.
        if (during.startsWith("edit"))
            edit("Marker while saving");
        if (during.endsWith("save"))
            controller->onSaveButton();
        QTRY_VERIFY_WITH_TIMEOUT(!controller->IsSaving(), kWaitMs);
        const std::uint64_t written = *ThisThreadsIo("wchar:") - *before;
        QVERIFY2(written < bytes.size(),
                 qPrintable(
                     QStringLiteral("the GUI thread wrote %1 bytes; the log holds %2").arg(written).arg(bytes.size())));

        QCOMPARE(DialogText(*controller, "title"), QStringLiteral("Save Complete"));
        QCOMPARE(controller->HasUnsavedEdits(), unsaved);
        const auto holds = [&](const char* version, const std::string& name) {
            const std::string text =
                kit::ReadWholeFile(member->show / ("Demo Show-" + std::string(version) + ".logdata"), 1u << 26);
            return text.find(name) != std::string::npos;
        };
        QVERIFY(holds("1.2", "Marker before the save"));
        QVERIFY(!holds("1.2", "Marker while saving"));
        const bool second = during == "edit save";
        QCOMPARE(fs::exists(member->show / "Demo Show-1.3.logdata"), second);
        if (second)
            QVERIFY(holds("1.3", "Marker while saving"));
        QCOMPARE(Plays(), second ? QStringLiteral("1.3") : QStringLiteral("1.2"));
        // The edits that stayed unsaved are still there to save.
        const std::string live = controller->GetShowManager()->GetEditor()->GetChangeLog().ToJson();
        QCOMPARE(live.find("Marker while saving") != std::string::npos, during.startsWith("edit"));
    }

    // A write that fails on the worker is told as a failed save: the same
    // message, the edits still unsaved, the log as it was; the next Save
    // writes (guards against a failure lost on the worker or taken for a save).
    void failedWriteOnTheWorkerIsTold()
    {
        StartServer();
        Start();
        const UInt32 tick = controller->GetPlayer()->GetSongStartTickIndex("1") + 100;
        controller->GetShowManager()->PauseAndGetEditor()->AddEvent(CL::Marker(tick, "Unsaved marker", ""));
        controller->GetEditController()->RefreshAfterEdit({});
        fs::create_directory(member->show / "Demo Show-1.1.logdata");
        controller->onSaveButton();
        QTRY_VERIFY_WITH_TIMEOUT(!controller->IsSaving(), kWaitMs);
        QCOMPARE(DialogText(*controller, "title"), QStringLiteral("Save Failed"));
        const QString text = DialogText(*controller, "text");
        QVERIFY2(text.startsWith("Cannot save \"Demo Show-1.1.logdata\""), qPrintable(text));
        QVERIFY(controller->HasUnsavedEdits());
        QCOMPARE(Plays(), QStringLiteral("1.0"));
        QVERIFY(fs::is_directory(member->show / "Demo Show-1.1.logdata"));

        fs::remove(member->show / "Demo Show-1.1.logdata");
        controller->onSaveButton();
        QTRY_VERIFY_WITH_TIMEOUT(!controller->IsSaving(), kWaitMs);
        QCOMPARE(DialogText(*controller, "title"), QStringLiteral("Save Complete"));
        QVERIFY(!controller->HasUnsavedEdits());
        QCOMPARE(Plays(), QStringLiteral("1.1"));
    }

    void shareWritesOnTheWorker_data()
    {
        QTest::addColumn<bool>("listed");    // the server answers with its versions
        QTest::addColumn<QString>("during"); // what happens while the file is written
        QTest::addColumn<QString>("saved");  // the version saved
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString shared = "Your edits are now available in Dravel and Pelorin.";
        const QString local = "Failed to get current log on server. Check internet connectivity? Your edits were "
                              "saved locally as version 1.1.";
        QTest::newRow("shared") << true << ""
                                << "2.0"
                                << "Share Complete" << shared;
        QTest::newRow("shared, an edit meanwhile") << true << "edit"
                                                   << "2.0"
                                                   << "Share Complete" << shared;
        QTest::newRow("shared, the desk starts a song meanwhile") << true << "play"
                                                                  << "2.0"
                                                                  << "Share Complete" << shared;
        QTest::newRow("no list, saved locally") << false << ""
                                                << "1.1"
                                                << "Server Error on Save" << local;
        QTest::newRow("no list, an edit meanwhile") << false << "edit"
                                                    << "1.1"
                                                    << "Server Error on Save" << local;
    }

    // Share writes its save on a worker, as Save does, and uploads once it
    // was written: meanwhile the GUI thread turns (the desk's OSC is served),
    // nothing has gone up, an edit made then is not in the file nor uploaded
    // and stays unsaved, and a song the desk starts plays on (guards against
    // the window and the desk's cues held while Share writes a large log, and
    // against a share that pauses what the desk started).
    void shareWritesOnTheWorker()
    {
        QFETCH(bool, listed);
        QFETCH(QString, during);
        QFETCH(QString, saved);
        QFETCH(QString, title);
        QFETCH(QString, text);
        StartServer();
        if (!listed)
            vand::test::WriteServerJson(member->data, "http://127.0.0.1:1/");
        Start();
        Edit("Marker before the share");
        factory->gate->Shut();
        controller->onSaveAndUploadButton();
        QVERIFY(HeldAtTheGate(1));
        QVERIFY(!controller->GetServerTask()->IsRunning());
        QVERIFY(!fs::exists(OnServer(saved.toStdString())));
        if (during == QLatin1String("edit"))
            Edit("Marker while the file is written");
        else if (during == QLatin1String("play"))
            QVERIFY(FromDesk("/vand/play", [&] { return Playing("1"); }));
        factory->gate->Open();
        QVERIFY(Answered());

        QCOMPARE(DialogText(*controller, "title"), title);
        QCOMPARE(DialogText(*controller, "text"), text);
        WrittenOffThisThread(1);
        const std::string file = Local(saved.toStdString());
        QVERIFY(file.find("Marker before the share") != std::string::npos);
        QVERIFY(file.find("Marker while the file is written") == std::string::npos);
        QCOMPARE(fs::exists(OnServer(saved.toStdString())), listed);
        if (listed)
            QCOMPARE(kit::ReadWholeFile(OnServer(saved.toStdString()), kMaxBytes), file);
        QCOMPARE(Plays(), saved);
        QCOMPARE(controller->HasUnsavedEdits(), during == QLatin1String("edit"));
        QCOMPARE(LiveLogHolds("Marker while the file is written"), during == QLatin1String("edit"));
        if (during == QLatin1String("play"))
            QCOMPARE(Transport(), QStringLiteral("playing 1"));
    }

    void promptsSaveWritesOnTheWorker_data()
    {
        QTest::addColumn<bool>("edit"); // an edit while the file is written
        QTest::newRow("nothing meanwhile") << false;
        QTest::newRow("an edit meanwhile") << true;
    }

    // Save and Load writes on a worker and loads once the file was written;
    // an edit made meanwhile is not in it, so the question is asked again
    // before anything loads (guards against the GUI thread held by the write,
    // and against an edit lost by the load that follows the save).
    void promptsSaveWritesOnTheWorker()
    {
        QFETCH(bool, edit);
        StartServer();
        Publish(*server, {"2.0=S"});
        Start();
        Edit("Marker before the save");
        controller->GetLatestLogClicked_();
        QPointer<QWindow> prompt = UnsavedChangesPrompt();
        QVERIFY(prompt);
        factory->gate->Shut();
        QVERIFY(QMetaObject::invokeMethod(prompt->findChild<QObject*>("okButton"), "clicked"));
        QVERIFY(HeldAtTheGate(1));
        QVERIFY(!controller->GetServerTask()->IsRunning());
        QCOMPARE(Plays(), QStringLiteral("1.0"));
        if (edit)
            Edit("Marker while the file is written");
        factory->gate->Open();
        QVERIFY(Answered());
        WrittenOffThisThread(1);
        const std::string file = Local("1.1");
        QVERIFY(file.find("Marker before the save") != std::string::npos);
        QVERIFY(file.find("Marker while the file is written") == std::string::npos);
        if (!edit) {
            QCOMPARE(Plays(), QStringLiteral("2.0 S"));
            QVERIFY(!UnsavedChangesPrompt());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(prompt.isNull() && UnsavedChangesPrompt(), kWaitMs);
        QCOMPARE(Plays(), QStringLiteral("1.1"));
        QVERIFY(controller->HasUnsavedEdits());
        QVERIFY(LiveLogHolds("Marker while the file is written"));
        // Saved too this time, then loaded.
        QVERIFY(QMetaObject::invokeMethod(UnsavedChangesPrompt()->findChild<QObject*>("okButton"), "clicked"));
        QVERIFY(Answered());
        QCOMPARE(Plays(), QStringLiteral("2.0 S"));
        QVERIFY(Local("1.2").find("Marker while the file is written") != std::string::npos);
    }

    // A share asked for while Save writes its file waits for it, without
    // holding the GUI thread, then saves and uploads the edits made since as
    // the next major version (guards against the GUI thread waiting for a
    // write in flight).
    void shareWaitsForTheSaveBeingWritten()
    {
        StartServer();
        Start();
        Edit("Marker of the save");
        factory->gate->Shut();
        controller->onSaveButton();
        QVERIFY(HeldAtTheGate(1));
        Edit("Marker of the share");
        controller->onSaveAndUploadButton();
        QVERIFY(QTest::qWaitFor(
            [&] {
                Deliver();
                return !controller->GetServerTask()->IsRunning();
            },
            kWaitMs));
        // The list came; the share's save waits behind the one at the gate.
        QCOMPARE(factory->gate->Held(), 1);
        QVERIFY(controller->IsSaving());
        factory->gate->Open();
        QVERIFY(Answered());
        WrittenOffThisThread(2);
        QCOMPARE(DialogText(*controller, "title"), QStringLiteral("Share Complete"));
        QVERIFY(Local("1.1").find("Marker of the share") == std::string::npos);
        const std::string shared = Local("2.0");
        QVERIFY(shared.find("Marker of the save") != std::string::npos);
        QVERIFY(shared.find("Marker of the share") != std::string::npos);
        QCOMPARE(kit::ReadWholeFile(OnServer("2.0"), kMaxBytes), shared);
        QCOMPARE(Plays(), QStringLiteral("2.0"));
        QVERIFY(!controller->HasUnsavedEdits());
    }

    void stopWhileASaveIsWritten_data()
    {
        QTest::addColumn<QString>("edited");  // "before the wait" or "while it waits"
        QTest::addColumn<QString>("command"); // what writes while the desk stops the song
        QTest::addColumn<bool>("fails");      // the file cannot be written
        QTest::addColumn<QString>("plays");   // after the save and what follows it, and after a restart
        QTest::addColumn<QString>("title");   // of the dialog on screen afterwards, "" when none
        QTest::addColumn<QString>("text");    // of that dialog; how it starts when the write fails
        const QString saveText = "These changes are only saved locally and are NOT distributed to your cast. We "
                                 "always recommend sharing changes when possible.";
        const QString outranks = " Version %1 now plays instead of version 3.0 from the show server, which was "
                                 "waiting for the song to stop: it holds your changes, not the edits of 3.0.";
        for (const char* edited : {"before the wait", "while it waits"}) {
            const QString when = edited;
            // Guards against the waiting version loading over the one chosen
            // in answer to the question, and against a message that says the
            // edits were kept from a save that is being written.
            QTest::newRow(qPrintable("Save and Load of local 0.9, edited " + when))
                << when << "past local 0.9" << false << "0.9 A"
                << ""
                << "";
            QTest::newRow(qPrintable("Save and Load of the server's 2.0, edited " + when))
                << when << "past server 2.0" << false << "2.0 S"
                << ""
                << "";
            QTest::newRow(qPrintable("Save and Load of the latest log, edited " + when))
                << when << "latest" << false << "3.1"
                << "Download successful"
                << "Log version 3.0 has been downloaded. The newer version 3.1 on this computer plays.";
            QTest::newRow(qPrintable("Save, edited " + when)) << when << "save" << false << "3.1"
                                                              << "Save Complete" << saveText + outranks.arg("3.1");
            QTest::newRow(qPrintable("Share, edited " + when))
                << when << "share" << false << "4.0"
                << "Share Complete"
                << "Your edits are now available in Dravel and Pelorin." + outranks.arg("4.0");
            // Guards against the failure's message replaced, and against
            // the edits that failed to save going with the waiting version.
            QTest::newRow(qPrintable("Save that fails, edited " + when)) << when << "save" << true << "1.0"
                                                                         << "Save Failed"
                                                                         << "Cannot save \"Demo Show-3.1.logdata\"";
            QTest::newRow(qPrintable("Save and Load that fails, edited " + when))
                << when << "past local 0.9" << true << "1.0"
                << "Save Failed"
                << "Cannot save \"Demo Show-3.1.logdata\"";
        }
    }

    // The desk stops the song while a save's file is written and a fetched
    // version waits for the stop: the save and what it was for come first,
    // and the waiting version does not load over them; what the user saved
    // or chose plays, now and after a restart, and no message says
    // otherwise. Edits that fail to save stay, and the version waits on.
    void stopWhileASaveIsWritten()
    {
        QFETCH(QString, edited);
        QFETCH(QString, command);
        QFETCH(bool, fails);
        QFETCH(QString, plays);
        QFETCH(QString, title);
        QFETCH(QString, text);
        StartServer();
        Publish(*server, {"2.0=S", "3.0=B"});
        WriteFile(member->show / "Demo Show-0.9.logdata", LogBytes("0.9", "A"));
        Start();
        if (command.startsWith("past ")) {
            controller->ShowChangelogManager_();
            QVERIFY(Answered());
        }
        QVERIFY(FromDesk("/vand/play", [&] { return Playing("1"); }));
        if (edited == QLatin1String("before the wait")) {
            // The edits may go with the fetched version, as the user said.
            Edit("Marker of the save");
            controller->GetLatestLogClicked_();
            QVERIFY(UnsavedChangesPrompt());
            QVERIFY(QMetaObject::invokeMethod(UnsavedChangesPrompt()->findChild<QObject*>("cancelButton"), "clicked"));
            QVERIFY(Answered());
        } else {
            controller->GetLatestLogClicked_();
            QVERIFY(Answered());
            Edit("Marker of the save");
        }
        QCOMPARE(QString::fromStdString(controller->GetPendingLoad()), QStringLiteral("Demo Show-3.0.logdata"));
        QCOMPARE(Plays(), QStringLiteral("1.0"));
        QVERIFY(controller->HasUnsavedEdits());

        factory->gate->Shut();
        if (command == QLatin1String("save")) {
            controller->onSaveButton();
        } else if (command == QLatin1String("share")) {
            controller->onSaveAndUploadButton();
        } else {
            if (command == QLatin1String("latest")) {
                controller->GetLatestLogClicked_();
            } else if (command == QLatin1String("past local 0.9")) {
                QVERIFY(SelectLocalRow("0.9"));
            } else {
                QVERIFY(SelectServerRow(command.section(' ', 2)));
            }
            QVERIFY(UnsavedChangesPrompt());
            QVERIFY(QMetaObject::invokeMethod(UnsavedChangesPrompt()->findChild<QObject*>("okButton"), "clicked"));
        }
        QVERIFY(HeldAtTheGate(1));
        QSignalSpy stopped(controller.get(), &MusicalMainController::Stopped);
        QVERIFY(FromDesk("/vand/stop", [&] { return stopped.count() > 0; }));
        if (fails)
            fs::create_directory(member->show / "Demo Show-3.1.logdata");
        factory->gate->Open();
        QVERIFY(Answered());
        WrittenOffThisThread(1);
        QCOMPARE(Transport(), QStringLiteral("stopped"));
        QCOMPARE(Plays(), plays);
        if (fails) {
            QCOMPARE(DialogText(*controller, "title"), title);
            const QString told = DialogText(*controller, "text");
            QVERIFY2(told.startsWith(text), qPrintable(told));
            QVERIFY(controller->HasUnsavedEdits());
            QVERIFY(LiveLogHolds("Marker of the save"));
            QCOMPARE(QString::fromStdString(controller->GetPendingLoad()), QStringLiteral("Demo Show-3.0.logdata"));
            return;
        }

        QVERIFY(Local(command == QLatin1String("share") ? "4.0" : "3.1").find("Marker of the save")
                != std::string::npos);
        QVERIFY(!controller->HasUnsavedEdits());
        QCOMPARE(QString::fromStdString(controller->GetPendingLoad()), QString());
        QObject* dialog = controller->GetMessageDialog() ? controller->GetMessageDialog()->GetQmlObject() : nullptr;
        const bool shown = dialog && dialog->property("visible").toBool();
        QCOMPARE(shown ? DialogText(*controller, "title") : QString(), title);
        QCOMPARE(shown ? DialogText(*controller, "text") : QString(), text);

        Start();
        QCOMPARE(Plays(), command.startsWith("past ") ? QStringLiteral("3.1") : plays);
    }

    void failedWriteOfShareOrPromptIsTold_data()
    {
        QTest::addColumn<QString>("command"); // "share", "share, no list", "save and load"
        QTest::addColumn<QString>("file");    // the version that cannot be written
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text"); // how the message starts
        const QString cannot = "Cannot save \"Demo Show-%1.logdata\"";
        QTest::newRow("share") << "share"
                               << "3.0"
                               << "Save and Share Failed" << cannot.arg("3.0");
        QTest::newRow("share, no list") << "share, no list"
                                        << "1.1"
                                        << "Server Error on Save"
                                        << "Failed to get current log on server. Check internet connectivity? Your "
                                           "edits could not be saved locally either: "
                                               + cannot.arg("1.1");
        QTest::newRow("save and load") << "save and load"
                                       << "1.1"
                                       << "Save Failed" << cannot.arg("1.1");
    }

    // A write that fails on the worker is told as before, and nothing
    // follows it: nothing is uploaded or loaded, the edits stay unsaved
    // (guards against a failure lost on the worker, or an upload or a load
    // after a save that did not happen).
    void failedWriteOfShareOrPromptIsTold()
    {
        QFETCH(QString, command);
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(QString, text);
        StartServer();
        Publish(*server, {"2.0=S"});
        if (command == QLatin1String("share, no list"))
            vand::test::WriteServerJson(member->data, "http://127.0.0.1:1/");
        Start();
        Edit("Unsaved marker");
        factory->gate->Shut();
        if (command.startsWith("share")) {
            controller->onSaveAndUploadButton();
        } else {
            controller->GetLatestLogClicked_();
            QVERIFY(UnsavedChangesPrompt());
            QVERIFY(QMetaObject::invokeMethod(UnsavedChangesPrompt()->findChild<QObject*>("okButton"), "clicked"));
        }
        QVERIFY(HeldAtTheGate(1));
        const fs::path target = member->show / ("Demo Show-" + file.toStdString() + ".logdata");
        fs::create_directory(target);
        factory->gate->Open();
        QVERIFY(Answered());
        WrittenOffThisThread(1);
        QCOMPARE(DialogText(*controller, "title"), title);
        const QString told = DialogText(*controller, "text");
        QVERIFY2(told.startsWith(text), qPrintable(told));
        QVERIFY(fs::is_directory(target));
        const std::string index = kit::ReadWholeFile(server->Root() / "shows/demo/logs/index.json", kMaxBytes);
        QVERIFY2(index.find("\"major\":3") == std::string::npos, index.c_str());
        QVERIFY(!fs::exists(OnServer("3.0")));
        QVERIFY(!fs::exists(member->show / "Demo Show-2.0.logdata"));
        QCOMPARE(Plays(), QStringLiteral("1.0"));
        QVERIFY(controller->GetPendingLoad().empty());
        QVERIFY(controller->HasUnsavedEdits());
    }

    void fetchedLogThatDoesNotReadIsKeptAside_data()
    {
        QTest::addColumn<QString>("path");  // "latest log" or "server row"
        QTest::addColumn<QString>("kind");  // how the server's 2.0 does not read
        QTest::addColumn<QString>("local"); // a local version besides 1.0 ("" for none)
        QTest::addColumn<QString>("plays"); // before and after
        QTest::addColumn<QString>("why");   // what the reader says of the server's 2.0
        const QString newer = "The change log \"Demo Show-2.0.logdata\" cannot be loaded: it needs version 2.0 of "
                              "the change-log format, and this version of the application reads version 1.0.";
        const QString other = "The change log \"Demo Show-2.0.logdata\" cannot be read: it belongs to the show "
                              "\"other\", not to the show \"demo\".";
        QTest::newRow("latest log, a newer format") << "latest log"
                                                    << "newer format"
                                                    << ""
                                                    << "1.0" << newer;
        QTest::newRow("latest log, a newer format, a newer local version") << "latest log"
                                                                           << "newer format"
                                                                           << "3.1"
                                                                           << "3.1" << newer;
        QTest::newRow("latest log, another show's log") << "latest log"
                                                        << "another show"
                                                        << ""
                                                        << "1.0" << other;
        QTest::newRow("server row, a newer format") << "server row"
                                                    << "newer format"
                                                    << ""
                                                    << "1.0" << newer;
        QTest::newRow("server row, another show's log") << "server row"
                                                        << "another show"
                                                        << ""
                                                        << "1.0" << other;
    }

    // A fetched log that this program cannot read goes into the kept folder,
    // not among the show's logs, and nothing else changes: what played plays
    // on, the message says so, and the next start opens the show (guards
    // against a log of a newer format fetched into the show folder, which
    // kept the show from opening at the next start).
    void fetchedLogThatDoesNotReadIsKeptAside()
    {
        QFETCH(QString, path);
        QFETCH(QString, kind);
        QFETCH(QString, local);
        QFETCH(QString, plays);
        QFETCH(QString, why);
        StartServer();
        std::string bytes = LogBytes("2.0", "S");
        if (kind == QLatin1String("newer format"))
            bytes = Replaced(bytes, "\"minReaderVersion\": \"1.0\"", "\"minReaderVersion\": \"2.0\"");
        else
            bytes = Replaced(bytes, "\"showIdentifier\": \"demo\"", "\"showIdentifier\": \"other\"");
        QVERIFY(bytes != LogBytes("2.0", "S"));
        PublishBytes(*server, "2.0", bytes);
        if (!local.isEmpty())
            WriteFile(member->show / ("Demo Show-" + local.toStdString() + ".logdata"), LogBytes(local, "A"));
        Start();
        QCOMPARE(Plays().section(' ', 0, 0), plays);
        const QStringList before = vand::test::FolderTree(member->show);
        const QString kept = "kept/Demo Show-2.0.logdata";
        QStringList after = before;
        after << kept + " " + vand::test::BytesSha256(bytes);
        after.sort();
        const QString text = "Log failed to download. " + why
                             + " Version 2.0 was downloaded and is kept in the show folder as \"" + kept
                             + "\", where the show does not load it. Version " + plays + " still plays.";

        // Asked twice: the second copy of the same bytes is not kept again.
        for (int ask = 0; ask < 2; ++ask) {
            if (path == QLatin1String("latest log")) {
                controller->GetLatestLogClicked_();
            } else {
                LoadFromServerList("2.0");
            }
            QVERIFY(Answered());
            QCOMPARE(DialogText(*controller, "title"), QStringLiteral("Download Error"));
            QCOMPARE(DialogText(*controller, "text"), text);
            QCOMPARE(Plays().section(' ', 0, 0), plays);
            QVERIFY(controller->GetPendingLoad().empty());
            QCOMPARE(vand::test::FolderTree(member->show), after);
        }

        // The next start opens the show on what played.
        try {
            Start();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QCOMPARE(Plays().section(' ', 0, 0), plays);
        QCOMPARE(vand::test::FolderTree(member->show), after);
    }

    void placeTakenByAFolderSaysWhatToDo_data()
    {
        QTest::addColumn<QString>("path"); // "latest log" or "server row"
        QTest::newRow("Download Latest Log") << "latest log";
        QTest::newRow("a server row of View Past Logs") << "server row";
    }

    // A folder of the fetched log's name in the show folder: the message
    // says which version plays on and what to do (guards against a message
    // that left the user without a next step), and nothing changes; once
    // the folder is moved away, the same download goes in.
    void placeTakenByAFolderSaysWhatToDo()
    {
        QFETCH(QString, path);
        StartServer();
        Publish(*server, {"2.0=S"});
        const fs::path folder = member->show / "Demo Show-2.0.logdata";
        WriteFile(folder / "notes.txt", "the lighting cues");
        Start();
        const QStringList before = vand::test::FolderTree(member->show);
        const auto fetch = [&] {
            if (path == QLatin1String("latest log")) {
                controller->GetLatestLogClicked_();
            } else {
                LoadFromServerList("2.0");
            }
            QVERIFY(Answered());
        };
        fetch();
        QCOMPARE(DialogText(*controller, "title"), QStringLiteral("Download Error"));
        QCOMPARE(DialogText(*controller, "text"),
                 QStringLiteral("Log failed to download. \"Demo Show-2.0.logdata\" in the show folder is not a "
                                "change-log file, so version 2.0 was not put in its place. Version 1.0 still plays. "
                                "Move \"Demo Show-2.0.logdata\" out of the show folder, then download version 2.0 "
                                "again."));
        QCOMPARE(Plays().section(' ', 0, 0), QStringLiteral("1.0"));
        QCOMPARE(vand::test::FolderTree(member->show), before);

        fs::rename(folder, member->show.parent_path() / "moved away");
        fetch();
        QCOMPARE(Plays().section(' ', 0, 0), QStringLiteral("2.0"));
        QVERIFY(fs::is_regular_file(folder));
    }

    void fetchFailureSaysWhy_data()
    {
        QTest::addColumn<QString>("failure");    // how the show server fails
        QTest::addColumn<QByteArray>("request"); // the request whose answer breaks off
        QTest::addColumn<QString>("text");
        const QByteArray file = "GET /shows/demo/logs/Demo%20Show-2.0";
        QTest::newRow("no show server set up")
            << "none" << file << "Log failed to download. Get Latest Log Version Failed. No show server is set up.";
        QTest::newRow("the file's transfer broken off")
            << "broken off" << file
            << "Log failed to download. The show server broke off the transfer after 9 bytes: transfer closed with 991 "
               "bytes remaining to read.";
        QTest::newRow("the index's answer broken off")
            << "broken off" << QByteArray("GET /shows/demo/logs/index.json")
            << "Log failed to download. Get Latest Log Version Failed. The show server broke off its answer after 9 "
               "bytes: transfer closed with 991 bytes remaining to read.";
    }

    // A fetch that fails says why in words that are true: no server is set
    // up, or the server answered and then broke off (guards against "Get
    // Latest Log Version Failed." with no reason, and against "cannot be
    // reached" for a server that answered). Nothing changes.
    void fetchFailureSaysWhy()
    {
        QFETCH(QString, failure);
        QFETCH(QByteArray, request);
        QFETCH(QString, text);
        StartServer();
        Publish(*server, {"2.0=S"});
        StallingServer::Options options;
        options.mode = StallingServer::Mode::Answer;
        options.upstream = server->Port();
        options.holdOnly = request;
        options.answer = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"format\"";
        StallingServer relay(options);
        QVERIFY(relay.Start());
        if (failure == QLatin1String("none"))
            fs::remove(member->data / "server.json");
        else
            vand::test::WriteServerJson(member->data, relay.ApiBase());
        Start();
        const QStringList before = vand::test::FolderTree(member->show);
        controller->GetLatestLogClicked_();
        QVERIFY(Answered());
        QCOMPARE(DialogText(*controller, "title"), QStringLiteral("Download Error"));
        QCOMPARE(DialogText(*controller, "text"), text);
        QCOMPARE(Plays(), QStringLiteral("1.0"));
        QCOMPARE(vand::test::FolderTree(member->show), before);
    }

    // A newer local log of a newer format is never passed over, by a start
    // or by a fetch: the fetch loads nothing and says why, as the start
    // refuses the show (guards against a fetch that plays what the next
    // start refuses).
    void newerFormatIsRefusedAsAtStart()
    {
        StartServer();
        Publish(*server, {"2.0=S"});
        Start();
        std::string newer = LogBytes("3.0", "A");
        const std::string reader = "\"minReaderVersion\": \"1.0\"";
        QVERIFY(newer.find(reader) != std::string::npos);
        newer.replace(newer.find(reader), reader.size(), "\"minReaderVersion\": \"9.0\"");
        WriteFile(member->show / "Demo Show-3.0.logdata", newer);
        const std::string why = "The change log \"Demo Show-3.0.logdata\" cannot be loaded: it needs version 9.0 of "
                                "the change-log format, and this version of the application reads version "
                                + std::to_string(CL::ChangeLog::kFormatMajor) + "."
                                + std::to_string(CL::ChangeLog::kFormatMinor);
        QVERIFY_THROWS_EXCEPTION(CL::ChangeLogVersionError,
                                 CL::ChangeLog::LoadNewestReadable(member->show, member->show / "identity.json"));
        controller->GetLatestLogClicked_();
        QVERIFY(Answered());
        QCOMPARE(DialogText(*controller, "title"), QStringLiteral("Download Error"));
        QCOMPARE(DialogText(*controller, "text"), QString::fromStdString("Log failed to download. " + why));
        QCOMPARE(Plays(), QStringLiteral("1.0"));
        QVERIFY(controller->GetPendingLoad().empty());
    }
};

QTEST_MAIN(TestChangelogAnswers)
#include "tst_changelog_answers.moc"
