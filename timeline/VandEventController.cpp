/*
 * Controllers for the timeline items, each wrapping one change-log event (or none), whose QML view
 * is made through the shared ItemViewFactory only while the item is in reach and handed back when
 * it leaves. UpdateReach decides; MakeView builds the view from the subclass's URL and
 * ViewProperties, then lets ViewMade add that kind's connections; DropView hides, disconnects and
 * retires it. Selection, editability and zoom are kept in fields while no view exists and passed
 * as properties when one is made. MarkerLabel holds a label's position, text and cached width as
 * plain data, so edges and extents can be computed without a view.
 */
#include "timeline/VandEventController.h"

#include <QQuickItem>
#include <QVariant>
#include <algorithm>

#include "cmn/VandEvent.h"
#include "timeline/ItemViewFactory.h"
#include "timeline/RegionColours.h"
#include "ui/ViewProperty.h"

namespace vand::qt {

namespace {

// Shared by every item of a kind (a song may have many).
const QString kRegionUrl = QStringLiteral("qrc:/qt/qml/com/tarnwick/musical_ui/qml/TimeRegion.qml");
const QString kCaesuraUrl = QStringLiteral("qrc:/qt/qml/com/tarnwick/musical_ui/qml/TimeLineCaesura.qml");
const QString kMarkerUrl = QStringLiteral("qrc:/qt/qml/com/tarnwick/musical_ui/qml/TimeLineMarker.qml");
const QString kGlyphUrl = QStringLiteral("qrc:/qt/qml/com/tarnwick/musical_ui/qml/TimeLineGlyph.qml");

// View sizes in pixels, whatever the zoom (TimeLineCaesura.qml,
// TimeLineGlyph.qml, TimeLineMarker.qml).
constexpr double kCaesuraWidth = 11.0;
constexpr double kGlyphSize = 20.0;
constexpr double kMarkerPadding = 5.0;
// Subtracted only in MarkerLabel::ExtentLeft, so a marker's extent starts this many pixels left of
// its position.
constexpr double kDiamondReach = 4.0;

} // namespace

// The base gets no root object; no view is made here. If parentItem is not a QQuickItem, lane_
// stays null and MakeView never makes a view.
VandEventController::VandEventController(const cmn::VandEvent* event, bool editable, QQmlEngine* engine,
                                         const QString& viewUrl, QObject* parentItem,
                                         std::shared_ptr<ItemViewFactory> views)
    : QmlController(static_cast<QObject*>(nullptr), engine)
    , viewUrl_(viewUrl)
    , lane_(qobject_cast<QQuickItem*>(parentItem))
    , views_(std::move(views))
{
    SetEvent(event);
    SetEditable(editable);
}

VandEventController::~VandEventController()
{
    // Retires the view, so a deleted item leaves no live view in its lane.
    DropView();
}

void VandEventController::SetEditable(bool editable)
{
    // An unchanged value writes nothing; SetSelected, by contrast, always writes.
    if (editable == editable_)
        return;
    editable_ = editable;
    WriteView("editable", editable);
}

void VandEventController::SetSelected(bool selected)
{
    selected_ = selected;
    WriteView("selected", selected);
}

double VandEventController::ExtentLeft() const
{
    // Unrounded left pixel at the current zoom: base 100 at scale 1.5 gives 150.
    return basePosition_ * viewScale_;
}

double VandEventController::ExtentRight() const
{
    return basePosition_ * viewScale_ + ViewWidth();
}

int VandEventController::LeftEdge() const
{
    return ViewInt(basePosition_ * viewScale_);
}

int VandEventController::RightEdge() const
{
    // The rounded width is added to the rounded left, so two items with equal left pixels compare
    // their right ends on the same grid.
    return LeftEdge() + ViewInt(ViewWidth());
}

bool VandEventController::IsCoveredBy(const VandEventController& next) const
{
    // Same kind means both have no event, or both have events with the same code.
    const bool sameKind =
        (event_ == nullptr) == (next.event_ == nullptr) && (event_ == nullptr || event_->code() == next.event_->code());
    // Example: both at left pixel 150, this ends at 160 and next at 170, so this one is covered
    // and gets no view.
    return sameKind && next.LeftEdge() == LeftEdge() && next.RightEdge() >= RightEdge();
}

void VandEventController::UpdateReach(double left, double right, bool covered)
{
    // A covered item is out of reach whatever its position; the right extent is passed as a
    // callable rather than a computed value.
    const bool inReach = !covered
                         && ExtentInReach(
                             ExtentLeft(), [this] { return ExtentRight(); }, left, right);
    // A view is made or dropped only when the state changes, so repeated calls keep the same view.
    if (inReach && !view_)
        MakeView();
    else if (!inReach && view_)
        DropView();
}

void VandEventController::MakeView()
{
    // Does nothing when a view exists or there is no factory or lane.
    if (view_ || !views_ || !lane_)
        return;
    QVariantMap properties = ViewProperties();
    // Editable and selected are added only when true; otherwise the view's own defaults stand.
    if (editable_)
        properties.insert(QStringLiteral("editable"), true);
    if (selected_)
        properties.insert(QStringLiteral("selected"), true);
    QQuickItem* view = views_->Create(viewUrl_, lane_, properties);
    if (!view)
        return; // a view that does not load leaves the item inert
    view_ = view;
    rootObject_ = view;
    ownsRoot_ = false; // dropped by DropView, never by the base
    // Every kind toggles selection on click; ViewMade adds the kind's other connections.
    connect(view, SIGNAL(clicked()), this, SLOT(Clicked_()));
    ViewMade(view);
}

double VandEventController::ViewX() const
{
    return view_ ? view_->x() : 0.0;
}

void VandEventController::DropView()
{
    // The pointers are cleared before anything else, so the item already reports no view while the
    // old one is being retired.
    QQuickItem* view = view_.data();
    view_ = nullptr;
    rootObject_ = nullptr;
    if (!view)
        return;
    // The view may be inside one of its own handlers (a drag that leads to a
    // rebuild), so it is only hidden and disconnected now.
    disconnect(view, nullptr, this, nullptr);
    // Both directions are cut, so signals such as SetViewScale no longer reach a retired view.
    disconnect(this, nullptr, view, nullptr);
    view->setVisible(false);
    if (views_)
        views_->Retire(view);
    else
        view->deleteLater();
}

void VandEventController::WriteView(const char* name, const QVariant& value)
{
    // With no view the value is only in the fields, and MakeView passes it when a view is made.
    if (view_)
        SetViewProperty(view_, name, value, ViewPropertyReport::Once);
}

void VandEventController::ApplyViewScale(double scale)
{
    // The scale is kept even without a view, so the next view is made at the current zoom.
    viewScale_ = scale;
    WriteView("viewScale", scale);
}

void VandEventController::ViewMade(QObject* view)
{
    connect(view, SIGNAL(doubleClicked()), this, SLOT(DoubleClicked_()));
    connect(view, SIGNAL(dragged(int, int)), this, SLOT(Dragged_(int, int)));
}

void VandEventController::Clicked_()
{
    // Toggles locally, then reports the event, which may be null.
    SetSelected(!selected_);
    emit SelectedSignal(event_);
}

void VandEventController::DoubleClicked_()
{
    emit DoubleClickedSignal();
}

void VandEventController::Dragged_(int start, int end, bool adjustLeft, bool adjustRight)
{
    emit DraggedSignal(event_, start, end, adjustLeft, adjustRight);
}

// --- regions ---

TimeRegionController::TimeRegionController(const cmn::VandEvent* event, bool editable, int basePosition, int baseWidth,
                                           int colourKey, QQmlEngine* engine, QObject* parentItem,
                                           std::shared_ptr<ItemViewFactory> views)
    : VandEventController(event, editable, engine, kRegionUrl, parentItem, std::move(views))
    , colourKey_(colourKey)
    , baseWidth_(baseWidth)
{
    basePosition_ = basePosition;
}

void TimeRegionController::ApplyViewScale(double scale)
{
    // Regions write no viewScale property; the signal reaches the view only through the connection
    // ViewMade makes.
    viewScale_ = scale;
    emit SetViewScale(scale);
}

double TimeRegionController::ViewWidth() const
{
    // Width follows the zoom: base width 200 at scale 0.5 gives 100 pixels.
    return baseWidth_ * viewScale_;
}

QVariantMap TimeRegionController::ViewProperties() const
{
    return {{QStringLiteral("baseWidth"), baseWidth_}, {QStringLiteral("baseColor"), RegionColour(colourKey_)}};
}

void TimeRegionController::ViewMade(QObject* view)
{
    // Regions connect the four-argument drag, which also carries which edges are adjusted.
    connect(view, SIGNAL(dragged(int, int, bool, bool)), this, SLOT(Dragged_(int, int, bool, bool)));
    connect(view, SIGNAL(doubleClicked()), this, SLOT(DoubleClicked_()));
    connect(this, SIGNAL(SetBasePosition(int)), view, SIGNAL(basePositionSet(int)));
    connect(this, SIGNAL(SetViewScale(double)), view, SIGNAL(viewScaleSet(double)));
    // The handlers place the right handle from the width, which is set.
    emit SetViewScale(viewScale_);
    // Sent after the scale so the view places itself at the current zoom.
    emit SetBasePosition(basePosition_);
}

// --- caesuras ---

TimeLineCaesuraController::TimeLineCaesuraController(const cmn::VandEvent* event, bool editable, int basePosition,
                                                     QQmlEngine* engine, QObject* parentItem,
                                                     std::shared_ptr<ItemViewFactory> views)
    : VandEventController(event, editable, engine, kCaesuraUrl, parentItem, std::move(views))
{
    basePosition_ = basePosition;
}

double TimeLineCaesuraController::ViewWidth() const
{
    // Fixed in pixels at any zoom, so the extent does not grow with the zoom.
    return kCaesuraWidth;
}

QVariantMap TimeLineCaesuraController::ViewProperties() const
{
    return {{QStringLiteral("basePosition"), basePosition_}, {QStringLiteral("viewScale"), viewScale_}};
}

// --- markers and key, tempo and meter labels ---

int MarkerLabel::LeftEdge(double scale) const
{
    return LeftEdgeAt(basePosition, scale);
}

int MarkerLabel::LeftEdgeAt(int basePosition, double scale)
{
    return ViewInt(basePosition * scale);
}

bool MarkerLabel::TooCloseForText(int left, int nextLeft)
{
    // The narrowest label (none) still takes the padding.
    return nextLeft - left <= ViewInt(kMarkerPadding) + 10;
}

int MarkerLabel::RightEdge(double scale, ItemViewFactory* views) const
{
    return LeftEdge(scale) + ViewInt(ViewWidth(views));
}

double MarkerLabel::ExtentLeft(double scale) const
{
    return basePosition * scale - kDiamondReach;
}

double MarkerLabel::ExtentRight(double scale, ItemViewFactory* views) const
{
    return basePosition * scale + ViewWidth(views);
}

double MarkerLabel::ViewWidth(ItemViewFactory* views) const
{
    // A negative width means not yet measured; the text is measured once and kept. Without a
    // factory 0 is stored and never measured again.
    if (textWidth < 0)
        textWidth = views ? views->MarkerLabelWidth(text) : 0.0;
    return textWidth + kMarkerPadding;
}

bool MarkerLabel::EndsBefore(int nextLeft, double scale, ItemViewFactory* views) const
{
    // Example with padding 5: left 100 and next 112 leave a gap of 12, within the padding's pixel
    // width plus 10, so the label never counts as ending before the next.
    if (TooCloseForText(LeftEdge(scale), nextLeft))
        return false;
    // Example: text 40 plus padding 5 gives right 145; it ends before a next label at 160 because
    // 155 < 160.
    return RightEdge(scale, views) + 10 < nextLeft;
}

bool MarkerLabel::IsCoveredBy(const MarkerLabel& next, double scale) const
{
    // Unlike the base rule, only shown labels matter and right ends are not compared: two markers
    // with hidden labels on the same pixel cover each other.
    return !labelVisible && !next.labelVisible && next.LeftEdge(scale) == LeftEdge(scale);
}

TimeLineMarkerController::TimeLineMarkerController(const cmn::VandEvent* event, bool editable,
                                                   std::string_view labelText, int basePosition, QQmlEngine* engine,
                                                   QObject* parentItem, std::shared_ptr<ItemViewFactory> views)
    : VandEventController(event, editable, engine, kMarkerUrl, parentItem, views)
{
    // label_ mirrors the position and text so the lane's label rules apply to this item.
    basePosition_ = basePosition;
    text_ = labelText;
    label_.text = text_;
    label_.basePosition = basePosition;
}

bool TimeLineMarkerController::IsCoveredBy(const VandEventController& next) const
{
    // Only another marker can cover a marker.
    const auto* marker = dynamic_cast<const TimeLineMarkerController*>(&next);
    return marker && label_.IsCoveredBy(marker->label_, viewScale_);
}

void TimeLineMarkerController::SetLabelVisible(bool visible)
{
    // Kept in label_ even without a view, and passed when one is made.
    label_.labelVisible = visible;
    WriteView("visibleLabel", visible);
}

bool TimeLineMarkerController::ViewInPlace() const
{
    // The same product as the view's binding of x (TimeLineMarker.qml).
    return HasView() && ViewX() == viewScale_ * basePosition_;
}

double TimeLineMarkerController::ExtentLeft() const
{
    return label_.ExtentLeft(viewScale_);
}

double TimeLineMarkerController::ViewWidth() const
{
    return label_.ViewWidth(Views());
}

bool TimeLineMarkerController::LabelEndsBefore(int nextLeft) const
{
    return label_.EndsBefore(nextLeft, viewScale_, Views());
}

QVariantMap TimeLineMarkerController::ViewProperties() const
{
    label_.ViewWidth(Views()); // measures the text when first needed
    return {{QStringLiteral("labelText"), GetLabelText()},
            {QStringLiteral("textWidth"), std::max(label_.textWidth, 0.0)},
            {QStringLiteral("basePosition"), basePosition_},
            {QStringLiteral("viewScale"), viewScale_},
            {QStringLiteral("visibleLabel"), label_.labelVisible}};
}

// --- OSC glyphs ---

TimeLineGlyphController::TimeLineGlyphController(const cmn::VandEvent* event, bool editable, int basePosition,
                                                 QQmlEngine* engine, QObject* parentItem, const QString& glyphPath,
                                                 bool oscEnabled, std::shared_ptr<ItemViewFactory> views)
    : VandEventController(event, editable, engine, kGlyphUrl, parentItem, std::move(views))
    , glyphPath_(glyphPath)
    , oscEnabled_(oscEnabled)
{
    basePosition_ = basePosition;
}

double TimeLineGlyphController::ExtentLeft() const
{
    // Centred on its position: at base 100 and scale 1 the extent runs from 90 to 120, since the
    // base right extent adds the full 20.
    return basePosition_ * viewScale_ - kGlyphSize / 2;
}

double TimeLineGlyphController::ViewWidth() const
{
    return kGlyphSize;
}

QVariantMap TimeLineGlyphController::ViewProperties() const
{
    QVariantMap properties = {{QStringLiteral("basePosition"), basePosition_},
                              {QStringLiteral("viewScale"), viewScale_},
                              {QStringLiteral("enableOsc"), oscEnabled_}};
    // An empty path is left out so the view keeps its own default.
    if (!glyphPath_.isEmpty())
        properties.insert(QStringLiteral("glyphPath"), glyphPath_);
    return properties;
}

} // namespace vand::qt
