// Work behind the wait window: a task that goes while its worker is held in
// a name lookup (the stalled-lookup library is preloaded: the name server
// does not answer for "*.stall.invalid"), a close request on the wait
// window, and its busy indicator at every showing.

#include <QAnimationDriver>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <netdb.h>

#include <atomic>
#include <memory>

#include "QmlWarningGuard.h"
#include "StalledLookup.h"
#include "ui/BackgroundTask.h"
#include "ui/QmlEngineSetup.h"

using vand::qt::BackgroundTask;
using vand::test::StalledLookup;

namespace {

// Work that runs until its cancel flag is set, or until `release` is.
std::function<int(const BackgroundTask::CancelFlag&)> HeldWork(std::shared_ptr<std::atomic<bool>> release)
{
    return [release](const BackgroundTask::CancelFlag& cancel) {
        while (!cancel.load() && !release->load())
            QThread::msleep(1);
        return cancel.load() ? 0 : 1;
    };
}

// The wait window's busy indicator, when it has one.
QQuickItem* Indicator(QQuickWindow* window)
{
    return window->findChild<QQuickItem*>(QStringLiteral("busyIndicator"));
}

// Whether the indicator's picture is drawn at all (its content visible and
// not faded out).
bool Drawn(QQuickWindow* window)
{
    QQuickItem* indicator = Indicator(window);
    auto* content = indicator ? indicator->property("contentItem").value<QQuickItem*>() : nullptr;
    return content && content->isVisible() && content->opacity() > 0;
}

// Whether the indicator turns where the window shows it: running, drawn, and
// more than one flat colour in the window's picture there (dots in a ring).
bool Turning(QQuickWindow* window)
{
    QQuickItem* indicator = Indicator(window);
    if (!indicator || !indicator->property("running").toBool() || !Drawn(window))
        return false;
    const QImage image = window->grabWindow();
    const QRectF area = indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height()));
    const qreal ratio = image.devicePixelRatio();
    QSet<QRgb> colours;
    for (int y = int(area.top() * ratio); y < int(area.bottom() * ratio); ++y) {
        for (int x = int(area.left() * ratio); x < int(area.right() * ratio); ++x)
            colours.insert(image.pixel(x, y));
    }
    return colours.size() > 1;
}

// Animation time that moves only when stepped, for the animations of the
// GUI thread (those of a hidden window among them).
class ManualAnimationDriver : public QAnimationDriver
{
public:
    void Step(qint64 ms)
    {
        elapsed_ += ms;
        advance();
    }
    qint64 elapsed() const override { return elapsed_; }

private:
    qint64 elapsed_ = 0;
};

} // namespace

class TestBackgroundTask : public QObject
{
    Q_OBJECT
private:
    QQmlEngine engine;

private slots:
    void initTestCase() { vand::qt::PrepareQmlEngine(engine); }

    void ownerGoesWithoutWaitingForItsWorker_data()
    {
        QTest::addColumn<bool>("cancelFirst");
        QTest::newRow("cancelled, then gone") << true;
        QTest::newRow("gone while it waits") << false;
    }

    // The task goes while its worker is held in a name lookup that no flag
    // can end (as libcurl's resolver is): the destructor returns with the
    // lookup still held. When the lookup ends, the work reads its flag and
    // returns; its late answer reaches neither `done` nor the task, and is
    // dropped on the worker (guards against the GUI thread joining a worker
    // that waits for the name server).
    void ownerGoesWithoutWaitingForItsWorker()
    {
        QFETCH(bool, cancelFirst);
        const StalledLookup lookup;
        QVERIFY2(lookup.Loaded(), "the stalled-lookup library is not preloaded");
        QTRY_COMPARE(lookup.Held(), 0);
        QTRY_COMPARE(BackgroundTask::RunningWorkers(), 0);
        struct ReleaseLookup
        {
            const StalledLookup& lookup;
            ~ReleaseLookup() { lookup.Release(); }
        } release{lookup};

        auto task = std::make_unique<BackgroundTask>(&engine, nullptr, QStringLiteral("Test"));
        QSignalSpy discarded(task.get(), &BackgroundTask::Discarded);
        int done = 0;
        int cancelled = 0;
        struct Dropped
        {
            std::atomic<int> result{-1};
            std::atomic<QThread*> thread{nullptr};
        };
        auto dropped = std::make_shared<Dropped>();
        BackgroundTask::Handlers<int> handlers;
        handlers.done = [&done](int) { ++done; };
        handlers.cancelled = [&cancelled] { ++cancelled; };
        handlers.dropped = [dropped](int result) {
            dropped->thread = QThread::currentThread();
            dropped->result = result;
        };
        QVERIFY(task->Start<int>(
            QStringLiteral("Asking..."),
            [](const BackgroundTask::CancelFlag& cancel) {
                addrinfo* found = nullptr;
                if (::getaddrinfo(StalledLookup::kHost, "80", nullptr, &found) == 0)
                    ::freeaddrinfo(found);
                return cancel.load() ? 1 : 0;
            },
            std::move(handlers)));
        QTRY_COMPARE(lookup.Held(), 1);
        if (cancelFirst) {
            task->Cancel();
            QCOMPARE(cancelled, 1);
        }
        task.reset();
        QCOMPARE(lookup.Held(), 1);
        QCOMPARE(BackgroundTask::RunningWorkers(), 1);

        lookup.Release();
        QTRY_COMPARE(BackgroundTask::RunningWorkers(), 0);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(done, 0);
        QCOMPARE(cancelled, cancelFirst ? 1 : 0);
        QCOMPARE(discarded.count(), 0);
        // The work found its flag set when the task went.
        QCOMPARE(dropped->result.load(), 1);
        QVERIFY(dropped->thread.load() != nullptr);
        QVERIFY(dropped->thread.load() != QThread::currentThread());
    }

    // A close request on the wait window (a window manager's close, Alt+F4)
    // is a Cancel: the wait never lifts with the work going on unseen.
    void closeRequestCancels()
    {
        vand::test::QmlWarningGuard guard;
        BackgroundTask task(&engine, nullptr, QStringLiteral("Test"));
        auto release = std::make_shared<std::atomic<bool>>(false);
        int done = 0;
        int cancelled = 0;
        int dropped = -1;
        BackgroundTask::Handlers<int> handlers;
        handlers.done = [&done](int) { ++done; };
        handlers.cancelled = [&cancelled] { ++cancelled; };
        handlers.dropped = [&dropped](int result) { dropped = result; };
        QVERIFY(task.Start<int>(QStringLiteral("Asking..."), HeldWork(release), std::move(handlers)));
        auto* window = qobject_cast<QQuickWindow*>(task.GetQmlObject());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QSignalSpy finished(&task, &BackgroundTask::Finished);
        QSignalSpy discarded(&task, &BackgroundTask::Discarded);

        window->close();
        QCOMPARE(cancelled, 1);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!task.IsRunning());
        QVERIFY(!window->isVisible());
        // The work saw its flag: it ended without being released.
        QVERIFY(discarded.wait(10000));
        QCOMPARE(dropped, 0);
        QCOMPARE(done, 0);
        release->store(true);
        QCOMPARE(guard.warnings(), QStringList());
    }

    // The busy indicator turns at every showing of the wait window, not only
    // the first (a blank square makes a slow server look like a frozen
    // program). Each showing follows a hide that has fully settled.
    void busyIndicatorTurnsOnEveryShowing()
    {
        vand::test::QmlWarningGuard guard;
        ManualAnimationDriver animations;
        animations.install();
        BackgroundTask task(&engine, nullptr, QStringLiteral("Test"));
        auto* window = qobject_cast<QQuickWindow*>(task.GetQmlObject());
        QVERIFY(window);
        for (int showing = 1; showing <= 3; ++showing) {
            auto release = std::make_shared<std::atomic<bool>>(false);
            QSignalSpy finished(&task, &BackgroundTask::Finished);
            QVERIFY(task.Start<int>(QStringLiteral("Asking..."), HeldWork(release), {}));
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QTRY_VERIFY2((animations.Step(50), Turning(window)), qPrintable(QStringLiteral("showing %1").arg(showing)));
            release->store(true);
            QVERIFY(finished.wait(10000));
            QVERIFY(!window->isVisible());
            // Long enough for anything the hide set going to end.
            for (int step = 0; step < 20; ++step) {
                animations.Step(50);
                QCoreApplication::processEvents();
            }
        }
        QCOMPARE(guard.warnings(), QStringList());
    }
};

QTEST_MAIN(TestBackgroundTask)
#include "tst_backgroundtask.moc"
