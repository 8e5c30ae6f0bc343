/*
 * Layout turns the edit model's bars-and-beats table into a vector of BarController records, with
 * base-pixel positions and measured label widths, and writes the audio box sizes into the bars
 * region. UpdateLabels then walks every line from left to right and decides whether each line and
 * its label show. ApplyReach turns the lines inside the reach that are visible, or still fading
 * out, into ascending indices for BarLineModel. The model holds only indices into the controller's
 * vector, so every Layout that replaces the vector must be followed by a Rebind, which relaid_
 * arranges. A zoom goes to every record, then the model, then the label pass.
 */
#include "timeline/BarsBeatsViewController.h"

#include <QVariant>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "model/BarsBeatsEventSequence.h"
#include "model/EditModel.h"
#include "model/ShowManager.h"
#include "ui/ViewProperty.h"
#include "vand_player_core/Interface.h"

namespace vand::qt {

namespace {

// TimeBar.qml: the label sits at x 3; the item ends 1 pixel after it.
constexpr double kLabelX = 3.0;
constexpr double kLabelEnd = 1.0;
// The fades of TimeBar.qml (500 ms) and some slack.
constexpr double kFadeMs = 600.0;

// Milliseconds of the monotonic clock; this is only compared against fadingUntil_, so the clock's
// epoch does not matter.
double SteadyMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// --- one line ---

BarController::BarController(std::string label, int position, bool isBar, double viewScale, double labelWidth)
    : label_(std::move(label))
    , position_(position)
    , isBar_(isBar)
    , labelWidth_(labelWidth)
{
    // viewScale_ starts at 1.0, so a first scale of 1.0 returns early and even a beat keeps its
    // default Shown state; at 0.5 a beat is set Hidden at once.
    SetViewScale(viewScale, true);
}

void BarController::SetViewScale(double scale, bool immediate)
{
    // Repeating the same scale must not restart a running fade.
    if (scale == viewScale_)
        return;
    viewScale_ = scale;
    // A bar line's visibility is decided only by the label pass (ShowLine), never by the zoom.
    if (isBar_)
        return;
    // With the threshold at 1.0, a scale of 0.8 hides a beat and 1.0 shows it.
    const bool shown = scale >= beatThreshold_;
    if (immediate)
        SetVisible(shown);
    else if (shown)
        FadeIn();
    else
        FadeOut();
}

void BarController::FadeIn()
{
    // A beat below its threshold keeps its state, so the label pass cannot bring back a beat that
    // the zoom hid.
    if (isBar_ || viewScale_ >= beatThreshold_)
        state_ = State::FadingIn;
}

void BarController::FadeOut()
{
    state_ = State::FadingOut;
}

void BarController::SetVisible(bool visible)
{
    state_ = visible ? State::Shown : State::Hidden;
}

int BarController::GetX() const
{
    // position_ is in base pixels: position 120 at scale 1.5 gives x 180.
    return ViewInt(position_ * viewScale_);
}

int BarController::GetRight() const
{
    // The label width is not scaled: a label 30 wide at x 180 gives 180 + round(30 + 3 + 1) = 214.
    return GetX() + ViewInt(labelWidth_ + kLabelX + kLabelEnd);
}

// --- the lines within reach ---

BarLineModel::BarLineModel(const std::vector<BarController>* lines)
    : lines_(lines)
{
}

int BarLineModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant BarLineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= rows_.size())
        return {};
    // rows_ holds indices into the controller's vector, not the records themselves.
    const std::size_t lineIndex = rows_[std::size_t(index.row())];
    // Rows of lines just replaced are told anew right after (Rebind).
    if (lineIndex >= lines_->size())
        return {};
    const BarController& line = (*lines_)[lineIndex];
    switch (role) {
    case LabelRole:
        return QString::fromStdString(line.GetLabel());
    case PositionRole:
        return line.GetPosition();
    case IsBarRole:
        return line.IsBar();
    case IsEndRole:
        return line.IsEndBar();
    case ShowsLabelRole:
        return line.ShowsLabel();
    case KeyRole:
        return static_cast<int>(lineIndex * 4 + static_cast<std::size_t>(line.GetState()));
    case ZRole:
        return line.GetZ();
    default:
        return {};
    }
}

QHash<int, QByteArray> BarLineModel::roleNames() const
{
    return {{LabelRole, "lineLabel"}, {PositionRole, "linePosition"},     {IsBarRole, "lineIsBar"},
            {IsEndRole, "lineIsEnd"}, {ShowsLabelRole, "lineShowsLabel"}, {KeyRole, "lineKey"},
            {ZRole, "lineZ"}};
}

void BarLineModel::SetViewScale(double scale)
{
    if (scale == viewScale_)
        return;
    viewScale_ = scale;
    emit viewScaleChanged();
}

bool BarLineModel::HasRow(std::size_t line) const
{
    // Relies on rows_ being ascending, as ApplyReach builds them.
    return std::binary_search(rows_.begin(), rows_.end(), line);
}

void BarLineModel::Reset(std::vector<std::size_t> rows)
{
    // A full reset: the Repeater drops every delegate and makes new ones.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void BarLineModel::SetRows(std::vector<std::size_t> rows)
{
    // The same rows emit nothing.
    if (rows == rows_)
        return;
    std::vector<std::size_t> shared;
    // Both vectors are ascending, which set_intersection needs.
    std::set_intersection(rows_.begin(), rows_.end(), rows.begin(), rows.end(), std::back_inserter(shared));
    // With 10 old rows and 12 new ones, 6 shared gives 12 >= 10 and an in-place update, while 4
    // shared gives 8 < 10 and a Rebind. An empty side makes the minimum 0, so it always updates in
    // place.
    if (shared.size() * 2 >= std::min(rows_.size(), rows.size()))
        UpdateInPlace(rows);
    else
        Rebind(std::move(rows));
}

void BarLineModel::UpdateInPlace(const std::vector<std::size_t>& rows)
{
    // Runs of rows that leave, then runs of rows that come, each at its place.
    for (std::size_t r = 0; r < rows_.size();) {
        // r advances only past rows that stay, because erasing shifts the next rows down to r.
        if (std::binary_search(rows.begin(), rows.end(), rows_[r])) {
            ++r;
            continue;
        }
        // The whole run of leaving rows is collected so that one remove signal covers it.
        std::size_t end = r + 1;
        while (end < rows_.size() && !std::binary_search(rows.begin(), rows.end(), rows_[end]))
            ++end;
        beginRemoveRows({}, int(r), int(end) - 1);
        rows_.erase(rows_.begin() + std::ptrdiff_t(r), rows_.begin() + std::ptrdiff_t(end));
        endRemoveRows();
    }
    // rows_ is now a subsequence of rows, both ascending, so matching entries are passed over
    // together.
    std::size_t r = 0;
    for (std::size_t j = 0; j < rows.size();) {
        if (r < rows_.size() && rows_[r] == rows[j]) {
            ++r;
            ++j;
            continue;
        }
        std::size_t end = j + 1;
        while (end < rows.size() && (r >= rows_.size() || rows[end] < rows_[r]))
            ++end;
        beginInsertRows({}, int(r), int(r + end - j) - 1);
        rows_.insert(rows_.begin() + std::ptrdiff_t(r), rows.begin() + std::ptrdiff_t(j),
                     rows.begin() + std::ptrdiff_t(end));
        endInsertRows();
        // Skips the inserted rows, which now match rows[j..end).
        r += end - j;
        j = end;
    }
}

void BarLineModel::Rebind(std::vector<std::size_t> rows)
{
    // Only the counts matter here: the first min(before, after) delegates are reused for whatever
    // lines now sit at their rows.
    const std::size_t before = rows_.size();
    const std::size_t after = rows.size();
    // For 5 rows becoming 8, rows 5..7 are inserted and rows 0..4 are then told every role
    // changed.
    if (after > before) {
        beginInsertRows({}, int(before), int(after) - 1);
        rows_ = std::move(rows);
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows({}, int(after), int(before) - 1);
        rows_ = std::move(rows);
        endRemoveRows();
    } else {
        rows_ = std::move(rows);
    }
    const std::size_t kept = std::min(before, after);
    // With no role list, every role counts as changed, because each kept delegate now shows
    // another line.
    if (kept > 0)
        emit dataChanged(index(0), index(int(kept) - 1));
}

void BarLineModel::Refresh()
{
    // Only the label flag and the key change between layouts; positions and labels change only
    // with new lines, which go through Rebind.
    if (!rows_.empty())
        emit dataChanged(index(0), index(int(rows_.size()) - 1), {ShowsLabelRole, KeyRole});
}

// --- the lane ---

BarsBeatsViewController::BarsBeatsViewController(QObject* barsRegion, QObject*, double ticksPerBasePixel,
                                                 QQmlEngine* engine, EditModel* editModel, bool fadeRegion)
    : engine_(engine)
    , barsRegion_(barsRegion)
    , editModel_(editModel)
    , ticksPerBasePixel_(ticksPerBasePixel)
    , fadeRegion_(fadeRegion)
    , model_(std::make_unique<BarLineModel>(&lines_))
    , labelWidths_(10)
{
    // Without a bars region there is no fade box and the model is handed to no view.
    if (barsRegion_) {
        // The fade box comes from a property of the region; its z is set on every Layout.
        fadeBox_ = barsRegion_->property("audioFadeBoxControl").value<QObject*>();
        WriteRegion("lineModel", QVariant::fromValue<QObject*>(model_.get()));
    }
}

BarsBeatsViewController::~BarsBeatsViewController()
{
    // The region's Repeater lets go of the model before it goes.
    WriteRegion("lineModel", QVariant::fromValue<QObject*>(nullptr));
}

void BarsBeatsViewController::WriteRegion(const char* name, const QVariant& value)
{
    SetViewProperty(barsRegion_, name, value, ViewPropertyReport::Once);
}

void BarsBeatsViewController::Layout()
{
    // Everything is read before anything changes, so a failure leaves the
    // lane as it was.
    const std::string song = editModel_->song;
    const std::shared_ptr<vand::ShowManager> manager = editModel_->GetShowManager();
    const long long length = manager->GetSongLength(song);
    const std::shared_ptr<BarsBeatsEventSequence> table = editModel_->barsBeats;
    const long long audioEnd = editModel_->GetSongAudioEndTick();
    const std::shared_ptr<Interface> player = manager->GetPlayer();
    // Without a player, the in box has zero width.
    const long long startTick = player ? player->GetCurrentStartTickIndex() : 0;

    // Truncated toward zero: with 25 ticks per base pixel, tick 1010 gives 40.
    const auto basePixels = [this](long long tick) { return static_cast<int>(tick / ticksPerBasePixel_); };
    std::vector<BarController> lines;
    // z falls along the lane, so each line lies above the lines after it, which its rightward
    // label overlaps.
    int z = 0;
    const std::size_t barCount = table ? table->GetBarCount() : 0;
    // A reserve guess of four lines per bar plus the end line; more beats just grow the vector.
    lines.reserve(barCount * 4 + 1);
    for (std::size_t i = 0; i < barCount; ++i) {
        const BarInfo& bar = table->BarAt(i);
        // Lines at or past the song's length are left out; the end line stands for the end.
        if (bar.GetBarTick() < length) {
            lines.emplace_back(bar.label, basePixels(bar.GetBarTick()), true, viewScale_,
                               labelWidths_.Advance(bar.label));
            lines.back().SetZ(z--);
        }
        // Beat 0 is the bar line itself, so beats start at 1.
        for (std::size_t k = 1; k < bar.GetBeatCount(); ++k) {
            const std::string& beatLabel = bar.beatLabels[k];
            const int tick = bar.GetBeatTick(beatLabel);
            if (tick < length) {
                lines.emplace_back(beatLabel, basePixels(tick), false, viewScale_, labelWidths_.Advance(beatLabel));
                lines.back().SetZ(z--);
            }
        }
    }
    // The end line has no label and zero width and takes the last z without lowering it further.
    lines.emplace_back(std::string(), basePixels(length), true, viewScale_, 0.0);
    lines.back().SetZ(z);
    lines.back().SetEndBar(true);

    long long fadeWidth = 0;
    long long fadePos = 0;
    long long outWidth = 0;
    long long outPos = 0;
    // For length 4000 and audio end 5000 with a fade region, the fade box spans 1000 ticks from
    // 4000. Otherwise the out box runs from the audio end to the song's end.
    if (audioEnd >= length && fadeRegion_) {
        fadeWidth = audioEnd - length;
        fadePos = length;
    } else {
        outWidth = static_cast<int>(length - audioEnd);
        outPos = audioEnd;
    }

    // The views there are show the new lines (ApplyReach rebinds them): a
    // song's lines are mostly where the last one's were, and no view is made
    // anew for them.
    relaid_ = true;
    // From here the model's indices refer to the new vector; data() checks bounds until ApplyReach
    // rebinds.
    lines_ = std::move(lines);
    // Reals written to int properties: truncated toward zero, as a QML
    // assignment does.
    const auto pixels = [this](long long ticks) { return QVariant(static_cast<int>(ticks / ticksPerBasePixel_)); };
    WriteRegion("audioFadeRegionWidth", pixels(fadeWidth));
    WriteRegion("audioFadeRegionPos", pixels(fadePos));
    // Puts the fade box just below the end line.
    SetViewProperty(fadeBox_, "z", z - 1, ViewPropertyReport::Once);
    WriteRegion("audioOutRegionWidth", pixels(outWidth));
    WriteRegion("audioOutRegionPos", pixels(outPos));
    // The in box runs from 0 to the player's start tick.
    WriteRegion("audioInRegionWidth", pixels(startTick));
    WriteRegion("audioInRegionPos", pixels(0));
    // The pass ends in ApplyReach, which performs the Rebind that relaid_ asks for.
    UpdateLabels(true);
}

void BarsBeatsViewController::Clear()
{
    // The model is emptied first, so that no row indexes the vector being cleared; with no lines
    // there is nothing to rebind.
    model_->Reset({});
    lines_.clear();
    relaid_ = false;
}

void BarsBeatsViewController::SetViewScale(double scale, bool immediate)
{
    if (scale == viewScale_)
        return;
    viewScale_ = scale;
    // Every record takes the scale before the label pass, because GetX reads each record's own
    // scale.
    for (BarController& line : lines_)
        line.SetViewScale(scale, immediate);
    model_->SetViewScale(scale);
    UpdateLabels(immediate);
}

void BarsBeatsViewController::SetReach(int leftBasePixel, int rightBasePixel)
{
    // In base pixels; the defaults (0, -1) give an empty reach.
    reachLeft_ = leftBasePixel;
    reachRight_ = rightBasePixel;
    ApplyReach();
}

void BarsBeatsViewController::ApplyReach()
{
    const auto byPosition = [](const BarController& line, int position) { return line.GetPosition() < position; };
    // The binary searches need lines_ ascending by position, in the order Layout builds them.
    auto first = std::lower_bound(lines_.begin(), lines_.end(), reachLeft_, byPosition);
    // The line before reaches in with its label.
    if (first != lines_.begin())
        --first;
    const auto last =
        std::upper_bound(lines_.begin(), lines_.end(), reachRight_,
                         [](int position, const BarController& line) { return position < line.GetPosition(); });
    // The window opened by the last pass that was not immediate.
    const bool fading = SteadyMs() < fadingUntil_;
    std::vector<std::size_t> rows;
    for (auto it = first; it < last; ++it) {
        const auto index = std::size_t(it - lines_.begin());
        // A line that fades out keeps the view it has until the fade is over.
        if (it->IsVisible() || (fading && it->GetState() == BarController::State::FadingOut && model_->HasRow(index)))
            rows.push_back(index);
    }
    // Reads and clears relaid_ together: the first reach after a Layout rebinds, because the old
    // rows index a replaced vector.
    if (std::exchange(relaid_, false))
        model_->Rebind(std::move(rows));
    else
        model_->SetRows(std::move(rows));
}

void BarsBeatsViewController::UpdateLabels(bool immediate)
{
    // Index of the last line whose label stays shown, -1 before the first.
    std::ptrdiff_t reference = -1;
    std::vector<std::size_t> pending;
    // Set when any placement since the last bar hid a beat label.
    bool group = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].IsBar()) {
            // A bar closes the run of beats before it: they show their labels only if no placement
            // in the run hid one, so a bar's beat labels show all or none.
            for (std::size_t beat : pending)
                lines_[beat].SetShowLabel(!group);
            pending.clear();
            group = false;
        } else {
            pending.push_back(i);
        }
        if (PlaceLabel(i, i + 1 == lines_.size(), immediate, reference))
            group = true;
    }
    // Views of lines fading out are kept until the fades end.
    if (!immediate)
        fadingUntil_ = SteadyMs() + kFadeMs;
    // After a Layout the coming Rebind tells every role anyway.
    if (!relaid_)
        model_->Refresh();
    ApplyReach();
}

void BarsBeatsViewController::ShowLine(BarController& line, bool visible, bool immediate)
{
    // A bar never loses its label here; hiding a bar only fades its line.
    if (line.IsBar()) {
        if (visible)
            line.SetShowLabel(true);
    } else {
        line.SetShowLabel(visible);
        // Below the zoom that draws beat lines a beat stays hidden, also
        // with its label shown; above it a beat line stays without its label.
        visible = line.GetViewScale() >= 1.0;
    }
    if (immediate)
        line.SetVisible(visible);
    else if (visible)
        line.FadeIn();
    else
        line.FadeOut();
}

bool BarsBeatsViewController::PlaceLabel(std::size_t index, bool last, bool immediate, std::ptrdiff_t& reference)
{
    BarController& line = lines_[index];
    if (reference < 0) {
        ShowLine(line, true, immediate);
        reference = std::ptrdiff_t(index);
        return false;
    }
    BarController& previous = lines_[std::size_t(reference)];
    // The gap is 20 between two bars and 4 otherwise.
    const double gap = labelGap_ / (previous.IsBar() && line.IsBar() ? 1.0 : 5.0);
    // With the previous right edge at 214 and a gap of 4, a line at x 218 is too close (218 <=
    // 218).
    const bool tooClose = line.GetX() <= previous.GetRight() + gap;
    if (!tooClose) {
        ShowLine(line, true, immediate);
        reference = std::ptrdiff_t(index);
        return false;
    }
    // The last line, or a bar after a beat, wins: the previous label gives way and this line
    // becomes the reference.
    if (last || (line.IsBar() && !previous.IsBar())) {
        ShowLine(line, true, immediate);
        ShowLine(previous, false, immediate);
        reference = std::ptrdiff_t(index);
        return !previous.IsBar();
    }
    // Otherwise this line gives way and the reference stays; the return value is true when a beat
    // was hidden.
    ShowLine(line, false, immediate);
    return !line.IsBar();
}

} // namespace vand::qt
