/*
 * Loads the main QML window through QmlController and drives it as the application's controllers
 * would: through its properties, by invoking its signals and methods, and with simulated keys and
 * clicks. init builds a fresh window for each test on the one QQmlEngine prepared in initTestCase,
 * and cleanup destroys it, so no window state carries between tests. Most checks spy on the
 * window's own signals, which it relays from its panels, menu and play control. A QmlWarningGuard
 * catches QML warnings around the load and the first menu opening. JumpAnswer answers jump
 * requests, and some tests set a ResponsiveMenuController on the window's menu to reach its
 * keyboard shortcuts.
 */
#include <QMetaMethod>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <memory>
#include <utility>

#include "QmlWarningGuard.h"
#include "app/AppQmlEngineSetup.h"
#include "app/ResponsiveMenuController.h"
#include "ui/QmlController.h"

using vand::qt::QmlController;
using vand::qt::ResponsiveMenuController;

namespace {

// The main window as compiled into the resource system; every test loads it.
const QUrl kMainUrl("qrc:/qt/qml/com/tarnwick/musical_ui/qml/MusicalMain.qml");

// Searches the whole object tree below root by object name; a missing child is reported by name in
// the log and yields null for the caller's check.
QQuickItem* childItem(QObject* root, const char* name)
{
    auto* item = root->findChild<QQuickItem*>(QString::fromLatin1(name));
    if (!item)
        qWarning() << "no child" << name;
    return item;
}

// Answers every jump request as a seek would: the bar exists or it does not.
class JumpAnswer : public QObject
{
    Q_OBJECT
public:
    // The answer sent back for every request.
    bool found = false;
    // Bar strings received, in order; the tests expect exactly one per confirmation.
    QStringList requests;
signals:
    void JumpToBarResult(bool success);
public slots:
    // Records the request and answers at once; with both objects on one thread the connection is
    // direct, so the window has its answer before the key or click that asked returns.
    void JumpToBar_(QString barNum)
    {
        requests << barNum;
        emit JumpToBarResult(found);
    }
};

} // namespace

class TestMusicalMain : public QObject
{
    Q_OBJECT
private:
    // One engine for all tests, prepared once; each window is loaded into it.
    QQmlEngine engine;
    // Owns the loaded window; reset after every test.
    std::unique_ptr<QmlController> view;
    // The window's root object, set in init and cleared after the view is reset.
    QObject* window = nullptr;

    // Reached through the window's alias property rather than by object name.
    QObject* timeline() { return window->property("timelineControl").value<QObject*>(); }
    // Found by object name anywhere under the window.
    QObject* playControl() { return window->findChild<QObject*>("playControl"); }
    // The window's jump-to-bar prompt: the score view holds another one.
    QObject* jumpToBar() { return window->findChild<QObject*>("jumpToBar"); }

private slots:
    void initTestCase() { vand::qt::PrepareAppQmlEngine(engine); }

    void init()
    {
        // The guard spans the load, so any QML warning raised while creating the window fails init
        // and with it the test.
        vand::test::QmlWarningGuard guard;
        // Starts with the album art hidden and the fade shown; the loading test checks both values
        // on the window.
        view = std::make_unique<QmlController>(&engine, kMainUrl, nullptr, true,
                                               QVariantMap{{"showAlbumArtImage", false}, {"showFade", true}});
        window = view->GetQmlObject();
        QVERIFY(window);
        QVERIFY2(guard.warnings().isEmpty(), qPrintable(guard.warnings().join('\n')));
    }

    void cleanup()
    {
        view.reset();
        // Objects queued for deletion by the reset are destroyed now, before the next init loads
        // another window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window = nullptr;
    }

    void loadsWithEveryChildAndWithoutWarnings()
    {
        vand::test::QmlWarningGuard guard;
        auto* quickWindow = qobject_cast<QQuickWindow*>(window);
        QVERIFY(quickWindow);
        // Waits until the window is on screen before reading its size.
        QVERIFY(QTest::qWaitForWindowExposed(quickWindow));
        QCOMPARE(quickWindow->minimumSize(), QSize(1366, 768));
        QCOMPARE(window->property("title").toString(), QString("Pelorin"));
        QCOMPARE(window->property("showFade").toBool(), true);
        QCOMPARE(window->property("showAlbumArtImage").toBool(), false);
        QCOMPARE(window->property("marginSize").toInt(), 15);
        // Each alias must resolve to an object; the alias name is the failure message.
        for (const char* alias : {"statusBannerControl", "mixerControl", "aboutWindow", "menu", "editPanelControl",
                                  "timelineControl", "scoreControl"}) {
            QVERIFY2(window->property(alias).value<QObject*>(), alias);
        }
        QVERIFY(window->property("editPanelControl").value<QObject*>()->findChild<QObject*>("editBar"));
        // This guard spans the exposure wait and the checks, so warnings raised once the window is
        // shown also fail.
        QVERIFY2(guard.warnings().isEmpty(), qPrintable(guard.warnings().join('\n')));
    }

    // The controller connects to these by signature string, so a renamed or retyped signal in the
    // QML would only surface at run time; this list pins each one.
    void offersTheSignalsTheControllerConnects()
    {
        const QStringList signatures = {"play()",
                                        "stop()",
                                        "pause()",
                                        "fade(int)",
                                        "continueFlow()",
                                        "nextSong()",
                                        "prevSong()",
                                        "jumpToBar(QString)",
                                        "changelogManagerOpened()",
                                        "outputPathsOpened()",
                                        "getLatestLogClicked()",
                                        "caesuraButtonPressed(int)",
                                        "markerButtonPressed(int)",
                                        "oscButtonPressed(int)",
                                        "skipButtonPressed(int,int)",
                                        "vampButtonPressed(int,int)",
                                        "cutButtonPressed(int,int)",
                                        "transposeButtonPressed(int,int)",
                                        "tempoButtonPressed(int,int)",
                                        "repeatButtonPressed(int,int)",
                                        "clickButtonPressed(int,int)",
                                        "songIndexChanged()",
                                        "playStarted()",
                                        "stopped()",
                                        "paused()",
                                        "fading()",
                                        "jumpToBarResult(bool)",
                                        "closing(QQuickCloseEvent*)"};
        const QMetaObject* mo = window->metaObject();
        for (const QString& signature : signatures) {
            // indexOfSignal takes the normalized form, so the list is written without spaces, as
            // in "skipButtonPressed(int,int)"; any missing signature names itself in the failure.
            const int index = mo->indexOfSignal(signature.toLatin1().constData());
            QVERIFY2(index >= 0, qPrintable(signature));
        }
    }

    void bannerPropertiesReachTheBanner()
    {
        QObject* banner = window->property("statusBannerControl").value<QObject*>();
        // The window forwards each of these properties to the status banner.
        window->setProperty("measure", "7");
        window->setProperty("beat", "3");
        window->setProperty("key", "D");
        window->setProperty("songTitle", "Overture");
        window->setProperty("volumeLevelPercent", 0.5);
        window->setProperty("flowControlLabel", "Vamp");
        window->setProperty("flowControlValue", "2");
        window->setProperty("flowControlBackgroundColor", QColor("#3a7d44"));
        // Measure and beat are zero-padded for display: "7" shows as "0007" and "3" as "03".
        QCOMPARE(childItem(banner, "measureDigits")->property("text").toString(), QString("0007"));
        QCOMPARE(childItem(banner, "beatDigits")->property("text").toString(), QString("03"));
        QCOMPARE(banner->property("key").toString(), QString("D"));
        QCOMPARE(banner->property("songTitle").toString(), QString("Overture"));
        QCOMPARE(banner->property("volumeLevelPercent").toDouble(), 0.5);
        QCOMPARE(banner->property("flowControlLabel").toString(), QString("Vamp"));
        QCOMPARE(banner->property("flowControlValue").toString(), QString("2"));
        QCOMPARE(banner->property("flowControlBackgroundColor").value<QColor>(), QColor("#3a7d44"));

        QObject* art = banner->property("albumArtImageControl").value<QObject*>();
        window->setProperty("albumArtImageUrl", QUrl("qrc:/images/pelorin.png"));
        // The URL reaches the image unchanged.
        QCOMPARE(art->property("source").toUrl(), QUrl("qrc:/images/pelorin.png"));
        QTRY_COMPARE(art->property("status").toInt(), 1); // Image.Ready, loaded off the GUI thread
        // Toggling showAlbumArtImage turns the art's visibility on and off.
        window->setProperty("showAlbumArtImage", true);
        QCOMPARE(art->property("visible").toBool(), true);
        window->setProperty("showAlbumArtImage", false);
        QCOMPARE(art->property("visible").toBool(), false);
    }

    void cornerLogoStartsWithTheMakersLogo()
    {
        QObject* logo = window->findChild<QObject*>("cornerLogo");
        // By default the corner shows a logo from the resource system, and it loads.
        QCOMPARE(window->property("cornerLogoSource").toUrl(), QUrl("qrc:/images/vand_flat_logo.png"));
        QTRY_COMPARE(logo->property("status").toInt(), 1); // Image.Ready
        // A new source must load too; the logo's height is 80 afterwards.
        window->setProperty("cornerLogoSource", QUrl("qrc:/images/pelorin"));
        QTRY_COMPARE(logo->property("status").toInt(), 1);
        QCOMPARE(logo->property("height").toInt(), 80);
    }

    // Ticks in the rows follow 25 ticks per unit. A selection of 40 to 80 gives 1000 to 2000 at
    // every zoom, so selection values are not scaled by viewScale. The playhead position is
    // divided by the zoom: x 40 at zoom 2 gives 40 × 25 / 2 = 500, at zoom 0.5 it gives 2000, and
    // x 10 at zoom 1 gives 250. Without an active selection the playhead gives both ends, so start
    // equals end.
    void editButtonsEmitTicks_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("selectionActive");
        QTest::addColumn<int>("selectionStart");
        QTest::addColumn<int>("selectionEnd");
        QTest::addColumn<double>("viewScale");
        QTest::addColumn<double>("playheadX");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end"); // -1: the signal carries the start alone

        QTest::newRow("skip, selection 40-80 at zoom 1") << "skip" << true << 40 << 80 << 1.0 << 0.0 << 1000 << 2000;
        // Selection values are set but inactive, so the playhead decides.
        QTest::newRow("skip, playhead 40 at zoom 2") << "skip" << false << 40 << 80 << 2.0 << 40.0 << 500 << 500;
        QTest::newRow("skip, selection 40-80 at zoom 2") << "skip" << true << 40 << 80 << 2.0 << 0.0 << 1000 << 2000;
        QTest::newRow("vamp, selection") << "vamp" << true << 4 << 12 << 1.0 << 0.0 << 100 << 300;
        QTest::newRow("cut, playhead") << "cut" << false << 0 << 0 << 1.0 << 10.0 << 250 << 250;
        QTest::newRow("transpose, selection") << "transpose" << true << 40 << 80 << 1.0 << 0.0 << 1000 << 2000;
        QTest::newRow("tempo, selection") << "tempo" << true << 40 << 80 << 1.0 << 0.0 << 1000 << 2000;
        QTest::newRow("repeat, playhead at zoom 0.5") << "repeat" << false << 0 << 0 << 0.5 << 40.0 << 2000 << 2000;
        QTest::newRow("click, selection") << "click" << true << 40 << 80 << 1.0 << 0.0 << 1000 << 2000;
        // caesura, marker and osc send one tick: the selection start when a selection is active,
        // otherwise the playhead's.
        QTest::newRow("caesura, selection") << "caesura" << true << 40 << 80 << 1.0 << 0.0 << 1000 << -1;
        QTest::newRow("caesura, playhead") << "caesura" << false << 40 << 80 << 1.0 << 12.0 << 300 << -1;
        QTest::newRow("marker, playhead at zoom 2") << "marker" << false << 0 << 0 << 2.0 << 40.0 << 500 << -1;
        QTest::newRow("osc, selection at zoom 4") << "osc" << true << 40 << 80 << 4.0 << 0.0 << 1000 << -1;
    }
    void editButtonsEmitTicks()
    {
        QFETCH(QString, button);
        QFETCH(bool, selectionActive);
        QFETCH(int, selectionStart);
        QFETCH(int, selectionEnd);
        QFETCH(double, viewScale);
        QFETCH(double, playheadX);
        QFETCH(int, start);
        QFETCH(int, end);

        QObject* tl = timeline();
        // All inputs are set before the press; the emitted ticks are derived from them.
        tl->setProperty("selectionActive", selectionActive);
        tl->setProperty("selectionStart", selectionStart);
        tl->setProperty("selectionEnd", selectionEnd);
        tl->setProperty("viewScale", viewScale);
        tl->property("playheadItem").value<QObject*>()->setProperty("x", playheadX);

        // The panel's signal and the window's relayed signal share one name, such as
        // "skipButtonPressed".
        const QByteArray name = button.toLatin1() + "ButtonPressed";
        // The leading "2" is the code Qt's SIGNAL macro puts before a signal signature, and the
        // argument list depends on whether the row expects an end tick.
        const QByteArray signature = "2" + name + (end < 0 ? "(int)" : "(int,int)");
        QSignalSpy spy(window, signature.constData());
        QVERIFY(spy.isValid());
        QObject* panel = window->property("editPanelControl").value<QObject*>();
        // Emits the panel's signal by name; the window must relay it once, with the derived ticks.
        QVERIFY(QMetaObject::invokeMethod(panel, name.constData()));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), start);
        if (end >= 0)
            QCOMPARE(spy.at(0).at(1).toInt(), end);
    }

    void songIndexChangeIsRelayed()
    {
        QSignalSpy spy(window, SIGNAL(songIndexChanged()));
        QObject* panel = window->property("editPanelControl").value<QObject*>();
        // The window relays the edit panel's songIndexChanged once.
        QVERIFY(QMetaObject::invokeMethod(panel, "songIndexChanged"));
        QCOMPARE(spy.count(), 1);
    }

    void selectionFromTicks()
    {
        QObject* tl = timeline();
        // The reverse conversion: 1000 ticks become 40 and 2000 become 80, at the same 25 ticks
        // per unit.
        QVERIFY(QMetaObject::invokeMethod(window, "setSelectionStart", Q_ARG(QVariant, 1000)));
        QCOMPARE(tl->property("selectionStart").toInt(), 40);
        // Setting the start alone leaves the selection inactive; setting the end activates it.
        QCOMPARE(tl->property("selectionActive").toBool(), false);
        QVERIFY(QMetaObject::invokeMethod(window, "setSelectionEnd", Q_ARG(QVariant, 2000)));
        QCOMPARE(tl->property("selectionEnd").toInt(), 80);
        QCOMPARE(tl->property("selectionActive").toBool(), true);

        // Round trip through the skip button at zoom 1.
        QSignalSpy spy(window, SIGNAL(skipButtonPressed(int, int)));
        QObject* panel = window->property("editPanelControl").value<QObject*>();
        QVERIFY(QMetaObject::invokeMethod(panel, "skipButtonPressed"));
        QCOMPARE(spy.at(0).at(0).toInt(), 1000);
        QCOMPARE(spy.at(0).at(1).toInt(), 2000);
    }

    void refusesToCloseByItself()
    {
        auto* quickWindow = qobject_cast<QQuickWindow*>(window);
        QVERIFY(QTest::qWaitForWindowExposed(quickWindow));
        QSignalSpy closing(window, SIGNAL(closing(QQuickCloseEvent*)));
        QVERIFY(closing.isValid());
        // close() reports that the window was not closed; the closing signal is emitted once and
        // the window stays visible.
        QVERIFY(!quickWindow->close());
        QCOMPARE(closing.count(), 1);
        QVERIFY(quickWindow->isVisible());

        // The menu's Quit goes the same way.
        QObject* menu = window->property("menu").value<QObject*>();
        menu->setProperty("appName", "Pelorin");
        // A controller is set on the menu before Ctrl+Q is pressed; Quit then emits closing a
        // second time without hiding the window.
        ResponsiveMenuController controller(false, "Pelorin", menu, &engine, true);
        QTest::keyClick(quickWindow, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(closing.count(), 2);
        QVERIFY(quickWindow->isVisible());
    }

    // Each row names the signal sent after playStarted and the play control state expected after
    // both.
    void transportStateFollowsThePlayer_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<bool>("stopToggled");
        QTest::addColumn<bool>("pauseEnabled");
        QTest::addColumn<bool>("pauseToggled");
        QTest::addColumn<bool>("fadeEnabled");
        // Each row starts from the state after playStarted; paused changes
        // neither stop nor pause enablement.
        QTest::newRow("playStarted") << "playStarted" << true << true << false << true;
        QTest::newRow("paused") << "paused" << true << true << true << false;
        // stopped clears all four; fading keeps stop and pause as playStarted set them but
        // disables fade.
        QTest::newRow("stopped") << "stopped" << false << false << false << false;
        QTest::newRow("fading") << "fading" << true << true << false << false;
    }
    void transportStateFollowsThePlayer()
    {
        QFETCH(QString, signal);
        QFETCH(bool, stopToggled);
        QFETCH(bool, pauseEnabled);
        QFETCH(bool, pauseToggled);
        QFETCH(bool, fadeEnabled);
        QObject* pc = playControl();
        // Before any transport signal, pause and fade are disabled.
        QCOMPARE(pc->property("pauseEnabled").toBool(), false);
        QCOMPARE(pc->property("fadeEnabled").toBool(), false);
        // invokeMethod on a signal's name emits that signal.
        QVERIFY(QMetaObject::invokeMethod(window, "playStarted"));
        QVERIFY(QMetaObject::invokeMethod(window, signal.toLatin1().constData()));
        QCOMPARE(pc->property("stopToggled").toBool(), stopToggled);
        QCOMPARE(pc->property("pauseEnabled").toBool(), pauseEnabled);
        QCOMPARE(pc->property("pauseToggled").toBool(), pauseToggled);
        QCOMPARE(pc->property("fadeEnabled").toBool(), fadeEnabled);
    }

    // Starts from stopped instead of playStarted: paused toggles the pause button but leaves stop
    // untoggled and pause disabled.
    void pausedLeavesStopAndPauseEnablementAlone()
    {
        QObject* pc = playControl();
        QVERIFY(QMetaObject::invokeMethod(window, "stopped"));
        QVERIFY(QMetaObject::invokeMethod(window, "paused"));
        QCOMPARE(pc->property("stopToggled").toBool(), false);
        QCOMPARE(pc->property("pauseEnabled").toBool(), false);
        QCOMPARE(pc->property("pauseToggled").toBool(), true);
    }

    void transportSignalsAreRelayed_data()
    {
        // The play control's signal and the window signal expected to relay it; in these rows both
        // share the name.
        QTest::addColumn<QString>("playControlSignal");
        QTest::addColumn<QString>("windowSignature");
        QTest::newRow("play") << "play"
                              << "play()";
        QTest::newRow("stop") << "stop"
                              << "stop()";
        QTest::newRow("pause") << "pause"
                               << "pause()";
        QTest::newRow("continueFlow") << "continueFlow"
                                      << "continueFlow()";
        QTest::newRow("nextSong") << "nextSong"
                                  << "nextSong()";
        QTest::newRow("prevSong") << "prevSong"
                                  << "prevSong()";
    }
    void transportSignalsAreRelayed()
    {
        QFETCH(QString, playControlSignal);
        QFETCH(QString, windowSignature);
        // The spy is built from the signature with Qt's signal code prefix, as in
        // editButtonsEmitTicks.
        QSignalSpy spy(window, ("2" + windowSignature.toLatin1()).constData());
        QVERIFY(spy.isValid());
        QVERIFY(QMetaObject::invokeMethod(playControl(), playControlSignal.toLatin1().constData()));
        QCOMPARE(spy.count(), 1);
    }

    void fadeCarriesItsTime()
    {
        QSignalSpy spy(window, SIGNAL(fade(int)));
        // The fade time given to the play control, 7000, arrives unchanged on the window's fade
        // signal.
        QVERIFY(QMetaObject::invokeMethod(playControl(), "fade", Q_ARG(int, 7000)));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 7000);
    }

    void continueHighlightReachesThePlayControl()
    {
        // Both properties are forwarded from the window to the play control.
        window->setProperty("highlightContinueButton", true);
        QCOMPARE(playControl()->property("highlightContinueButton").toBool(), true);
        window->setProperty("showFade", false);
        QCOMPARE(playControl()->property("showFade").toBool(), false);
    }

    void jumpToBarRoundTrip_data()
    {
        // found is the answer given to the request, and pressOk chooses the OK button over Return.
        // A bar that is not found keeps the popup open with "Bar not found!" in the field; a found
        // one closes it and empties the field.
        QTest::addColumn<bool>("found");
        QTest::addColumn<bool>("pressOk");
        QTest::addColumn<bool>("staysOpen");
        QTest::newRow("Return, bar found") << true << false << false;
        QTest::newRow("Return, bar missing") << false << false << true;
        QTest::newRow("OK, bar found") << true << true << false;
        QTest::newRow("OK, bar missing") << false << true << true;
    }
    void jumpToBarRoundTrip()
    {
        QFETCH(bool, found);
        QFETCH(bool, pressOk);
        QFETCH(bool, staysOpen);
        auto* quickWindow = qobject_cast<QQuickWindow*>(window);
        QVERIFY(QTest::qWaitForWindowExposed(quickWindow));

        // Wired as the main controller wires it: by signature, both ways.
        JumpAnswer answer;
        answer.found = found;
        // The window's request goes to the answer's slot, and the answer's result is forwarded
        // straight to the window's own jumpToBarResult signal.
        QVERIFY(QObject::connect(window, SIGNAL(jumpToBar(QString)), &answer, SLOT(JumpToBar_(QString))));
        QVERIFY(QObject::connect(&answer, SIGNAL(JumpToBarResult(bool)), window, SIGNAL(jumpToBarResult(bool))));

        QObject* popup = jumpToBar()->findChild<QObject*>("jumpToBarPopup");
        QObject* field = jumpToBar()->findChild<QObject*>("barField");
        QVERIFY(popup && field);
        // Opening and focusing take event processing, so both are polled.
        QVERIFY(QMetaObject::invokeMethod(window, "startJumpToBar"));
        QTRY_VERIFY(popup->property("opened").toBool());
        QTRY_VERIFY(field->property("activeFocus").toBool());

        // Keys go to the focused bar field, which then holds "12".
        QTest::keyClick(quickWindow, '1');
        QTest::keyClick(quickWindow, '2');
        if (pressOk) {
            auto* ok = childItem(jumpToBar(), "okButton");
            QVERIFY(ok);
            // Clicks the button's centre, mapped to window coordinates.
            QTest::mouseClick(quickWindow, Qt::LeftButton, {},
                              ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2)).toPoint());
        } else {
            QTest::keyClick(quickWindow, Qt::Key_Return);
        }
        // One request only, so confirming does not send the bar twice.
        QCOMPARE(answer.requests, QStringList{"12"});
        if (staysOpen) {
            // The answer arrived synchronously, so an open popup is checked at once; closing on
            // success is polled instead.
            QVERIFY(popup->property("opened").toBool());
            QCOMPARE(field->property("text").toString(), QString("Bar not found!"));
        } else {
            QTRY_VERIFY(!popup->property("visible").toBool());
            QCOMPARE(field->property("text").toString(), QString());
        }
    }

    void menuCommandsHandledByTheWindow_data()
    {
        // The menu's signal name and the window signal that relays it; "outputPaths" is relayed as
        // "outputPathsOpened()".
        QTest::addColumn<QString>("menuSignal");
        QTest::addColumn<QString>("windowSignature");
        QTest::newRow("past logs") << "changelogManagerOpened"
                                   << "changelogManagerOpened()";
        QTest::newRow("output paths") << "outputPaths"
                                      << "outputPathsOpened()";
        QTest::newRow("latest log") << "getLatestLogClicked"
                                    << "getLatestLogClicked()";
    }
    void menuCommandsHandledByTheWindow()
    {
        QFETCH(QString, menuSignal);
        QFETCH(QString, windowSignature);
        QObject* menu = window->property("menu").value<QObject*>();
        QSignalSpy spy(window, ("2" + windowSignature.toLatin1()).constData());
        QVERIFY(spy.isValid());
        QVERIFY(QMetaObject::invokeMethod(menu, menuSignal.toLatin1().constData()));
        QCOMPARE(spy.count(), 1);
    }

    void jumpToBarFromTheMenuOpensThePopup()
    {
        auto* quickWindow = qobject_cast<QQuickWindow*>(window);
        QVERIFY(QTest::qWaitForWindowExposed(quickWindow));
        QObject* popup = jumpToBar()->findChild<QObject*>("jumpToBarPopup");
        // Ctrl+B opens the same popup that startJumpToBar opens.
        QTest::keyClick(quickWindow, Qt::Key_B, Qt::ControlModifier);
        QTRY_VERIFY(popup->property("opened").toBool());
    }

    void barBeatClickOpensThePopup()
    {
        auto* quickWindow = qobject_cast<QQuickWindow*>(window);
        QVERIFY(QTest::qWaitForWindowExposed(quickWindow));
        QObject* popup = jumpToBar()->findChild<QObject*>("jumpToBarPopup");
        auto* digits = childItem(window, "measureDigits");
        QVERIFY(digits);
        // Clicking the centre of the measure digits in the banner opens the jump-to-bar popup.
        QTest::mouseClick(quickWindow, Qt::LeftButton, {},
                          digits->mapToScene(QPointF(digits->width() / 2, digits->height() / 2)).toPoint());
        QTRY_VERIFY(popup->property("opened").toBool());
    }

    void plusKeyAndEqualsZoomIn()
    {
        auto* quickWindow = qobject_cast<QQuickWindow*>(window);
        QVERIFY(QTest::qWaitForWindowExposed(quickWindow));
        QObject* menu = window->property("menu").value<QObject*>();
        ResponsiveMenuController controller(false, "Pelorin", menu, &engine, true);
        // Zoom-in requests are counted on the controller set on the menu.
        QSignalSpy zoomIn(&controller, &ResponsiveMenuController::ZoomInRequested);
        // Keypad plus and plain = each request zoom-in once.
        QTest::keyClick(quickWindow, Qt::Key_Plus, Qt::KeypadModifier);
        QCOMPARE(zoomIn.count(), 1);
        QTest::keyClick(quickWindow, Qt::Key_Equal);
        QCOMPARE(zoomIn.count(), 2);

        // Still so after the jump-to-bar popup has come and gone.
        QObject* popup = jumpToBar()->findChild<QObject*>("jumpToBarPopup");
        QVERIFY(QMetaObject::invokeMethod(window, "startJumpToBar"));
        QTRY_VERIFY(popup->property("opened").toBool());
        QTest::keyClick(quickWindow, Qt::Key_Plus, Qt::KeypadModifier);
        QCOMPARE(zoomIn.count(), 2); // the popup holds the keyboard
        // Escape closes the popup; once it is hidden, the shortcut works again.
        QTest::keyClick(quickWindow, Qt::Key_Escape);
        QTRY_VERIFY(!popup->property("visible").toBool());
        QTest::keyClick(quickWindow, Qt::Key_Plus, Qt::KeypadModifier);
        QCOMPARE(zoomIn.count(), 3);
    }

    void menuControllerOnTheRealMenu()
    {
        auto* quickWindow = qobject_cast<QQuickWindow*>(window);
        QVERIFY(QTest::qWaitForWindowExposed(quickWindow));
        QObject* menu = window->property("menu").value<QObject*>();
        // Constructing the controller writes the application name onto the menu, as the next check
        // shows.
        ResponsiveMenuController controller(true, "Pelorin", menu, &engine, false);
        QCOMPARE(menu->property("appName").toString(), QString("Pelorin"));

        QSignalSpy save(&controller, &ResponsiveMenuController::saveRequested);
        QSignalSpy undo(&controller, &ResponsiveMenuController::UndoRequested);
        QSignalSpy osc(&controller, &ResponsiveMenuController::oscManagerClicked);
        QSignalSpy audio(&controller, &ResponsiveMenuController::audioManagerClicked);
        QSignalSpy del(&controller, &ResponsiveMenuController::DeleteRequested);

        // Before UpdateUndoRedoState, the save and undo shortcuts emit nothing; after the call
        // with these arguments, each emits once.
        QTest::keyClick(quickWindow, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(quickWindow, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(save.count(), 0);
        QCOMPARE(undo.count(), 0);
        controller.UpdateUndoRedoState(true, false, true, false);
        QTest::keyClick(quickWindow, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(quickWindow, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(save.count(), 1);
        QCOMPARE(undo.count(), 1);

        // OSC switched off by the product: its shortcut reaches nobody.
        QTest::keyClick(quickWindow, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(osc.count(), 0);
        QTest::keyClick(quickWindow, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(audio.count(), 1);

        // Delete and Backspace each request a delete, so two in all.
        QTest::keyClick(quickWindow, Qt::Key_Delete);
        QTest::keyClick(quickWindow, Qt::Key_Backspace);
        QCOMPARE(del.count(), 2);

        // About opens the About box the menu hosts.
        QObject* about = window->property("aboutWindow").value<QObject*>();
        QVERIFY(about);
        // The About box is found as any descendant of aboutWindow whose opened property is true.
        auto aboutOpen = [about] {
            for (QObject* o : about->findChildren<QObject*>()) {
                if (o->property("opened").toBool())
                    return true;
            }
            return false;
        };
        QVERIFY(!aboutOpen());
        QVERIFY(QMetaObject::invokeMethod(menu, "aboutClicked"));
        QTRY_VERIFY(aboutOpen());
    }

    // The first opening of the menu builds its popups without a warning
    // (its separators warned, one each, when made outside the scene), and
    // every submenu holds its entries and separators.
    void menuOpensWithoutWarnings()
    {
        auto* quickWindow = qobject_cast<QQuickWindow*>(window);
        QVERIFY(QTest::qWaitForWindowExposed(quickWindow));
        auto* icon = qobject_cast<QQuickItem*>(window->property("menu").value<QObject*>());
        QVERIFY(icon);
        // The main menu does not exist until the menu is first opened.
        QVERIFY(!window->findChild<QObject*>("mainMenu"));

        vand::test::QmlWarningGuard guard;
        // Clicks ten units into the menu icon, in window coordinates.
        QTest::mouseClick(quickWindow, Qt::LeftButton, {}, icon->mapToScene(QPointF(10, 10)).toPoint());
        QObject* mainMenu = nullptr;
        // Polls until the main menu exists and is open, keeping the found object for the checks
        // below.
        QTRY_VERIFY((mainMenu = window->findChild<QObject*>("mainMenu")) && mainMenu->property("opened").toBool());
        QVERIFY2(guard.warnings().isEmpty(), qPrintable(guard.warnings().join('\n')));

        // Expected entries and separators for each submenu title; File, for example, holds five
        // entries and two separators.
        const std::map<QString, std::pair<int, int>> entriesAndSeparators = {{"File", {5, 2}},   {"Edit", {4, 1}},
                                                                             {"Player", {8, 1}}, {"View", {2, 0}},
                                                                             {"Tools", {4, 0}},  {"Help", {2, 0}}};
        QStringList titles;
        for (QObject* submenu : mainMenu->findChildren<QObject*>(Qt::FindDirectChildrenOnly)) {
            const QString title = submenu->property("title").toString();
            // Untitled direct children are skipped; every titled one must be in the map.
            if (title.isEmpty())
                continue;
            titles << title;
            QVERIFY2(entriesAndSeparators.count(title), qPrintable(title));
            int entries = 0;
            int separators = 0;
            const int count = submenu->property("count").toInt();
            for (int j = 0; j < count; ++j) {
                QQuickItem* item = nullptr;
                QVERIFY(QMetaObject::invokeMethod(submenu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, j)));
                QVERIFY(item);
                // Separators are told apart by their Quick Controls class; any other item counts
                // as an entry.
                if (item->inherits("QQuickMenuSeparator"))
                    ++separators;
                else
                    ++entries;
            }
            QCOMPARE(std::make_pair(entries, separators), entriesAndSeparators.at(title));
        }
        // Counts the titles too, so a submenu missing from the menu also fails.
        QCOMPARE(titles.size(), int(entriesAndSeparators.size()));
        QVERIFY(QMetaObject::invokeMethod(mainMenu, "close"));
        QTRY_VERIFY(!mainMenu->property("visible").toBool());
        // Checked again so warnings raised while closing fail as well.
        QVERIFY2(guard.warnings().isEmpty(), qPrintable(guard.warnings().join('\n')));
    }

    void scoreTabFollowsShowScore()
    {
        auto* tab = childItem(window, "scoreTab");
        QVERIFY(tab);
        // The score tab is hidden until showScore is set.
        QCOMPARE(tab->isVisible(), false);
        window->setProperty("showScore", true);
        QCOMPARE(tab->isVisible(), true);
        auto* stack = childItem(window, "modeStack");
        // Showing the tab does not switch the mode stack away from index 0.
        QCOMPARE(stack->property("currentIndex").toInt(), 0);
    }
};

// Supplies main, creating the application object and running each private slot as a test.
QTEST_MAIN(TestMusicalMain)
#include "tst_musicalmain.moc"
