/*
 * Builds the timeline's items for the current song from the player's song log and timeline, and
 * keeps them in step with scrolling, zooming, selection and the playhead. Regions, caesuras and
 * glyphs are lists of controllers; markers, keys, tempos and meters are MarkerLanes that share one
 * view factory. SetCurrentSong or RefreshItems runs BuildItems, which ends in ViewScaleChanged_:
 * the label decisions, then UpdateReach, then MakeWaitingViews. Label views are made a budget at a
 * time, and the zero-interval waitingViews_ timer carries the rest over later turns. Item signals
 * are relayed as the controller's own Edit signals, and the view start is driven through
 * SetViewStart_.
 */
#include "timeline/TimelineController.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <sstream>

#include "CL/SongLog.h"
#include "cmn/Keys.h"
#include "cmn/VandEvent.h"
#include "kit/Log.h"
#include "model/BarsBeatsEventSequence.h"
#include "model/EditModel.h"
#include "model/ShowManager.h"
#include "notify/CallbackDispatcher.h"
#include "timeline/BarsBeatsViewController.h"
#include "timeline/ItemViewFactory.h"
#include "ui/ViewProperty.h"
#include "vand_player_core/Interface.h"

namespace vand::qt {

namespace {

// Ticks per unscaled (base) pixel; content pixels are base pixels times the view scale. For
// example, tick 1000 lies at base pixel 40.
constexpr double kTicksPerBasePixel = 25.0;
// The image each OSC glyph controller shows.
const char* kGlyphPath = "qrc:/images/lan.svg";

// Colour keys of the region colour table.
enum ColourKey {
    // Each log event kind adds its regions with one of these keys; fermatas use the skip colour.
    kCutColour = 0,
    kSkipColour = 1,
    kRepeatColour = 2,
    kVampColour = 3,
    kTempoScaleColour = 4,
    kTransposeColour = 5,
    kClickColour = 6,
};

// A real written to an int property of a view: truncated toward zero, as a
// QML assignment does (a QVariant conversion would round).
int Truncated(double value)
{
    // For example, 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int>(value);
}

int BasePixels(double ticks)
{
    // Truncates, so ticks 0 to 24 give pixel 0 and tick 49 gives pixel 1 (49 / 25 = 1.96).
    return static_cast<int>(ticks / kTicksPerBasePixel);
}

std::string TempoLabel(const TL::Tempo& tempo)
{
    // The lane shows the text after a leading space, with two decimals: 120 bpm reads " 120.00".
    std::ostringstream text;
    text << ' ' << std::fixed << std::setprecision(2) << tempo.bpm(24);
    return text.str();
}

std::string MeterLabel(const TL::Meter& meter)
{
    // For example, " 3/4".
    return ' ' + std::to_string(meter.numerator) + '/' + std::to_string(meter.denominator);
}

QQuickItem* LaneItem(QObject* view, const char* name)
{
    // Gives null when the view has no such property or it holds no QQuickItem, so each lane
    // pointer may be null.
    return view->property(name).value<QQuickItem*>();
}

void DefaultSingleShot(QObject* context, int milliseconds, std::function<void()> fire)
{
    // The connection's context is the context object itself, so fire never runs after the context
    // is gone. The timer deletes itself after firing.
    auto* timer = new QTimer(context); // freed with the context at the latest
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [timer, fire = std::move(fire)] {
        fire();
        timer->stop();
        timer->deleteLater();
    });
    timer->start(milliseconds);
}

} // namespace

void TimelineController::DeleteLater::operator()(QObject* object) const
{
    // Deleted on a later event loop turn, so an object may be dropped from inside its own handler;
    // null is ignored.
    if (object)
        object->deleteLater();
}

// Only the marker lane is editable. All items share one view factory, and singleShot_ is the timer
// SuspendViewStartSync uses.
TimelineController::TimelineController(QObject* timeline, QQmlEngine* engine, std::shared_ptr<Interface> player,
                                       std::shared_ptr<vand::ShowManager> showManager,
                                       std::shared_ptr<EditModel> editModel, bool fadeRegion, bool oscEnable)
    : QmlController(timeline, engine)
    , player_(std::move(player))
    , oscEnable_(oscEnable)
    , showManager_(std::move(showManager))
    , editModel_(std::move(editModel))
    , views_(std::make_shared<ItemViewFactory>(engine))
    , markers_(true, engine, views_)
    , keys_(false, engine, views_)
    , tempos_(false, engine, views_)
    , meters_(false, engine, views_)
    , singleShot_(&DefaultSingleShot)
{
    // The lists, the edit controller and the main controller pass the
    // selection records by these names.
    RegisterSelectionRecordTypes();
    // A zero-interval single shot fires on the next event loop turn, so the waiting label views
    // are made over several turns.
    waitingViews_.setSingleShot(true);
    waitingViews_.setInterval(0);
    connect(&waitingViews_, &QTimer::timeout, this, &TimelineController::WaitingViewsDue_);
    // Needs rootObject_ from QmlController; without it nothing is connected.
    Connect_(fadeRegion);
}

TimelineController::~TimelineController()
{
    // The dispatcher callbacks go before the rest, so none runs on a half-destroyed controller.
    // Items are dropped before player_, whose song log holds the events they point to.
    playheadItem_ = nullptr;
    notify::callbackDispatcher.RemoveCallbacksForTarget(this);
    barsView_.reset();
    editModel_.reset();
    showManager_.reset();
    viewStartConnection_ = {};
    DropItems();
    player_.reset();
}

template <typename Action>
void TimelineController::Guarded(const char* what, Action&& action)
{
    // Keeps any exception from leaving a Qt slot or dispatcher callback; it is logged under `what`
    // and the action is abandoned.
    try {
        action();
    } catch (const std::exception& e) {
        kit::Log(kit::LogLevel::Error, "timeline", std::string(what) + ": " + e.what());
    } catch (...) {
        kit::Log(kit::LogLevel::Error, "timeline", std::string(what) + ": unknown error");
    }
}

void TimelineController::Connect_(bool fadeRegion)
{
    // Without a root view, flickable_ stays null and UpdateReach returns at once, so no item gets
    // a view.
    if (!rootObject_) {
        kit::Log(kit::LogLevel::Error, "timeline", "The timeline controller has no view.");
        return;
    }
    QObject* view = rootObject_;
    // String-based connections are checked only at run time: a missing signal leaves the
    // connection unmade, with a Qt warning.
    connect(view, SIGNAL(timelineScaleChanged(double, bool)), this, SLOT(ViewScaleChanged_(double, bool)));
    connect(view, SIGNAL(timelineClicked(int)), this, SLOT(TimelineClicked_(int)));
    ConnectViewStart();

    // Looked up by property name; any missing lane is null, and what is added to it has no parent
    // item.
    barsRegion_ = LaneItem(view, "barsRegion");
    keyMarkersBar_ = LaneItem(view, "keyMarkersBar");
    tempoMarkersBar_ = LaneItem(view, "tempoMarkersBar");
    meterMarkersBar_ = LaneItem(view, "meterMarkersBar");
    markersBar_ = LaneItem(view, "markersBar");
    editsBar_ = LaneItem(view, "editsBar");
    effectBar_ = LaneItem(view, "effectBar");
    markers_.SetLaneItem(markersBar_);
    keys_.SetLaneItem(keyMarkersBar_);
    tempos_.SetLaneItem(tempoMarkersBar_);
    meters_.SetLaneItem(meterMarkersBar_);
    // Only the marker lane relays its controllers; a key, tempo or meter label's click stays with
    // its own controller.
    markers_.SetMadeHandler([this](TimeLineMarkerController& item) { Relay(item); });
    playheadItem_ = view->property("playheadItem").value<QObject*>();
    // Only a QQuickItem root reports visibility; IsViewShown is false for any other.
    if (qobject_cast<QQuickItem*>(view))
        connect(view, SIGNAL(visibleChanged()), this, SLOT(ViewVisibleChanged_()));

    // Made after the lane items are found, on the bars region.
    barsView_ = std::make_unique<BarsBeatsViewController>(barsRegion_, nullptr, kTicksPerBasePixel, engine_,
                                                          editModel_.get(), fadeRegion);

    // The list passes a MarkerListSelection; while playing, a selection does not move the
    // playhead.
    notify::callbackDispatcher.AddCallback(this, notify::names::editControllerMarkerListSelected, [this](void* data) {
        Guarded("Marker selection", [this, data] {
            const auto* selection = static_cast<const MarkerListSelection*>(data);
            if (selection && !selection->playing)
                SetPlayheadTick(static_cast<int>(selection->tick));
        });
    });

    // Item views follow the visible range: the scroll area's position and
    // width change once per scroll, where the view's start and end would
    // report one after the other.
    flickable_ = view->findChild<QQuickItem*>(QStringLiteral("timelineFlickable"));
    // Without the flickable, the reach is never updated after a scroll.
    if (flickable_) {
        connect(flickable_, SIGNAL(contentXChanged()), this, SLOT(ViewRangeChanged_()));
        connect(flickable_, SIGNAL(widthChanged()), this, SLOT(ViewRangeChanged_()));
    } else {
        kit::Log(kit::LogLevel::Warning, "timeline", "The timeline view has no \"timelineFlickable\".");
    }
}

void TimelineController::ConnectViewStart()
{
    // Kept so that SuspendViewStartSync can cut this link and restore it.
    if (rootObject_)
        viewStartConnection_ = connect(this, SIGNAL(SetViewStart_(int)), rootObject_, SIGNAL(setViewStart(int)));
}

void TimelineController::SetCurrentSong(const std::string& song)
{
    // The zoom returns to 1 before the song loads. The width is that of the song or of its audio,
    // whichever ends later.
    try {
        WriteViewScale(1.0);
        editModel_->song = song;
        editModel_->GetShowManager()->SelectSongLogForEditing(song);
        editModel_->LoadBarsBeats();
        SetBaseWidth(std::max(showManager_->GetSongLength(song), editModel_->GetSongAudioEndTick()));
        BuildItems();
    } catch (...) {
        // Nothing of another song may stay clickable.
        DropItems();
        // The bars view is emptied too, and the error goes on to the caller.
        if (barsView_)
            barsView_->Clear();
        throw;
    }
}

void TimelineController::RefreshItems()
{
    BuildItems();
}

void TimelineController::DropItems(bool keepLabelViews)
{
    // Drops each controller's view and only its connections to this controller, then empties the
    // list.
    const auto drop = [this](auto& list) {
        for (auto& item : list) {
            item->DropView();
            disconnect(item.get(), nullptr, this, nullptr);
        }
        list.clear();
    };
    drop(regions_);
    drop(caesuras_);
    drop(glyphs_);
    // ClearKeepingViews lets a rebuild give labels that come back the views they had.
    for (MarkerLane* lane : {&markers_, &keys_, &tempos_, &meters_}) {
        if (keepLabelViews)
            lane->ClearKeepingViews();
        else
            lane->Clear();
    }
}

void TimelineController::ClearItems()
{
    // Drops everything, kept label views included, and passes the reach once more with nothing in
    // it.
    DropItems();
    if (barsView_) {
        barsView_->Layout();
        UpdateReach();
    }
}

void TimelineController::BuildItems()
{
    // Label controllers with views are kept until the scope guard drops what the first reach pass
    // did not take back.
    DropItems(true);
    // The first pass over the reach gives the labels that come back their
    // views; what it leaves, or a failure before it, goes.
    const auto dropKept = qScopeGuard([this] {
        for (MarkerLane* lane : {&markers_, &keys_, &tempos_, &meters_})
            lane->DropKept();
    });
    if (barsView_)
        barsView_->Layout();
    // Writes the current zoom to the view again, after the bars layout.
    WriteViewScale(viewScale_);
    // Without a root view nothing is added; the guard still drops the kept views.
    if (!rootObject_)
        return;

    QQmlEngine* engine = engine_;
    // Each controller keeps a pointer into the log's event list, valid until the log changes and
    // the items are rebuilt.
    const auto addRegions = [&](const auto& events, QQuickItem* lane, int colour) {
        for (const auto& event : events) {
            regions_.emplace_back(new TimeRegionController(&event, true, BasePixels(event.abs_time()),
                                                           BasePixels(event.GetLengthTicks()), colour, engine, lane,
                                                           views_));
        }
    };
    // Key, tempo and meter labels point to no event.
    const auto addLabel = [](MarkerLane& lane, UInt32 tick, std::string label) {
        lane.Add(nullptr, std::move(label), BasePixels(tick));
    };

    // Keys, tempos and meters come from the timeline even when there is no log.
    const CL::SongLog* log = player_->GetSongLog(); // null: the song has no edits
    const TL::Timeline timeline = player_->GetTimeline();
    if (log) {
        addRegions(log->GetFermatas(), editsBar_, kSkipColour);
        addRegions(log->GetVamps(), editsBar_, kVampColour);
        addRegions(log->GetCuts(), editsBar_, kCutColour);
        addRegions(log->GetRepeats(), editsBar_, kRepeatColour);
        for (const auto& caesura : log->GetDisplayCaesurasRef()) {
            caesuras_.emplace_back(new TimeLineCaesuraController(&caesura, true, BasePixels(caesura.abs_time()), engine,
                                                                 editsBar_, views_));
        }
        const auto& markers = log->GetMarkers();
        // One byte for the " " prefix plus the marker's text: markers "A" and "Intro" need 2 + 6 =
        // 8 bytes, so Add never grows the buffers.
        std::size_t textBytes = 0;
        for (const auto& marker : markers)
            textBytes += 1 + marker.value().size();
        markers_.Reserve(markers.size(), textBytes);
        for (const auto& marker : markers)
            markers_.Add(&marker, " ", marker.value(), BasePixels(marker.abs_time()));
    }
    for (const TL::Key& key : timeline.GetKeys())
        addLabel(keys_, key.tick, ' ' + Keys::keyNameFromSig(key.sharpsFlats, key.mode));
    // Transpositions share the key lane, click and tempo-scale regions the meter and tempo lanes.
    if (log)
        addRegions(log->GetTranspositions(), keyMarkersBar_, kTransposeColour);
    for (const TL::Tempo& tempo : timeline.GetTempos())
        addLabel(tempos_, tempo.tick, TempoLabel(tempo));
    for (const TL::Meter& meter : timeline.GetMeters())
        addLabel(meters_, meter.tick, MeterLabel(meter));
    if (log) {
        addRegions(log->GetClicks(), meterMarkersBar_, kClickColour);
        addRegions(log->GetTempoScales(), tempoMarkersBar_, kTempoScaleColour);
        for (const auto& osc : log->GetOscs()) {
            // Glyphs are enabled or not by oscEnable_.
            glyphs_.emplace_back(new TimeLineGlyphController(&osc, true, BasePixels(osc.abs_time()), engine, effectBar_,
                                                             QString::fromLatin1(kGlyphPath), oscEnable_, views_));
        }
    }

    // Makes the label decisions, at the scale just written, and the reach.
    viewsNextTurn_ = markers_.Size() > kMarkersForViewsTurn;
    // With more markers than kMarkersForViewsTurn, viewsNextTurn_ makes MakeWaitingViews leave
    // every view to the timer, so the build returns before any label view is made.
    ViewScaleChanged_(viewScale_, false);
    viewsNextTurn_ = false;
}

void TimelineController::WriteViewScale(double scale)
{
    viewScale_ = scale;
    // Stored first: WritePlayhead and UpdateReach read viewScale_.
    SetViewProperty(rootObject_, "viewScale", scale, ViewPropertyReport::Once);
}

void TimelineController::SetBaseWidth(unsigned ticks)
{
    // In base pixels plus 200: for example, 100000 ticks give 4000 + 200 = 4200.
    SetViewProperty(rootObject_, "baseWidth", Truncated(ticks / kTicksPerBasePixel + 200.0), ViewPropertyReport::Once);
}

int TimelineController::GetViewStartTick() const
{
    // viewStart is in base pixels; times 25 gives ticks. It is 0 without a view.
    return rootObject_ ? static_cast<int>(rootObject_->property("viewStart").toInt() * kTicksPerBasePixel) : 0;
}

int TimelineController::GetViewEndTick() const
{
    return rootObject_ ? static_cast<int>(rootObject_->property("viewEnd").toInt() * kTicksPerBasePixel) : 0;
}

void TimelineController::UpdateLabelVisibility()
{
    // Each lane remakes its text-or-diamond decisions at its stored zoom.
    for (MarkerLane* lane : {&markers_, &keys_, &tempos_, &meters_})
        lane->UpdateLabels();
}

void TimelineController::UpdateReach()
{
    // The flickable is only found when Connect_ ran with a view, so rootObject_ is set past this
    // line.
    if (!flickable_)
        return;
    // The visible range and as much again on each side, in content pixels
    // (the content starts paddingBeforeTimelineStart into the scroll area).
    const double width = flickable_->width();
    // The content pixel at the visible left edge.
    const double x =
        flickable_->property("contentX").toDouble() - rootObject_->property("paddingBeforeTimelineStart").toDouble();
    // The reach is three widths: at width 800 and x 1000 it is [200, 2800], and the visible range
    // [1000, 1800].
    const double leftPixel = x - width;
    const double rightPixel = x + 2 * width;
    const double visibleRight = x + width;
    // The bars view takes its reach in base pixels, widened by floor and ceil: at scale 2, [200,
    // 2800] gives [100, 1400].
    const double scale = viewScale_ > 0 ? viewScale_ : 1.0;
    const int left = static_cast<int>(std::floor(leftPixel / scale));
    const int right = static_cast<int>(std::ceil(rightPixel / scale));
    // An item is covered when the next one in its list covers it. Each item with a view is relayed
    // again, so views made in this pass get connected.
    const auto reach = [&](const auto& list, bool relay) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            VandEventController& item = *list[i];
            const bool covered = i + 1 < list.size() && item.IsCoveredBy(*list[i + 1]);
            item.UpdateReach(leftPixel, rightPixel, covered);
            if (relay && item.HasView())
                Relay(item);
        }
    };
    reach(regions_, true);
    reach(caesuras_, true);
    for (MarkerLane* lane : {&markers_, &keys_, &tempos_, &meters_})
        lane->UpdateReach(leftPixel, rightPixel, x, visibleRight);
    reach(glyphs_, true);
    if (barsView_)
        barsView_->SetReach(left, right);
    // Views are made only after every lane has listed its waiting labels.
    MakeWaitingViews();
}

void TimelineController::MakeWaitingViews()
{
    // HoldViews stops any making until ResumeViews.
    if (viewsHeld_)
        return;
    // Deferred: all views are left to the timer's turn.
    if (viewsNextTurn_) {
        if (HasWaitingViews())
            waitingViews_.start();
        return;
    }
    // One budget for all four lanes, visible ranges first. If the markers make 30 visible views
    // and the keys 20 of a budget of 50, no view outside the visible range is made this turn.
    std::size_t budget = kLabelViewsPerTurn;
    for (const bool visibleOnly : {true, false}) {
        for (MarkerLane* lane : {&markers_, &keys_, &tempos_, &meters_})
            budget -= lane->MakeWaiting(budget, visibleOnly);
    }
    // What is left waits for the next turn.
    if (HasWaitingViews())
        waitingViews_.start();
}

void TimelineController::HoldViews()
{
    viewsHeld_ = true;
    // A pending timer would make views while held.
    waitingViews_.stop();
}

void TimelineController::ResumeViews()
{
    if (!viewsHeld_)
        return;
    viewsHeld_ = false;
    // From the turn that resumes, the timer fires in the next.
    if (HasWaitingViews())
        waitingViews_.start();
}

bool TimelineController::HasWaitingViews() const
{
    // True while any lane has a label left to make.
    return markers_.HasWaiting() || keys_.HasWaiting() || tempos_.HasWaiting() || meters_.HasWaiting();
}

void TimelineController::WaitingViewsDue_()
{
    Guarded("Making the timeline's labels", [this] { MakeWaitingViews(); });
}

void TimelineController::Relay(VandEventController& item)
{
    // UniqueConnection keeps the repeated relays of each reach pass from connecting an item twice.
    connect(&item, &VandEventController::SelectedSignal, this, &TimelineController::onEditRegionSelected,
            Qt::UniqueConnection);
    connect(&item, &VandEventController::DoubleClickedSignal, this, &TimelineController::onEditRegionDoubleClicked,
            Qt::UniqueConnection);
    connect(&item, &VandEventController::DraggedSignal, this, &TimelineController::onEditRegionDragged,
            Qt::UniqueConnection);
}

void TimelineController::ViewRangeChanged_()
{
    Guarded("Scrolling the timeline", [this] { UpdateReach(); });
}

void TimelineController::ViewScaleChanged_(double val, bool)
{
    Guarded("Zooming the timeline", [this, val] {
        // Stored first: WritePlayhead and UpdateReach read it.
        viewScale_ = val;
        // Regions pass it on through their SetViewScale signal.
        const auto apply = [val](const auto& list) {
            for (const auto& item : list)
                item->ApplyViewScale(val);
        };
        apply(regions_);
        apply(caesuras_);
        apply(glyphs_);
        // The lanes store the zoom before UpdateLabels remakes the decisions at it.
        for (MarkerLane* lane : {&markers_, &keys_, &tempos_, &meters_})
            lane->SetViewScale(val);
        UpdateLabelVisibility();
        SetViewProperty(playheadItem_, "viewScale", val, ViewPropertyReport::Once);
        // A move too small to show at the old scale may show at the new one.
        if (IsViewShown())
            WritePlayhead(true);
        else
            playheadZoomedWhileHidden_ = true;
        if (barsView_)
            barsView_->SetViewScale(val, false);
        // The view start in ticks back to base pixels (25 ticks each).
        emit SetViewStart_(GetViewStartTick() / 25);
        // Zooming moves the content under the scroll position, so the reach is passed again.
        UpdateReach();
    });
}

void TimelineController::SetPlayheadTick(int tick)
{
    playheadTick_ = tick;
    // A hidden view gets the move when it is shown (ViewVisibleChanged_).
    playheadMovedWhileHidden_ = !IsViewShown();
    if (!playheadMovedWhileHidden_)
        ShowPlayhead(false);
}

void TimelineController::ShowPlayhead(bool exact)
{
    WritePlayhead(exact);
    // Scrolls the view so that it starts at the playhead when the playhead lies outside it.
    if (playheadTick_ < GetViewStartTick() || playheadTick_ > GetViewEndTick())
        emit SetViewStart_(playheadTick_ / 25);
}

bool TimelineController::IsViewShown() const
{
    const auto* view = qobject_cast<const QQuickItem*>(rootObject_);
    return view && view->isVisible();
}

void TimelineController::WritePlayhead(bool exact)
{
    if (!playheadItem_)
        return;
    // A position in truncated base pixels.
    const int pos = Truncated((playheadTick_ - 8) / kTicksPerBasePixel);
    const auto* view = qobject_cast<const QQuickItem*>(rootObject_);
    // Unless exact, a move under one device pixel is not written. At ratio 2 and scale 1, one base
    // pixel is 2 device pixels and is written; at scale 0.25 it is 0.5 and needs two base pixels.
    const double devicePixels =
        (view && view->window()) ? view->window()->effectiveDevicePixelRatio() * viewScale_ : viewScale_;
    if (exact || !shownPlayheadPos_ || std::abs(pos - *shownPlayheadPos_) * devicePixels >= 1.0) {
        // The shown position changes only when the write succeeds.
        if (SetViewProperty(playheadItem_, "basePos", pos, ViewPropertyReport::Once))
            shownPlayheadPos_ = pos;
    }
}

void TimelineController::ViewVisibleChanged_()
{
    Guarded("Showing the timeline", [this] {
        if (!IsViewShown())
            return;
        // A move while hidden also scrolls to the playhead; a zoom while hidden only rewrites it.
        if (playheadMovedWhileHidden_)
            ShowPlayhead(true);
        else if (playheadZoomedWhileHidden_)
            WritePlayhead(true);
        playheadMovedWhileHidden_ = false;
        playheadZoomedWhileHidden_ = false;
    });
}

void TimelineController::TimelineClicked_(int pos)
{
    // Emitted before the seek, even if the seek fails.
    emit timelineClicked();
    Guarded("Seeking from the timeline", [this, pos] {
        // A negative position counts as tick 0, and a tick past the song's end as its length.
        UInt32 tick = pos > 0 ? static_cast<UInt32>(pos * kTicksPerBasePixel) : 0u;
        const std::shared_ptr<BarsBeatsEventSequence> table = editModel_ ? editModel_->barsBeats : nullptr;
        const UInt32 length = player_->GetSongLength(player_->GetCurrentSongNumber());
        tick = std::min(tick, length);
        player_->Seek(static_cast<UInt32>(table ? table->NearestTick(tick) : 0));
    });
}

void TimelineController::SelectEvent(EventInfoItem item)
{
    // Every entry is set, selected or not. Each selected one scrolls the view to its start, so the
    // last one wins.
    const auto select = [this, &item](const auto& list) {
        for (const auto& entry : list) {
            const cmn::VandEvent* event = entry->GetEvent();
            const bool selected = event && EventInfoItem::FromEvent(*event) == item;
            entry->SetSelected(selected);
            if (selected)
                emit SetViewStart_(static_cast<int>(event->start() / 25));
        }
    };
    select(regions_);
    select(caesuras_);
    // The cheap code check comes before building an EventInfoItem for each label.
    const std::optional<MarkerLabel> marker = markers_.Select([&item](const MarkerLabel& label) {
        return label.event && label.event->code() == item.code && EventInfoItem::FromEvent(*label.event) == item;
    });
    if (marker)
        emit SetViewStart_(static_cast<int>(marker->event->start() / 25));
    select(glyphs_);
}

void TimelineController::SelectMarker(MarkerInfoItem item)
{
    // Key, tempo and meter labels have no event, so only marker labels can match.
    markers_.Select([&item](const MarkerLabel& label) { return label.event && item.Names(*label.event); });
}

void TimelineController::SuspendViewStartSync(int milliseconds)
{
    // disconnect is false when no link is made.
    if (!disconnect(viewStartConnection_))
        return; // a suspension runs; it is neither extended nor shortened
    viewStartConnection_ = {};
    // The link comes back after the delay through singleShot_.
    singleShot_(this, milliseconds, [this] { ConnectViewStart(); });
}

void TimelineController::onEditRegionSelected(const cmn::VandEvent* event)
{
    // Selects only the items of `event`, and deselects the rest.
    const auto mark = [event](const auto& list) {
        for (const auto& item : list)
            item->SetSelected(item->GetEvent() == event);
    };
    mark(regions_);
    mark(caesuras_);
    // A null event selects the labels that point to no event.
    markers_.Select([event](const MarkerLabel& label) { return label.event == event; });
    mark(glyphs_);
    emit EditSelectedSignal(event);
}

void TimelineController::onEditRegionDoubleClicked()
{
    emit EditDoubleClickedSignal();
}

void TimelineController::onEditRegionDragged(const cmn::VandEvent* event, int start, int end, bool adjustLeft,
                                             bool adjustRight)
{
    // Base pixels back to ticks. The view start link is cut for 100 ms, so a SetViewStart_ emitted
    // meanwhile does not move the view.
    emit EditDraggedSignal(event, static_cast<int>(start * kTicksPerBasePixel),
                           static_cast<int>(end * kTicksPerBasePixel), adjustLeft, adjustRight);
    SuspendViewStartSync(100);
}

namespace {

template <typename Result, typename List>
void Collect(std::vector<Result*>& out, const List& list)
{
    for (const auto& item : list)
        out.push_back(item.get());
}

} // namespace

std::vector<VandEventController*> TimelineController::Items() const
{
    // Regions, caesuras, the lanes' controllers, then glyphs: the same order as UpdateReach.
    std::vector<VandEventController*> out;
    Collect(out, regions_);
    Collect(out, caesuras_);
    for (const MarkerLane* lane : {&markers_, &keys_, &tempos_, &meters_}) {
        for (TimeLineMarkerController* item : lane->Items())
            out.push_back(item);
    }
    Collect(out, glyphs_);
    return out;
}

// Defines an accessor that lists a controller list's raw pointers, for each of the three lists
// below.
#define VAND_TIMELINE_LIST(Name, Type, member)                                                                         \
    std::vector<Type*> TimelineController::Name() const                                                                \
    {                                                                                                                  \
        std::vector<Type*> out;                                                                                        \
        Collect(out, member);                                                                                          \
        return out;                                                                                                    \
    }
VAND_TIMELINE_LIST(RegionItems, TimeRegionController, regions_)
VAND_TIMELINE_LIST(CaesuraItems, TimeLineCaesuraController, caesuras_)
VAND_TIMELINE_LIST(GlyphItems, TimeLineGlyphController, glyphs_)
#undef VAND_TIMELINE_LIST

std::vector<TimeLineMarkerController*> TimelineController::MarkerItems() const
{
    // Only labels in the reach have a controller, so these lists hold no more.
    return markers_.Items();
}

std::vector<TimeLineMarkerController*> TimelineController::KeyItems() const
{
    return keys_.Items();
}

std::vector<TimeLineMarkerController*> TimelineController::TempoItems() const
{
    return tempos_.Items();
}

std::vector<TimeLineMarkerController*> TimelineController::MeterItems() const
{
    return meters_.Items();
}

} // namespace vand::qt
