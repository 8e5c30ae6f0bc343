#pragma once

// Makes the timeline's item views from one compiled component per view file,
// so that a view can be made when its item scrolls into reach and dropped
// when it leaves; dropped views are deleted a few a turn. Also measures label
// texts in the font the views lay them out in, so that label decisions need
// no view and a label view is given its text's width.
//
// Threads: GUI thread.

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

class QObject;
class QQmlComponent;

class QQuickItem;

namespace vand::qt {

// What a view reads back as an int from a real property (x, width).
int ViewInt(double value);

// Advance widths of texts in one pixel size of the application font, measured
// once per text.
class LabelWidths
{
public:
    explicit LabelWidths(int pixelSize);
    double Advance(const QString& text);
    double Advance(const std::string& text);

private:
    QFont font_;
    QFontMetricsF metrics_;
    QHash<QString, double> cache_;
    std::unordered_map<std::string, double> utf8Cache_;
};

class ItemViewFactory
{
public:
    explicit ItemViewFactory(QQmlEngine* engine);
    ~ItemViewFactory();
    ItemViewFactory(const ItemViewFactory&) = delete;
    ItemViewFactory& operator=(const ItemViewFactory&) = delete;

    // The view of url under parent, made with the initial properties; null
    // when the file does not load (its errors are reported once), or without
    // an engine or a parent.
    QQuickItem* Create(const QString& url, QQuickItem* parent, const QVariantMap& properties);
    // Lets go of a view that is hidden and disconnected: it is deleted in a
    // later turn of the event loop, at most kViewDeletesPerTurn in one, so
    // that dropping a crowded reach does not hold a single turn up with every
    // deletion. Views that still wait when the factory goes are deleted as
    // QObject::deleteLater deletes.
    void Retire(QQuickItem* view);
    static constexpr std::size_t kViewDeletesPerTurn = 64;

    QQmlEngine* Engine() const { return engine_; }
    // Width of a marker label's text (10-pixel font).
    double MarkerLabelWidth(const QString& text) { return markerLabels_.Advance(text); }
    double MarkerLabelWidth(const std::string& text) { return markerLabels_.Advance(text); }
    double MarkerLabelWidth(std::string_view text) { return markerLabels_.Advance(std::string(text)); }

private:
    QQmlComponent* Component(const QString& url);
    void DeleteRetired();

    QPointer<QQmlEngine> engine_;
    // Children of the engine, so they never outlive it.
    std::map<QString, QPointer<QQmlComponent>> components_;
    LabelWidths markerLabels_;
    std::deque<QPointer<QQuickItem>> retired_;
    QTimer retiring_;
};

} // namespace vand::qt
