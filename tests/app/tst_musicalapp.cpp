// The application object's life: it makes its own QGuiApplication, so this
// test runs without one.

#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <cstddef>
#include <memory>
#include <utility>

#include "AppFixture.h"
#include "CL/Errors.h"
#include "app/MusicalApp.h"
#include "notify/CallbackDispatcher.h"

using app_test::DataFolder;

namespace {

// What was alive when the application's QML engine was destroyed.
struct Observed
{
    QList<QPointer<QWindow>> windows;
    int windowsAliveAtEngineEnd = -1;
};

// Ends the event loop as soon as it runs, after noting the open windows and
// watching the QML engine.
class QuittingFactory : public app_test::TestFactory
{
public:
    explicit QuittingFactory(Observed* observed)
        : observed_(observed)
    {
    }

    std::unique_ptr<AudioInterface> CreateAudioInterface(const QString& showFolder,
                                                         std::shared_ptr<vand::PlayerOscCallback> callback) override
    {
        QTimer::singleShot(0, qApp, [observed = observed_] {
            QQmlEngine* engine = nullptr;
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                observed->windows << window;
                if (!engine)
                    engine = qmlEngine(window);
            }
            if (engine) {
                QObject::connect(engine, &QObject::destroyed, [observed] {
                    int alive = 0;
                    for (const auto& window : observed->windows)
                        alive += window.isNull() ? 0 : 1;
                    observed->windowsAliveAtEngineEnd = alive;
                });
            }
            QCoreApplication::exit(0);
        });
        return TestFactory::CreateAudioInterface(showFolder, std::move(callback));
    }

private:
    Observed* observed_;
};

// The show's edits need another version of the application: the engine
// refuses them, and once the event loop runs, the start error dialog is
// answered as `answer` says.
class RefusedEditsFactory : public app_test::TestFactory
{
public:
    explicit RefusedEditsFactory(QString answer)
        : answer_(std::move(answer))
    {
        createError = std::make_exception_ptr(CL::ChangeLogVersionError("the log needs reader 9"));
    }

    std::unique_ptr<AudioInterface> CreateAudioInterface(const QString& showFolder,
                                                         std::shared_ptr<vand::PlayerOscCallback> callback) override
    {
        QTimer::singleShot(0, qApp, [answer = answer_] {
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                if (window->title() != QLatin1String("Loading Edits Failed") || !window->isVisible())
                    continue;
                if (answer == QLatin1String("OK"))
                    QMetaObject::invokeMethod(window->findChild<QObject*>(QStringLiteral("okButton")), "clicked");
                else
                    window->close();
                return;
            }
            // No dialog: the row fails on the exit code.
            QCoreApplication::exit(0);
        });
        return TestFactory::CreateAudioInterface(showFolder, std::move(callback));
    }

private:
    QString answer_;
};

} // namespace

class TestMusicalApp : public QObject
{
    Q_OBJECT
private slots:
    // The process-wide dispatcher outlives the application: a subscription
    // left behind would be called with a dangling target by the next one.
    void cleanup() { QCOMPARE(notify::callbackDispatcher->CallbackCount(), std::size_t(0)); }

    void viewsAreGoneBeforeTheEngine()
    {
        DataFolder folder;
        Observed observed;
        char name[] = "tst_musicalapp";
        char* argv[] = {name, nullptr};
        int argc = 1;
        {
            vand::qt::MusicalApp app(argc, argv, std::make_unique<QuittingFactory>(&observed));
            QCOMPARE(app.ExitCode(), 0);
        }
        QVERIFY(!observed.windows.isEmpty());
        QCOMPARE(observed.windowsAliveAtEngineEnd, 0);
    }

    void editsThatCannotBeLoadedEndWithAFailureStatus_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("OK") << "OK";
        QTest::newRow("closed from the title bar") << "close";
    }

    // "Loading Edits Failed" opens no main window, and the program ends with
    // it; guards against it ending with status 0, which a start-up script
    // cannot tell from a quit.
    void editsThatCannotBeLoadedEndWithAFailureStatus()
    {
        QFETCH(QString, answer);
        DataFolder folder;
        char name[] = "tst_musicalapp";
        char* argv[] = {name, nullptr};
        int argc = 1;
        vand::qt::MusicalApp app(argc, argv, std::make_unique<RefusedEditsFactory>(answer));
        QVERIFY(app.ExitCode() != 0);
    }
};

QTEST_APPLESS_MAIN(TestMusicalApp)
#include "tst_musicalapp.moc"
