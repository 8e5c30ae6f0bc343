// The edit controller on the small demo show with the real views: what a
// refresh rebuilds for the codes it gets, the selection rules, delete, undo
// and redo with and without something to act on (per song), refused edits,
// a marker row click, the song switch and the toolbar's flags.

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <mutex>

#include "CL/Editor.h"
#include "EditFixture.h"
#include "kit/Log.h"
#include "model/BarsBeatsEventSequence.h"
#include "notify/CallbackDispatcher.h"

using edit_test::EditFixture;
using vand::qt::EditController;
using vand::qt::TimelineEditController;

namespace {

// Lines logged while alive, as "area: text".
class LogCapture
{
public:
    // Installs a sink that stores each logged line as area, ": ", then text; the log level is
    // dropped, so tests can match lines only by that text, as with the "edit: A click change"
    // filter below. The mutex guards lines_ because the sink and Lines() may run at the same time.
    LogCapture()
    {
        // The lambda captures this, so the sink must be cleared before the object goes; the
        // destructor does that.
        kit::SetLogSink([this](kit::LogLevel, std::string_view area, std::string_view text) {
            std::lock_guard lock(mutex_);
            lines_ << QString::fromUtf8(area.data(), int(area.size())) + ": "
                          + QString::fromUtf8(text.data(), int(text.size()));
        });
    }
    ~LogCapture() { kit::SetLogSink({}); }
    // Returns a copy taken under the lock, so the caller can filter it while more lines may still
    // arrive.
    QStringList Lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    // Mutable so that the const Lines() can take the lock.
    mutable std::mutex mutex_;
    QStringList lines_;
};

// Counts the publications of a dispatcher name while alive.
class Publications
{
public:
    // Registers with this object as the target, so the destructor removes exactly these callbacks
    // and cleanup() finds the dispatcher empty again.
    explicit Publications(const std::string& name)
    {
        // count rises on every publication. values only grows when the payload is non-null, read
        // as a bool, so it can hold fewer entries than count.
        notify::callbackDispatcher.AddCallback(this, name, [this](void* data) {
            ++count;
            if (data)
                values.push_back(*static_cast<bool*>(data));
        });
    }
    ~Publications() { notify::callbackDispatcher.RemoveCallbacksForTarget(this); }
    int count = 0;
    std::vector<bool> values;
};

// The order is undo, redo, save, share, the same order the tests read back from
// UpdateUndoRedoState: state[2] is compared with Save and state[3] with Share.
QList<QVariant> Flags(bool canUndo, bool canRedo, bool canSave, bool canShare)
{
    return {canUndo, canRedo, canSave, canShare};
}

} // namespace

// Each slot builds its own EditFixture, so no rows share state except the process-wide dispatcher
// that cleanup() checks.
class TestEditController : public QObject
{
    Q_OBJECT
private slots:
    // The process-wide dispatcher outlives the test: a subscription left
    // behind would be called with a dangling target by the next one.
    void cleanup() { QCOMPARE(notify::callbackDispatcher->CallbackCount(), std::size_t(0)); }

    // `bars`: the bars and beats are reloaded; `warned`: the click warning
    // is logged, only where a click change moved the beats.
    void refreshFollowsTheEditedKinds_data()
    {
        // firstEdit names an edit made before the refresh: "" for none, "marker", or "beat-moving
        // click". codes goes to RefreshAfterEdit as is. events and markers say whether each list
        // model resets once.
        QTest::addColumn<QString>("firstEdit");
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<bool>("events");
        QTest::addColumn<bool>("markers");
        QTest::addColumn<bool>("bars");
        QTest::addColumn<bool>("warned");

        // A marker code alone resets only the marker list. The events keep their model and the
        // bars keep their object.
        QTest::newRow("marker code") << "" << QList<int>{'E'} << false << true << false << false;
        QTest::newRow("cut code") << "" << QList<int>{'B'} << true << false << false << false;
        // A click code reloads the bars even when the beats stay the same, but no warning is
        // logged because nothing moved.
        QTest::newRow("click code, beats unchanged") << "" << QList<int>{'L'} << true << false << true << false;
        QTest::newRow("marker and cut codes") << "" << QList<int>{'E', 'B'} << true << true << false << false;
        // With an empty code list, the kinds come from the last edit made. Here that edit is a
        // marker, so only the markers reset, as with the explicit 'E' row.
        QTest::newRow("no codes: the last edit, a marker")
            << "marker" << QList<int>{} << false << true << false << false;
        // With no codes and no earlier edit, every kind is reloaded. Still no warning is logged,
        // because the beats did not move.
        QTest::newRow("no codes, no edit yet: every kind") << "" << QList<int>{} << true << true << true << false;
        QTest::newRow("no codes: the last edit, a click that moves the beats")
            << "beat-moving click" << QList<int>{} << true << false << true << true;
        // The same warning case as the row above, with the click code given explicitly instead of
        // being taken from the last edit.
        QTest::newRow("click code: a click that moves the beats")
            << "beat-moving click" << QList<int>{'L'} << true << false << true << true;
    }

    void refreshFollowsTheEditedKinds()
    {
        QFETCH(QString, firstEdit);
        QFETCH(QList<int>, codes);
        QFETCH(bool, events);
        QFETCH(bool, markers);
        QFETCH(bool, bars);
        QFETCH(bool, warned);

        EditFixture f;
        if (firstEdit == "marker") {
            f.Editor().AddEvent(CL::Marker(f.model->markers[0]->abs_time() + 100, "New", ""));
        } else if (firstEdit == "beat-moving click") {
            // Eighths where the song clicks quarters, over two bars.
            const auto& grid = *f.model->barsBeats;
            // The click runs from bar 1 to bar 3, so bar index 3 must exist, which needs at least
            // four bars.
            QVERIFY(grid.GetBarCount() > 3);
            f.Editor().AddEvent(
                CL::Click(static_cast<UInt32>(grid.GetBar(1).tick), static_cast<UInt32>(grid.GetBar(3).tick), "", 16));
            // The fixture's engine only records the reload the refresh asks
            // for; the player's own reload gives the new beats.
            f.engine->vand::Pelorin2AudioInterface::LoadNewChangeLog();
        }
        // Selects something first, so the test can check that every refresh clears the selection
        // and publishes that exactly once.
        f.model->SetSelectedEvent(f.model->changeLogPanelEvents.front().get());
        QVERIFY(f.model->selectedEvent);
        // Runs pending timers and then drains the script, so the later Take() sees only the calls
        // made by the refresh.
        f.FireTimers();
        f.script->Take();

        // The spies, publications and log capture are all created after the setup edits, so they
        // count only what RefreshAfterEdit causes.
        QSignalSpy eventResets(f.edit->GetEventList()->GetModel(), &QAbstractItemModel::modelReset);
        QSignalSpy markerResets(f.edit->GetMarkerList()->GetModel(), &QAbstractItemModel::modelReset);
        QSignalSpy states(f.edit.get(), &EditController::UpdateUndoRedoState);
        // barsBeats is held by handle. A reload shows up as a different handle, not as changed
        // contents, which is what the bars column compares.
        const auto barsBefore = f.model->barsBeats;
        // The QPointer goes null when the old timeline item is deleted. That deletion is deferred,
        // so it only shows after the posted DeferredDelete events have run.
        QPointer<QObject> oldItem = f.timeline->Items().front();
        Publications selection(notify::names::editModelUpdatedSelectedVandEvent);
        Publications needsSave(notify::names::editModelChangeLogNeedsSave);
        LogCapture log;

        f.edit->RefreshAfterEdit(std::vector<int>(codes.begin(), codes.end()));
        // Runs the pending deleteLater deletions now, so the !oldItem check below can observe
        // them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Only the list resets, the bars and the warning depend on the row. The script reload,
        // needsSave, needsUpload, the cleared selection and a single state signal are expected for
        // every row.
        QCOMPARE(eventResets.count(), events ? 1 : 0);
        QCOMPARE(markerResets.count(), markers ? 1 : 0);
        QCOMPARE(f.model->barsBeats != barsBefore, bars);
        QCOMPARE(log.Lines().filter(QStringLiteral("edit: A click change")).size(), warned ? 1 : 0);
        QVERIFY2(!oldItem, "the timeline items are rebuilt");
        QVERIFY(!f.timeline->Items().empty());
        QVERIFY(f.script->Take().contains(QStringLiteral("LoadNewChangeLog")));
        QVERIFY(f.model->needsSave);
        QVERIFY(f.model->needsUpload);
        // needsSave is published exactly once during the refresh, with true as the payload.
        QCOMPARE(needsSave.values, std::vector<bool>{true});
        QCOMPARE(f.model->selectedEvent, nullptr);
        QCOMPARE(selection.count, 1);
        QCOMPARE(states.count(), 1);
    }

    void selectionRules_data()
    {
        // before is selected first and candidate second. after is what the model holds once both
        // are done. publications counts the selection publications made by the second call only.
        // osc switches OSC support in the fixture.
        QTest::addColumn<bool>("osc");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("publications");

        // With nothing selected, a panel event is taken as is and published once.
        QTest::newRow("panel event") << true << "none"
                                     << "repeat"
                                     << "repeat" << 1;
        // Selecting the event that is already selected keeps it and publishes nothing, so a
        // publication means the selection changed.
        QTest::newRow("the selected event again") << true << "repeat"
                                                  << "repeat"
                                                  << "repeat" << 0;
        // A clone that equals panel row A5 is accepted, and the model then holds the clone's own
        // pointer.
        QTest::newRow("an equal copy of a panel event") << true << "none"
                                                        << "repeat copy"
                                                        << "repeat copy" << 1;
        QTest::newRow("marker") << true << "repeat"
                                << "marker"
                                << "marker" << 1;
        // Unlike the panel case above, a clone of a marker is not accepted: the earlier selection
        // is cleared. So markers are matched as the objects themselves, not by being equal.
        QTest::newRow("a copy of a marker is no marker") << true << "repeat"
                                                         << "marker copy"
                                                         << "none" << 1;
        QTest::newRow("OSC event, OSC on") << true << "none"
                                           << "osc"
                                           << "osc" << 1;
        // With OSC off, an OSC event is rejected, and the event that was selected before is
        // dropped as well.
        QTest::newRow("OSC event, OSC off: cleared") << false << "repeat"
                                                     << "osc"
                                                     << "none" << 1;
        QTest::newRow("unknown event clears") << true << "repeat"
                                              << "unknown"
                                              << "none" << 1;
        // An unknown event with nothing selected leaves the selection null and publishes nothing,
        // since nothing changed.
        QTest::newRow("unknown event, nothing selected") << true << "none"
                                                         << "unknown"
                                                         << "none" << 0;
        QTest::newRow("null clears") << true << "marker"
                                     << "null"
                                     << "none" << 1;
    }

    void selectionRules()
    {
        QFETCH(bool, osc);
        QFETCH(QString, before);
        QFETCH(QString, candidate);
        QFETCH(QString, after);
        QFETCH(int, publications);

        EditFixture f(osc);
        auto& panel = f.model->changeLogPanelEvents;
        // Clone() gives a separate object equal to row A5, for the "repeat copy" case.
        const auto repeatCopy = panel[static_cast<std::size_t>(f.PanelRow("A5"))]->Clone();
        const auto markerCopy = f.model->markers[1]->Clone();
        const CL::Cut unknown(100, 200, "B99", 0);
        // "none" and "null" both map to nullptr. The two names only label the rows: one as the
        // starting state, the other as a candidate.
        const std::map<QString, cmn::VandEvent*> events = {
            {"none", nullptr},
            {"null", nullptr},
            {"repeat", panel[static_cast<std::size_t>(f.PanelRow("A5"))].get()},
            {"repeat copy", repeatCopy.get()},
            {"marker", f.model->markers[1]},
            {"marker copy", markerCopy.get()},
            {"osc", panel[static_cast<std::size_t>(f.PanelRow("S1"))].get()},
            {"unknown", const_cast<CL::Cut*>(&unknown)},
        };
        // Checking the starting state first means a failing row points at the candidate step, not
        // at the setup.
        f.model->SetSelectedEvent(events.at(before));
        QCOMPARE(f.model->selectedEvent, events.at(before));

        // Created after the first selection, so it sees only the candidate's publication.
        Publications published(notify::names::editModelUpdatedSelectedVandEvent);
        f.model->SetSelectedEvent(events.at(candidate));
        QCOMPARE(f.model->selectedEvent, events.at(after));
        QCOMPARE(published.count, publications);
        // The toolbar follows every change.
        QCOMPARE(f.Enabled("editButtonControl"), after != "none");
        QCOMPARE(f.Enabled("deleteButtonControl"), after != "none");
    }

    void deleteUndoRedo_data()
    {
        // action is the step under test and before holds the steps run ahead of it. suspension is
        // the first value recorded in f.suspensions during the action. calls is the script calls
        // it makes. repeatAfter says whether A5 still exists afterwards.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("suspension");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("repeatAfter");

        // Deleting a selection pauses twice and then reloads the change log.
        const QStringList edit{"Pause(false)", "Pause(false)", "LoadNewChangeLog"};
        // Deleting with nothing selected still records the 250 suspension, but it makes no script
        // calls and A5 stays.
        QTest::newRow("delete, nothing selected") << "delete" << QStringList{} << 250 << QStringList{} << true;
        QTest::newRow("delete the selected repeat") << "delete" << QStringList{"select"} << 250 << edit << false;
        // Undo with an empty history still pauses once and records 100, but it reloads nothing.
        QTest::newRow("undo, nothing to undo") << "undo" << QStringList{} << 100 << QStringList{"Pause(false)"} << true;
        QTest::newRow("undo a delete") << "undo" << QStringList{"select", "delete"} << 100
                                       << QStringList{"Pause(false)", "LoadNewChangeLog"} << true;
        // After a delete, there is nothing to redo: one pause, no reload, and A5 stays gone.
        QTest::newRow("redo, nothing to redo")
            << "redo" << QStringList{"select", "delete"} << 100 << QStringList{"Pause(false)"} << false;
        QTest::newRow("redo an undone delete") << "redo" << QStringList{"select", "delete", "undo"} << 100
                                               << QStringList{"Pause(false)", "LoadNewChangeLog"} << false;
    }

    void deleteUndoRedo()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, before);
        QFETCH(int, suspension);
        QFETCH(QStringList, calls);
        QFETCH(bool, repeatAfter);

        EditFixture f;
        // Timers are fired after every step, so deferred work from one step finishes before the
        // next one starts.
        const auto run = [&f](const QString& step) {
            if (step == "select")
                f.model->SetSelectedEvent(
                    f.model->changeLogPanelEvents[static_cast<std::size_t>(f.PanelRow("A5"))].get());
            else if (step == "delete")
                f.edit->DeleteRequested();
            else if (step == "undo")
                f.edit->UndoRequested();
            else if (step == "redo")
                f.edit->RedoRequested();
            f.FireTimers();
        };
        for (const QString& step : before)
            run(step);
        // Captured before the action because an earlier delete may already have set needsSave. For
        // "redo, nothing to redo", no reload happens, yet needsSave must stay true because of that
        // delete.
        const bool needsSaveBefore = f.model->needsSave;
        // Drains the script and clears the suspensions so the checks see only what the action
        // recorded.
        f.script->Take();
        f.suspensions.clear();
        QSignalSpy errors(f.edit.get(), &EditController::error);

        run(action);

        // Checked before front(), which must not be called on an empty list.
        QVERIFY(!f.suspensions.empty());
        QCOMPARE(f.suspensions.front(), suspension);
        QCOMPARE(f.script->Take(), calls);
        QCOMPARE(f.Event("A5") != nullptr, repeatAfter);
        // PanelRow gives a negative row for a missing event. Both the event lookup and the panel
        // list must agree on whether A5 exists.
        QCOMPARE(f.PanelRow("A5") >= 0, repeatAfter);
        // Every action, including ones that do nothing, leaves the selection cleared.
        QCOMPARE(f.model->selectedEvent, nullptr);
        QCOMPARE(f.model->needsSave, calls.contains("LoadNewChangeLog") || needsSaveBefore);
        QCOMPARE(errors.count(), 0);
    }

    void undoFollowsTheSong()
    {
        // Deletes A5 on song 1, so that song has something to undo.
        EditFixture f;
        f.model->SetSelectedEvent(f.model->changeLogPanelEvents[static_cast<std::size_t>(f.PanelRow("A5"))].get());
        f.FireTimers();
        f.edit->DeleteRequested();
        QVERIFY(f.Enabled("undoButtonControl"));

        // Created after the delete, so last() reflects the song loads that follow.
        QSignalSpy states(f.edit.get(), &EditController::UpdateUndoRedoState);
        // Song 2 has its own empty history, so Undo is off. Save and Share stay on from the
        // delete, so that state is kept across the switch.
        f.Load("2");
        QVERIFY(!f.Enabled("undoButtonControl"));
        QCOMPARE(states.last(), Flags(false, false, true, true));
        f.edit->UndoRequested();
        QVERIFY2(!f.Event("A5"), "song 2 has nothing to undo");

        // Going back to song 1 brings its history back: Undo is on again, and undoing restores A5.
        f.Load("1");
        QVERIFY(f.Enabled("undoButtonControl"));
        QCOMPARE(states.last(), Flags(true, false, true, true));
        f.edit->UndoRequested();
        QVERIFY(f.Event("A5"));
    }

    void refusedEdits_data()
    {
        // prefix is the expected start of the error message. Each kind of edit reports with its
        // own prefix.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("prefix");

        QTest::newRow("add past the song's end") << "add" << true << "The edit could not be made on this song. ";
        QTest::newRow("add inside the song") << "add" << false << "";
        QTest::newRow("move past the song's end") << "move" << true << "The edit could not be completed because: ";
        QTest::newRow("move inside the song") << "move" << false << "";
        QTest::newRow("start and end past the song's end")
            << "start and end" << true << "A change to the start or end time could not be completed: ";
    }

    void refusedEdits()
    {
        QFETCH(QString, edit);
        QFETCH(bool, refused);
        QFETCH(QString, prefix);

        EditFixture f;
        // Refused rows start 100 ticks past the end of song 1. Accepted rows start at tick 1000,
        // inside the song.
        const UInt32 length = f.engine->GetSongLength("1");
        const UInt32 start = refused ? length + 100 : 1000;
        const std::size_t itemCount = f.timeline->Items().size();
        QSignalSpy errors(f.edit.get(), &EditController::error);
        // A5 is taken before the edit. The move and start/end calls act on this event.
        const cmn::VandEvent& repeat = *f.Event("A5");

        bool result = true;
        if (edit == "add")
            f.edit->onVandMakeEvent(CL::Cut(start, start + 50, "", 0));
        else if (edit == "move")
            result = f.edit->onVandMoveEvent(repeat, start, start + 50);
        else
            result = f.edit->onVandEditEventStartEndValues(repeat, start, start + 50);
        // Flushes deferred deletions, so the item count reflects the timeline items that were
        // actually removed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Move and start/end also report a refusal through their return value, along with the
        // error signal.
        QCOMPARE(result, edit == "add" || !refused);
        QCOMPARE(errors.count(), refused ? 1 : 0);
        if (refused) {
            // The first signal argument is the message, checked by its prefix. The full text is
            // printed if the check fails.
            QVERIFY2(QString::fromStdString(errors.front().at(0).value<std::string>()).startsWith(prefix),
                     errors.front().at(0).value<std::string>().c_str());
            // The second signal argument is the title, the same for every kind of edit.
            QCOMPARE(errors.front().at(1).value<std::string>(), std::string("Edit Failed"));
            // What was cleared is back, nothing more.
            QCOMPARE(f.timeline->Items().size(), itemCount);
            QVERIFY(!f.script->Take().contains(QStringLiteral("LoadNewChangeLog")));
            QVERIFY(!f.model->needsSave);
            QVERIFY(!f.model->needsUpload);
            QVERIFY(!f.Enabled("saveControl"));
        } else if (edit == "add") {
            QCOMPARE(f.timeline->Items().size(), itemCount + 1);
            QVERIFY(f.script->Take().contains(QStringLiteral("LoadNewChangeLog")));
            QVERIFY(f.model->needsSave);
            QVERIFY(f.Enabled("saveControl"));
        } else {
            // The caller refreshes after a move it made.
            QCOMPARE(f.Event("A5")->start(), start);
            QVERIFY(!f.model->needsSave);
        }
    }

    void markerRowSeeksAndMovesThePlayhead_data()
    {
        // row is passed to OnMarkerSelected_. acted says whether the row was valid, so the seek,
        // the selection and the list row all follow. Rows -1 and 3 fall outside the three markers.
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("acted");
        QTest::newRow("second marker") << 1 << true;
        QTest::newRow("no row") << -1 << false;
        QTest::newRow("past the last row") << 3 << false;
    }

    void markerRowSeeksAndMovesThePlayhead()
    {
        QFETCH(int, row);
        QFETCH(bool, acted);

        EditFixture f;
        const UInt32 tick = f.model->markers[1]->abs_time();
        // The playhead's starting basePos is kept, so the test can check that an ignored row
        // leaves it where it was.
        QObject* playhead = f.timelineView->property("playheadItem").value<QObject*>();
        const int basePos = playhead->property("basePos").toInt();
        QSignalSpy errors(f.edit.get(), &EditController::error);

        f.edit->OnMarkerSelected_(row);
        // Pumps the script clock so the seek the controller asked for takes effect before the tick
        // is read.
        f.script->clock->Pump();

        QCOMPARE(errors.count(), 0);
        // Ignored rows must not move the engine to the marker's tick, and they report no error.
        QCOMPARE(f.engine->GetTickIndex() == tick, acted);
        QCOMPARE(f.model->selectedEvent, acted ? f.model->markers[1] : nullptr);
        // The marker list shows the selected marker, from inside the
        // notification the selection published (the lock taken again).
        QCOMPARE(f.View("markerListControl")->property("currentIndex").toInt(), acted ? 1 : -1);
        // Stopped: the timeline's playhead goes to the marker at once.
        const int expected = acted ? int((tick - 8) / 25) : basePos;
        // For ignored rows, basePos must still equal the value read before the call.
        QCOMPARE(playhead->property("basePos").toInt(), expected);
    }

    void songSwitchEndsClean()
    {
        EditFixture f;
        // Selects a marker of song 1 first, to check that the switch drops it.
        f.model->SetSelectedEvent(f.model->markers[0]);
        f.Load("2");

        QCOMPARE(f.model->selectedEvent, nullptr);
        QCOMPARE(f.model->song, std::string("2"));
        // The lists now hold song 2's rows: two markers, the second named "Vamp", and four events.
        // The song list shows row 1.
        QCOMPARE(f.edit->GetMarkerList()->GetModel()->rowCount(), 2);
        QCOMPARE(f.edit->GetMarkerList()->GetModel()->GetItem(1).name, std::string("Vamp"));
        QCOMPARE(f.edit->GetEventList()->GetModel()->rowCount(), 4);
        QCOMPARE(f.View("songListControl")->property("currentIndex").toInt(), 1);
        QCOMPARE(f.panel->property("logVersionText").toString(), QStringLiteral("Log v1.0"));
        // Song 1 starts with a pickup; song 2 with bar 1.
        QCOMPARE(f.model->barsBeats->GetBar(0).GetBarLabel(), std::string("1"));
    }

    void editButtonCarriesTheSelection()
    {
        EditFixture f;
        // Created before the first call, so it counts the empty-selection case too.
        QSignalSpy edits(f.edit.get(), &EditController::EditButtonSignal);
        // With nothing selected, the signal still fires once and carries a null event.
        f.edit->onVandEditSelectedEvent();
        QCOMPARE(edits.count(), 1);
        QCOMPARE(edits.last().at(0).value<cmn::VandEvent*>(), nullptr);

        for (const char* id : {"A5", "N9"}) {
            cmn::VandEvent* event = f.model->changeLogPanelEvents[static_cast<std::size_t>(f.PanelRow(id))].get();
            f.model->SetSelectedEvent(event);
            // Invoked on the QML view the way its button would be, so the path from the view to
            // the controller is tested too. The signal carries the event selected at that moment.
            QMetaObject::invokeMethod(f.View("editBarControl"), "editButton");
            QCOMPARE(edits.last().at(0).value<cmn::VandEvent*>(), event);
        }
    }

    // The lists let go of their rows while the controller goes: nothing may
    // reach a half-destroyed controller or whoever listens to it.
    void goingAwayReportsNothing()
    {
        EditFixture f;
        // Gives both lists a current row, so they have rows to let go of while the controller is
        // destroyed.
        f.edit->onVandEditSelectedExternally(f.Event("A5"));
        f.edit->onVandMarkerSelectedExternally(f.model->markers[1]);
        int reports = 0;
        connect(f.edit.get(), &EditController::EventItemChangedSignal, this, [&] { ++reports; });
        connect(f.edit.get(), &EditController::MarkerItemChangedSignal, this, [&] { ++reports; });
        Publications rows(notify::names::EVT_MARKER_PANEL_SELECTED);
        // Destroying the controller must neither emit its item-changed signals nor publish a
        // marker-panel row.
        f.edit.reset();
        QCOMPARE(reports, 0);
        QCOMPARE(rows.count, 0);
        // Afterwards the marker view's model property is empty, so the view keeps no pointer into
        // the destroyed model.
        QCOMPARE(f.View("markerListControl")->property("model"), QVariant());
    }

    void toolbarFlags_data()
    {
        // steps are run in order. state is the expected last UpdateUndoRedoState. saveNotes and
        // uploadNotes are the expected payloads of the two publications, in order.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<QVariant>>("state");
        QTest::addColumn<QList<bool>>("saveNotes");
        QTest::addColumn<QList<bool>>("uploadNotes");

        // A modification turns Save and Share on and publishes true once for each.
        QTest::newRow("modified") << QStringList{"modified"} << Flags(false, false, true, true) << QList<bool>{true}
                                  << QList<bool>{true};
        // Saving turns Save off and publishes false for it. Share stays on, and no further upload
        // note is sent.
        QTest::newRow("saved keeps Share") << QStringList{"modified", "saved"} << Flags(false, false, false, true)
                                           << QList<bool>{true, false} << QList<bool>{true};
        // Saving and uploading turns both off, and each publication gets false after its true.
        QTest::newRow("shared") << QStringList{"modified", "shared"} << Flags(false, false, false, false)
                                << QList<bool>{true, false} << QList<bool>{true, false};
        // SetSaveEnabled(true) neither emits a state nor publishes. UpdateButtonStates then
        // recomputes from the unmodified model, so Save ends off and no notes are sent.
        QTest::newRow("Save forced on, then the flags again")
            << QStringList{"save on", "update"} << Flags(false, false, false, false) << QList<bool>{} << QList<bool>{};
    }

    void toolbarFlags()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<QVariant>, state);
        QFETCH(QList<bool>, saveNotes);
        QFETCH(QList<bool>, uploadNotes);

        EditFixture f;
        TimelineEditController* toolbar = f.edit->GetToolbar();
        QSignalSpy states(f.edit.get(), &EditController::UpdateUndoRedoState);
        Publications save(notify::names::editModelChangeLogNeedsSave);
        Publications upload(notify::names::editModelChangeLogNeedsUpload);
        for (const QString& step : steps) {
            if (step == "modified")
                f.edit->SetChangeLogModified();
            else if (step == "saved")
                f.edit->ChangeLogSaved();
            else if (step == "shared")
                f.edit->ChangeLogSavedAndUploaded();
            else if (step == "save on")
                toolbar->SetSaveEnabled(true);
            else
                toolbar->UpdateButtonStates();
        }
        // Every step except "save on" emits exactly one state. For the forced-Save row, 2 steps
        // minus 1 gives 1.
        QCOMPARE(states.count(), steps.size() - steps.count("save on"));
        QCOMPARE(states.last(), state);
        // The Save and Share buttons and the model's needsSave all follow the last emitted flags.
        QCOMPARE(f.Enabled("saveControl"), state[2].toBool());
        QCOMPARE(f.Enabled("shareControl"), state[3].toBool());
        QCOMPARE(f.model->needsSave, state[2].toBool());
        QCOMPARE(QList<bool>(save.values.begin(), save.values.end()), saveNotes);
        QCOMPARE(QList<bool>(upload.values.begin(), upload.values.end()), uploadNotes);
    }
};

QTEST_MAIN(TestEditController)
#include "tst_editcontroller.moc"
