// The song, event and marker lists: their models' roles, the attacca steps,
// the passed-marker row and the sort, and their controllers on the demo show
// with the real views (song loads, row selection without echo, the passed
// row after a refresh).

#include <QSignalSpy>
#include <QTest>
#include <iostream>

#include "CL/Editor.h"
#include "CL/Events.h"
#include "EditFixture.h"
#include "StreamCapture.h"
#include "notify/CallbackDispatcher.h"

using edit_test::EditFixture;
using vand::qt::EventInfoItem;
using vand::qt::EventListModel;
using vand::qt::MarkerInfoItem;
using vand::qt::MarkerListModel;
using vand::qt::SongListEntry;
using vand::qt::SongListModel;

namespace {

// Rows at the three attacca states 0, 1 and 2, one each. The tests below cycle and overwrite these
// starting values.
std::vector<SongListEntry> ThreeSongs()
{
    return {{"1", "Overture", 0}, {"2", "Waltz", 1}, {"10", "Finale", 2}};
}

// Marker rows at the given ticks, named by their order of delivery.
std::vector<MarkerInfoItem> Markers(const QList<int>& ticks)
{
    // The name comes from the current row count before the insertion, so rows are named "m0", "m1"
    // and so on in the order of ticks. The sort tests rely on that.
    std::vector<MarkerInfoItem> rows;
    for (int tick : ticks)
        rows.emplace_back("m" + std::to_string(rows.size()), "", static_cast<UInt32>(tick));
    return rows;
}

// Counts the row notifications of the event and marker lists while alive.
struct RowNotes
{
    // Both payloads are read as int rows. They are registered under one target, so the destructor
    // removes both.
    RowNotes()
    {
        notify::callbackDispatcher.AddCallback(this, notify::names::EVT_CHANGE_LOG_PANEL_SELECTED,
                                               [this](void* row) { events.push_back(*static_cast<int*>(row)); });
        notify::callbackDispatcher.AddCallback(this, notify::names::EVT_MARKER_PANEL_SELECTED,
                                               [this](void* row) { markers.push_back(*static_cast<int*>(row)); });
    }
    ~RowNotes() { notify::callbackDispatcher.RemoveCallbacksForTarget(this); }
    std::vector<int> events;
    std::vector<int> markers;
};

} // namespace

class TestEditLists : public QObject
{
    Q_OBJECT
private slots:
    // The process-wide dispatcher outlives the test: a subscription left
    // behind would be called with a dangling target by the next one.
    void cleanup() { QCOMPARE(notify::callbackDispatcher->CallbackCount(), std::size_t(0)); }

    void songRoles_data()
    {
        // attacca is the state of the single row. status is what StatusRole gives for it: 0 plays,
        // 1 continue, 2 "x", and any other value an invalid QVariant.
        QTest::addColumn<int>("attacca");
        QTest::addColumn<QVariant>("status");
        QTest::newRow("plays") << 0 << QVariant(QStringLiteral("plays"));
        QTest::newRow("continue") << 1 << QVariant(QStringLiteral("continue"));
        QTest::newRow("skip") << 2 << QVariant(QStringLiteral("x"));
        QTest::newRow("unknown state") << 7 << QVariant();
    }

    void songRoles()
    {
        QFETCH(int, attacca);
        QFETCH(QVariant, status);
        SongListModel model({{"12", "Entr'acte", static_cast<unsigned char>(attacca)}});
        const QModelIndex row = model.index(0);
        QCOMPARE(model.data(row, SongListModel::StatusRole), status);
        QCOMPARE(model.data(row, SongListModel::SongNumberRole).toString(), QStringLiteral("12"));
        QCOMPARE(model.data(row, SongListModel::SongNameRole).toString(), QStringLiteral("Entr'acte"));
        // DisplayRole is not served. Only the three named roles carry data, as the roleNames count
        // confirms.
        QVERIFY(!model.data(row, Qt::DisplayRole).isValid());
        QCOMPARE(model.roleNames().value(SongListModel::StatusRole), QByteArray("status"));
        QCOMPARE(model.roleNames().size(), 3);
    }

    // Song "1" starts at state 0. Three cycles go 1, 2, 0, wrapping back. Each cycle emits
    // dataChanged for row 0 and prints its new state to standard output.
    void attaccaCycles()
    {
        SongListModel model(ThreeSongs());
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        std::vector<int> states;
        // Captures standard output while alive, so the printed state lines can be compared.
        vand::test::StreamCapture out(std::cout);
        for (int i = 0; i < 3; ++i)
            states.push_back(*model.CycleAttacca("1"));
        QCOMPARE(states, (std::vector<int>{1, 2, 0}));
        QCOMPARE(changes.count(), 3);
        QCOMPARE(changes.last().at(0).toModelIndex().row(), 0);
        QCOMPARE(out.text(), std::string("New state = continue\nNew state = x\nNew state = plays\n"));
    }

    // The text goes to standard error as it is, without a line end (the log
    // would add one).
    void attaccaOfAnUnknownSong()
    {
        SongListModel model(ThreeSongs());
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        std::optional<UInt8> state;
        std::string written;
        {
            vand::test::StreamCapture err(std::cerr);
            state = model.CycleAttacca("99");
            written = err.text();
        }
        QVERIFY(!state.has_value());
        QCOMPARE(changes.count(), 0);
        QCOMPARE(written, std::string("Invalid index for attacca state change."));
    }

    void attaccaUpdates_data()
    {
        // states is given to UpdateAttaccaStates by row. changedRows lists the rows whose
        // dataChanged fired, in order. after is what each row holds afterwards.
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<QList<int>>("changedRows");
        QTest::addColumn<QList<int>>("after");
        QTest::newRow("unchanged") << QList<int>{0, 1, 2} << QList<int>{} << QList<int>{0, 1, 2};
        // Going from {0,1,2} to {1,1,0} changes rows 0 and 2. Row 1 keeps 1, so it sends no
        // signal.
        QTest::newRow("two rows change") << QList<int>{1, 1, 0} << QList<int>{0, 2} << QList<int>{1, 1, 0};
        // A single state updates only row 0, from 0 to 2. Rows 1 and 2 keep 1 and 2.
        QTest::newRow("fewer states than rows") << QList<int>{2} << QList<int>{0} << QList<int>{2, 1, 2};
        // The fourth state has no row and is ignored. Rows 1 (1 to 0) and 2 (2 to 0) change, while
        // row 0 was already 0.
        QTest::newRow("more states than rows") << QList<int>{0, 0, 0, 1} << QList<int>{1, 2} << QList<int>{0, 0, 0};
    }

    void attaccaUpdates()
    {
        QFETCH(QList<int>, states);
        QFETCH(QList<int>, changedRows);
        QFETCH(QList<int>, after);
        SongListModel model(ThreeSongs());
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.UpdateAttaccaStates(std::vector<unsigned char>(states.begin(), states.end()));
        QList<int> rows;
        for (const auto& change : changes)
            rows << change.at(0).toModelIndex().row();
        QCOMPARE(rows, changedRows);
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(int(model.AttaccaAt(row)), after[row]);
    }

    void songRowsFollowTheShow()
    {
        EditFixture f;
        // The demo show has five songs in this order. The fourth row's state shows "continue".
        SongListModel* model = f.edit->GetSongList()->GetModel();
        QCOMPARE(model->rowCount(), 5);
        QStringList names;
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->data(model->index(row), SongListModel::SongNameRole).toString();
        QCOMPARE(names, (QStringList{"Overture", "Waltz", "Barcarolle", "March", "Finale"}));
        QCOMPARE(model->data(model->index(3), SongListModel::StatusRole).toString(), QStringLiteral("continue"));
    }

    void songRowClickLoadsAnotherSong_data()
    {
        // row is the row clicked. audioMissing deletes song 3's audio before the click. loaded is
        // the song number expected to be loaded afterwards.
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("audioMissing");
        QTest::addColumn<QString>("loaded");
        QTest::newRow("the loaded song") << 0 << false << "1";
        QTest::newRow("another song") << 2 << false << "3";
        // The failure is shown, and the row of the song still loaded is selected again.
        QTest::newRow("a song whose audio is gone") << 2 << true << "1";
    }

    void songRowClickLoadsAnotherSong()
    {
        QFETCH(int, row);
        QFETCH(bool, audioMissing);
        QFETCH(QString, loaded);
        EditFixture f;
        if (audioMissing) {
            // Removes every file in the show's audio folder whose name starts with "03". rfind
            // with position 0 is a prefix test. Row 2 is song "3".
            for (const auto& file : std::filesystem::directory_iterator(f.folder.show / "audio")) {
                if (file.path().filename().string().rfind("03", 0) == 0)
                    std::filesystem::remove(file.path());
            }
        }
        QSignalSpy errors(f.edit->GetSongList(), &vand::qt::QmlController::error);
        vand::test::StreamCapture out(std::cout);
        // The view's row is set first, as a click would set it. That lets the test see the
        // controller put it back after a failed load.
        f.View("songListControl")->setProperty("currentIndex", row); // as the view's click does
        f.edit->GetSongList()->ItemClicked_(row);
        f.script->clock->Pump();
        QCOMPARE(QString::fromStdString(f.engine->GetCurrentSongNumber()), loaded);
        // The index line is printed first, even when the load then fails.
        QVERIFY(QString::fromStdString(out.text()).startsWith(QStringLiteral("Index Changed: %1\n").arg(row)));
        QCOMPARE(errors.count(), audioMissing ? 1 : 0);
        if (audioMissing) {
            QCOMPARE(errors.at(0).at(1).value<std::string>(), std::string("Playback Error"));
            const std::string message = errors.at(0).at(0).value<std::string>();
            QVERIFY2(message.find("03") != std::string::npos, message.c_str()); // names the file
        }
        // In the demo show, song n sits at row n-1. A failed load of song 3 therefore moves the
        // row back to 0.
        QCOMPARE(f.View("songListControl")->property("currentIndex").toInt(), loaded.toInt() - 1);
    }

    void stateIconStepsAndReports()
    {
        EditFixture f;
        QSignalSpy reports(f.edit.get(), &vand::qt::EditController::AttaccaStateChanged);
        // Goes through the view's signal. Song "2" starts at state 0, so three steps report 1, 2,
        // 0, each with the song number.
        for (int i = 0; i < 3; ++i)
            QMetaObject::invokeMethod(f.View("songListControl"), "attaccaStateChanged", Q_ARG(QString, "2"));
        QCOMPARE(reports.count(), 3);
        QList<int> states;
        for (const auto& report : reports) {
            QCOMPARE(report.at(0).value<std::string>(), std::string("2"));
            states << report.at(1).value<UInt8>();
        }
        QCOMPARE(states, (QList<int>{1, 2, 0}));
        // Stepping a song's state does not change the selected song row.
        QCOMPARE(f.View("songListControl")->property("currentIndex").toInt(), 0);
        // Nothing is raised for a song that has no row.
        QMetaObject::invokeMethod(f.View("songListControl"), "attaccaStateChanged", Q_ARG(QString, "99"));
        QCOMPARE(reports.count(), 3);
    }

    void eventRoles_data()
    {
        // code is the event kind. paired is given to EventInfoItem. type is the TypeRole text. out
        // says whether OutRole shows the end bar or "-". In every row, out equals paired.
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("paired");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("out");
        QTest::newRow("repeat") << int('A') << true << "Repeat" << true;
        QTest::newRow("skip shown as Skip") << int('M') << true << "Skip" << true;
        QTest::newRow("tempo scale") << int('D') << true << "TempoScale" << true;
        QTest::newRow("caesura: no out") << int('N') << false << "Caesura" << false;
        QTest::newRow("OSC") << int('S') << false << "OSC" << false;
        QTest::newRow("ambient sound effect") << int('R') << false << "Ambient Sfx" << false;
        // An unknown code gives an empty type, but the row still shows its In, Out and count.
        QTest::newRow("unknown code") << int('Z') << false << "" << false;
    }

    void eventRoles()
    {
        QFETCH(int, code);
        QFETCH(bool, paired);
        QFETCH(QString, type);
        QFETCH(bool, out);
        EditFixture f;
        // The ticks come from markers 1 and 2, so In and Out are bar strings built through the
        // model that is passed in. The expected "5:1" and "9:1" are those markers' bars in the
        // demo show.
        const UInt32 start = f.model->markers[1]->abs_time();
        const UInt32 end = f.model->markers[2]->abs_time();
        EventListModel model({EventInfoItem{start, end, static_cast<UInt8>(code), QStringLiteral("2x"), paired}},
                             f.model.get());
        const QModelIndex row = model.index(0);
        QCOMPARE(model.data(row, EventListModel::TypeRole).toString(), type);
        QCOMPARE(model.data(row, EventListModel::InRole).toString(), QStringLiteral("5:1"));
        QCOMPARE(model.data(row, EventListModel::OutRole).toString(),
                 out ? QStringLiteral("9:1") : QStringLiteral("-"));
        QCOMPARE(model.data(row, EventListModel::CountRole).toString(), QStringLiteral("2x"));
        QCOMPARE(model.roleNames().size(), 4);
    }

    void eventRowsFindAndGet()
    {
        const EventInfoItem a{100, 200, 'A', "2x", true};
        const EventInfoItem b{300, 0, 'N', "", false};
        // No model is needed here, because only FindItem and GetItem are used. a appears at rows 0
        // and 2, and FindItem gives the first.
        EventListModel model({a, b, a}, nullptr);
        QCOMPARE(model.FindItem(a), 0);
        QCOMPARE(model.FindItem(b), 1);
        // A count of "3x" instead of "2x" is not found, so the count is part of the match.
        QCOMPARE(model.FindItem(EventInfoItem{100, 200, 'A', "3x", true}), -1);
        QCOMPARE(model.GetItem(1), b);
        // Rows out of range on either side give a default item instead of failing.
        QCOMPARE(model.GetItem(3), EventInfoItem{});
        QCOMPARE(model.GetItem(-1), EventInfoItem{});
    }

    void eventRowsFollowThePanelEvents()
    {
        EditFixture f;
        EventListModel* model = f.edit->GetEventList()->GetModel();
        // One row per panel event, in the same order, each equal to FromEvent of its event.
        QCOMPARE(model->rowCount(), int(f.model->changeLogPanelEvents.size()));
        for (int row = 0; row < model->rowCount(); ++row)
            QCOMPARE(model->GetItem(row), EventInfoItem::FromEvent(*f.model->changeLogPanelEvents[std::size_t(row)]));
    }

    void markerSort_data()
    {
        QTest::addColumn<QList<int>>("ticks");
        QTest::addColumn<QStringList>("names");
        // Ticks 1920, 0 and 960 are named m0, m1 and m2. Sorted by tick this gives m1@0, m2@960,
        // m0@1920.
        QTest::newRow("out of order") << QList<int>{1920, 0, 960} << QStringList{"m1", "m2", "m0"};
        // m0 and m2 both sit at 960 and keep their order of delivery, after m1@0.
        QTest::newRow("equal ticks keep their order") << QList<int>{960, 0, 960} << QStringList{"m1", "m0", "m2"};
        // -1 becomes 4294967295 as a UInt32, which is larger than 5. So m1 comes first, and ticks
        // are compared unsigned.
        QTest::newRow("past 2^31") << QList<int>{-1, 5} << QStringList{"m1", "m0"};
    }

    void markerSort()
    {
        QFETCH(QList<int>, ticks);
        QFETCH(QStringList, names);
        MarkerListModel model({});
        model.SetItems(Markers(ticks));
        QStringList sorted;
        for (int row = 0; row < model.rowCount(); ++row)
            sorted << QString::fromStdString(model.GetItem(row).name);
        QCOMPARE(sorted, names);
    }

    void passedIndex_data()
    {
        // passed is the row of the last marker at or before tick, or -1 when none is.
        QTest::addColumn<QList<int>>("ticks");
        QTest::addColumn<int>("tick");
        QTest::addColumn<int>("passed");
        const QList<int> three{0, 960, 1920};
        QTest::newRow("on the first") << three << 0 << 0;
        // 959 is still short of 960, so row 0 stays the one passed.
        QTest::newRow("before the second") << three << 959 << 0;
        QTest::newRow("on the second") << three << 960 << 1;
        QTest::newRow("after the last") << three << 5000 << 2;
        // A tick before the first marker, or a list with no markers, gives -1.
        QTest::newRow("before the first") << QList<int>{480, 960} << 100 << -1;
        QTest::newRow("no markers") << QList<int>{} << 100 << -1;
    }

    void passedIndex()
    {
        QFETCH(QList<int>, ticks);
        QFETCH(int, tick);
        QFETCH(int, passed);
        MarkerListModel model({});
        model.SetItems(Markers(ticks));
        QCOMPARE(model.GetPassedIndex(static_cast<UInt32>(tick)), passed);
    }

    void markerFindIgnoresTheLocation()
    {
        MarkerListModel model({});
        model.SetItems({{"Intro", "1:1", 0}, {"Letter A", "5:1", 8000}});
        // The match uses name and tick and ignores the location: an empty location still finds row
        // 1. One tick off, or a name in another case, is not found.
        QCOMPARE(model.FindItem(MarkerInfoItem("Letter A", "", 8000)), 1);
        QCOMPARE(model.FindItem(MarkerInfoItem("Letter A", "", 8001)), -1);
        QCOMPARE(model.FindItem(MarkerInfoItem("letter a", "5:1", 8000)), -1);
        // A row past the end gives an item with an empty name.
        QCOMPARE(model.GetItem(2).name, std::string());
    }

    // Rows found by name and tick among rows that share their tick.
    void markerFindAmongEqualTicks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("tick");
        QTest::addColumn<int>("row");
        QTest::newRow("first at the tick") << "m1" << 960 << 1;
        QTest::newRow("last at the tick") << "m3" << 960 << 3;
        // m0 also sits at row 0, but at tick 0. With tick 960, the match is the m0 at row 2.
        QTest::newRow("a name twice: the first row") << "m0" << 960 << 2;
        QTest::newRow("the name at another tick") << "m4" << 960 << -1;
        QTest::newRow("a tick between rows") << "m1" << 961 << -1;
        // A tick past every row finds nothing, even though the name exists.
        QTest::newRow("past the last row") << "m4" << 5000 << -1;
        QTest::newRow("the last row") << "m4" << 1920 << 4;
    }
    void markerFindAmongEqualTicks()
    {
        QFETCH(QString, name);
        QFETCH(int, tick);
        QFETCH(int, row);
        MarkerListModel model({});
        // Sorted: m0@0, m1@960, m0@960, m3@960, m4@1920.
        model.SetItems({{"m0", "", 0}, {"m1", "", 960}, {"m0", "", 960}, {"m3", "", 960}, {"m4", "", 1920}});
        QCOMPARE(model.FindItem(MarkerInfoItem(name.toStdString(), "", static_cast<UInt32>(tick))), row);
    }

    // A location given goes with its row through the sort; rows of the
    // markers ask the locator only for what is shown, and a location that
    // cannot be formatted shows empty.
    void markerLocations_data()
    {
        // "given" loads rows that carry locations through SetItems. "asked" and "failing" load
        // markers through SetMarkers, so each location comes from the locator.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("locations"); // by row, after the sort
        QTest::newRow("given") << "given" << QStringList{"1:1", "2:1", "3:1"};
        QTest::newRow("asked when shown") << "asked" << QStringList{"@0", "@960", "@1920"};
        QTest::newRow("asked, failing") << "failing" << QStringList{"", "", ""};
    }
    void markerLocations()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, locations);
        MarkerListModel model({});
        int asked = 0;
        // Counts every call. For "failing" it throws, and the expected result is an empty location
        // shown, not an exception.
        model.SetLocator([&](UInt32 tick) -> std::string {
            ++asked;
            if (source == "failing")
                throw std::runtime_error("No show is loaded.");
            return '@' + std::to_string(tick);
        });
        CL::Marker a(1920, "c", "E1");
        CL::Marker b(0, "a", "E2");
        CL::Marker c(960, "b", "E3");
        if (source == "given")
            model.SetItems({{"c", "3:1", 1920}, {"a", "1:1", 0}, {"b", "2:1", 960}});
        else
            model.SetMarkers({&a, &b, &c});
        // Loading asks the locator nothing. Locations are only computed when a row is read.
        QCOMPARE(asked, 0);
        QCOMPARE(model.rowCount(), 3);
        QStringList shown;
        QStringList items;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            QCOMPARE(model.data(index, MarkerListModel::NameRole).toString(), QString(QChar('a' + row)));
            shown << model.data(index, MarkerListModel::LocationRole).toString();
            items << QString::fromStdString(model.GetItem(row).location);
        }
        QCOMPARE(shown, locations);
        QCOMPARE(items, locations);
        // Each of the 3 rows is read twice, once through data() and once through GetItem(), which
        // makes 6 calls. Given locations make none.
        QCOMPARE(asked, source == "given" ? 0 : 6);
    }

    // On the demo show, each row of the marker list shows its marker's bar
    // string, as the engine formats it.
    void markerRowsShowTheirLocations()
    {
        EditFixture f;
        MarkerListModel* model = f.edit->GetMarkerList()->GetModel();
        // One row per marker, and every row shows a non-empty location equal to GetBarString for
        // its marker's tick.
        QVERIFY(model->rowCount() >= 2);
        QCOMPARE(std::size_t(model->rowCount()), f.model->markers.size());
        for (int row = 0; row < model->rowCount(); ++row) {
            const cmn::VandEvent* marker = f.model->markers[std::size_t(row)];
            const QString location = QString::fromStdString(f.model->GetBarString(int(marker->abs_time())));
            QVERIFY(!location.isEmpty());
            QCOMPARE(model->data(model->index(row), MarkerListModel::LocationRole).toString(), location);
            QCOMPARE(model->data(model->index(row), MarkerListModel::NameRole).toString(),
                     QString::fromStdString(marker->value()));
        }
    }

    void passedRowWritesTheViewOnChange()
    {
        EditFixture f;
        vand::qt::MarkerListController* list = f.edit->GetMarkerList();
        QObject* view = f.View("markerListControl");
        // The view is a QML object, so its signal is named by string.
        QSignalSpy writes(view, SIGNAL(passedIndexChanged()));
        // Both ticks lie after marker 1 and map to row 1. Only the first call changes the row, so
        // the view is written and signals once.
        f.edit->UpdatePassedMarker(int(f.model->markers[1]->abs_time()) + 10);
        f.edit->UpdatePassedMarker(int(f.model->markers[1]->abs_time()) + 20);
        QCOMPARE(writes.count(), 1);
        QCOMPARE(view->property("passedIndex").toInt(), 1);
        QCOMPARE(list->passedIndex(), 1);
    }

    // Held at a tick: a marker on it is shaded at once; a hold where no
    // marker lies leaves the row the playhead passed last.
    void heldTickShadesItsMarker_data()
    {
        // marker and offset give the held tick. shaded is the expected passedIndex. Before the
        // hold, the passed row is set to 1.
        QTest::addColumn<int>("marker");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("shaded");
        QTest::newRow("on Letter B") << 2 << 0 << 2;
        // A hold on Intro shades row 0, even though row 1 was passed: the hold can move the row
        // back.
        QTest::newRow("on Intro") << 0 << 0 << 0;
        // One tick before Letter B has no marker on it, so the row passed last, 1, stays.
        QTest::newRow("just before Letter B") << 2 << -1 << 1;
        QTest::newRow("just after Letter A") << 1 << 1 << 1;
    }

    void heldTickShadesItsMarker()
    {
        QFETCH(int, marker);
        QFETCH(int, offset);
        QFETCH(int, shaded);
        EditFixture f;
        QObject* view = f.View("markerListControl");
        f.edit->UpdatePassedMarker(int(f.model->markers[1]->abs_time()));
        QCOMPARE(view->property("passedIndex").toInt(), 1);
        f.edit->UpdateHeldMarker(int(f.model->markers[static_cast<std::size_t>(marker)]->abs_time()) + offset);
        QCOMPARE(view->property("passedIndex").toInt(), shaded);
    }

    // The row passed last is worked out again when the rows change: a marker
    // added before it moves it down a row.
    void passedRowAfterARefresh()
    {
        EditFixture f;
        QObject* view = f.View("markerListControl");
        const UInt32 letterB = f.model->markers[2]->abs_time();
        // Row 2 is passed at Letter B.
        f.edit->UpdatePassedMarker(int(letterB));
        QCOMPARE(view->property("passedIndex").toInt(), 2);

        // The new marker lies 100 ticks after the first one, ahead of Letter B, which moves to row
        // 3. The passed row follows it to 3.
        f.edit->onVandMakeEvent(CL::Marker(f.model->markers[0]->abs_time() + 100, "Pickup", ""));
        QCOMPARE(f.edit->GetMarkerList()->GetModel()->GetItem(3).name, std::string("Letter B"));
        QCOMPARE(view->property("passedIndex").toInt(), 3);
    }

    void rowsSetByTheControllerAreNotReported()
    {
        EditFixture f;
        RowNotes notes;
        QSignalSpy events(f.edit.get(), &vand::qt::EditController::EventItemChangedSignal);
        QSignalSpy markers(f.edit.get(), &vand::qt::EditController::MarkerItemChangedSignal);

        // Selecting from outside sets both views' rows and publishes each row once, but it emits
        // neither item-changed signal. The model ends up holding the marker, which was selected
        // last.
        f.edit->onVandEditSelectedExternally(f.Event("N9"));
        f.edit->onVandMarkerSelectedExternally(f.model->markers[1]);
        QCOMPARE(f.View("eventListControl")->property("currentIndex").toInt(), f.PanelRow("N9"));
        QCOMPARE(f.View("markerListControl")->property("currentIndex").toInt(), 1);
        QCOMPARE(notes.events, std::vector<int>{f.PanelRow("N9")});
        QCOMPARE(notes.markers, std::vector<int>{1});
        QCOMPARE(events.count(), 0);
        QCOMPARE(markers.count(), 0);
        QCOMPARE(f.model->selectedEvent, f.model->markers[1]);
    }

    // An event with no row clears the selection, so that Delete and Edit do
    // not act on the event selected before.
    void selectingAnEventWithoutARowClears()
    {
        EditFixture f;
        f.model->SetSelectedEvent(f.model->changeLogPanelEvents[std::size_t(f.PanelRow("A5"))].get());
        // This cut has no row in the event list, so the list row goes to -1, the selection clears,
        // and Delete turns off.
        const CL::Cut elsewhere(1000, 1200, "B1", 0);
        f.edit->onVandEditSelectedExternally(&elsewhere);
        QCOMPARE(f.View("eventListControl")->property("currentIndex").toInt(), -1);
        QCOMPARE(f.model->selectedEvent, nullptr);
        QVERIFY(!f.Enabled("deleteButtonControl"));
    }

    // The same row chosen again from the timeline after a refresh cleared the
    // selection but not the list's row selects its event again.
    void selectingTheCurrentRowAgainSelects()
    {
        EditFixture f;
        f.edit->onVandEditSelectedExternally(f.Event("N9"));
        // Clears the model's selection while the list's row stays on N9. Selecting N9 again must
        // still select it, so an unchanged row is not skipped.
        f.model->ClearSelection();
        f.edit->onVandEditSelectedExternally(f.Event("N9"));
        QVERIFY(f.model->selectedEvent);
        QCOMPARE(f.model->selectedEvent->EventId(), std::string("N9"));
    }

    void refreshNeitherNotifiesNorReports()
    {
        EditFixture f;
        // Gives the event list a current row, so the refresh has one to drop.
        f.edit->onVandEditSelectedExternally(f.Event("N9"));
        RowNotes notes;
        QSignalSpy events(f.edit->GetEventList(), &vand::qt::EventListController::CurrentItemChangedSignal);
        // Refreshing both lists drops the event row to -1 but sends no row notes and no
        // CurrentItemChangedSignal.
        f.edit->GetEventList()->Refresh();
        f.edit->GetMarkerList()->Refresh();
        QCOMPARE(f.View("eventListControl")->property("currentIndex").toInt(), -1);
        QVERIFY(notes.events.empty());
        QVERIFY(notes.markers.empty());
        QCOMPARE(events.count(), 0);
    }
};

QTEST_MAIN(TestEditLists)
#include "tst_editlists.moc"
