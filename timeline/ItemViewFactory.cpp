/*
 * Makes QML item views from components compiled once per URL and cached, deletes retired views in
 * batches from a zero-interval timer, and caches label text widths per string in both QString and
 * UTF-8 forms. ViewInt rounds a real the way a view does.
 */
#include "timeline/ItemViewFactory.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <cmath>

#include "kit/Log.h"

namespace vand::qt {

// For example, 180.4 gives 180 and 180.5 gives 181.
int ViewInt(double value)
{
    // QVariant's conversion of a real to int rounds to the nearest.
    return qRound(value);
}

LabelWidths::LabelWidths(int pixelSize)
    : font_([pixelSize] {
        QFont font;
        font.setPixelSize(pixelSize);
        return font;
    }())
    , metrics_(font_)
{
}

double LabelWidths::Advance(const QString& text)
{
    const auto found = cache_.constFind(text);
    if (found != cache_.constEnd())
        return found.value();
    // Measured once; later calls read the cache.
    const double width = metrics_.horizontalAdvance(text);
    cache_.insert(text, width);
    return width;
}

double LabelWidths::Advance(const std::string& text)
{
    // Keyed by the UTF-8 bytes to skip a conversion on each hit; a miss converts and also fills
    // the QString cache.
    const auto found = utf8Cache_.find(text);
    if (found != utf8Cache_.end())
        return found->second;
    const double width = Advance(QString::fromStdString(text));
    utf8Cache_.emplace(text, width);
    return width;
}

ItemViewFactory::ItemViewFactory(QQmlEngine* engine)
    : engine_(engine)
    , markerLabels_(10)
{
    // Single shot with no delay: the deletions run in a later turn of the event loop.
    retiring_.setSingleShot(true);
    retiring_.setInterval(0);
    QObject::connect(&retiring_, &QTimer::timeout, [this] { DeleteRetired(); });
}

ItemViewFactory::~ItemViewFactory()
{
    // This may go inside a handler of one of them.
    for (const QPointer<QQuickItem>& view : retired_) {
        if (view)
            view->deleteLater();
    }
    // data() is null for a component its parent engine already deleted, and deleting null does
    // nothing.
    for (auto& entry : components_)
        delete entry.second.data();
}

void ItemViewFactory::Retire(QQuickItem* view)
{
    if (!view)
        return;
    retired_.emplace_back(view);
    if (!retiring_.isActive())
        retiring_.start();
}

void ItemViewFactory::DeleteRetired()
{
    // From a timer of its own: no view is inside one of its handlers here.
    for (std::size_t deleted = 0; deleted < kViewDeletesPerTurn && !retired_.empty(); ++deleted) {
        delete retired_.front().data();
        retired_.pop_front();
    }
    // Views left over wait for another turn.
    if (!retired_.empty())
        retiring_.start();
}

QQmlComponent* ItemViewFactory::Component(const QString& url)
{
    auto found = components_.find(url);
    // A component that failed stays cached and returns null without being reported again.
    if (found != components_.end())
        return found->second && !found->second->isError() ? found->second.data() : nullptr;
    auto* component = new QQmlComponent(engine_, QUrl(url), engine_);
    components_.emplace(url, component);
    if (component->isError()) {
        for (const auto& e : component->errors())
            kit::Log(kit::LogLevel::Error, "timeline", e.toString().toStdString());
        kit::Log(kit::LogLevel::Error, "timeline", "");
        return nullptr;
    }
    return component;
}

QQuickItem* ItemViewFactory::Create(const QString& url, QQuickItem* parent, const QVariantMap& properties)
{
    if (!engine_ || !parent)
        return nullptr;
    QQmlComponent* component = Component(url);
    if (!component)
        return nullptr;
    QObject* object = component->beginCreate(engine_->rootContext());
    if (!object) {
        kit::Log(kit::LogLevel::Error, "timeline", "Failed to create " + url.toStdString());
        for (const auto& e : component->errors())
            kit::Log(kit::LogLevel::Error, "timeline", e.toString().toStdString());
        return nullptr;
    }
    // Set between beginCreate and completeCreate, so the view starts out with these values.
    component->setInitialProperties(object, properties);
    auto* item = qobject_cast<QQuickItem*>(object);
    // The QObject parent owns the view; the parent item draws it.
    object->setParent(parent);
    if (item)
        item->setParentItem(parent);
    component->completeCreate();
    if (!item) {
        delete object;
        return nullptr;
    }
    return item;
}

} // namespace vand::qt
