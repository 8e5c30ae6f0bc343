#include "app/MusicalApp.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "app/AppQmlEngineSetup.h"
#include "app/ErrorLog.h"
#include "app/Launcher.h"
#include "app/PelorinPlayerFactory.h"
#include "kit/Log.h"
#include "ui/BackgroundTask.h"
#include "vand/os/Console.h"
#include "vand/os/Memory.h"

namespace vand::qt {

namespace {

// How long the end of the program waits for cancelled background work.
constexpr std::chrono::milliseconds kWorkerExitLimit{1000};

} // namespace

bool WantsConsole(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && (std::strcmp(argv[i], "-c") == 0 || std::strcmp(argv[i], "--console") == 0))
            return true;
    }
    return false;
}

MusicalApp::MusicalApp(int& argc, char** argv, std::unique_ptr<vand::PlayerFactory> factory)
    : QObject(nullptr)
{
    vand::os::KeepLargeBlocksForReuse();
    // The image resources and the QML modules register themselves by static
    // initialisation (they are linked in as resource objects and plug-ins).
    if (WantsConsole(argc, argv))
        vand::os::OpenConsole();

    std::string version;
    std::string errorLogFolder;
    std::string applicationName;
    try {
        if (!factory)
            throw std::invalid_argument("No product identity.");
        version = factory->VersionString().toStdString() + " - " + factory->BuildIdentifier().toStdString();
        errorLogFolder = factory->ErrorLogFolder();
        applicationName = factory->displayName.toUtf8().toStdString();

        QQuickStyle::setStyle(QStringLiteral("Basic"));
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
        application_ = std::make_unique<QGuiApplication>(argc, argv);

        engine_ = std::make_unique<QQmlApplicationEngine>();
        PrepareAppQmlEngine(*engine_);
        connect(engine_.get(), &QQmlEngine::quit, QCoreApplication::instance(), &QCoreApplication::quit,
                Qt::DirectConnection);

        launcher_ = std::make_unique<Launcher>(engine_.get(), std::move(factory));

        QGuiApplication::exec();
        if (std::exception_ptr fatal = launcher_->TakeFatalError())
            std::rethrow_exception(fatal);
        if (launcher_->StartFailed())
            exitCode_ = Launcher::kStartFailedStatus;
    } catch (const std::exception& e) {
        vand::WriteErrorLog(errorLogFolder, applicationName, version, e);
        exitCode_ = 1;
    }
}

MusicalApp::~MusicalApp()
{
    launcher_.reset();
    // The controllers delete their views later; after the event loop nothing
    // would, so the views go here, before the engine they were built with.
    if (application_)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    engine_.reset();
    application_.reset();
    // Work cancelled as its windows went ends on its own, at once unless a
    // disk or the network holds it; the program does not wait long for it,
    // nor tear down what it may still use.
    if (!BackgroundTask::WaitForWorkers(kWorkerExitLimit)) {
        kit::Log(kit::LogLevel::Warning, "shell", "Background work still runs; the program ends without it.");
        std::fflush(nullptr);
        std::_Exit(exitCode_);
    }
}

PelorinApp::PelorinApp(int& argc, char** argv)
    : MusicalApp(argc, argv, std::make_unique<PelorinPlayerFactory>())
{
}

} // namespace vand::qt
