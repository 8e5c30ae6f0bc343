/*
 * Turns change-log events and markers into the plain display records that the edit lists carry,
 * and registers those records with Qt's meta-type system. FromEvent picks the shown text by event
 * code through the small formatters in the anonymous namespace, then copies the tick range, code
 * and pairing flag. OscDisplayText shortens OSC addresses under the sound-effect prefix to an
 * action and an effect name. RegisterSelectionRecordTypes must run before the records travel over
 * string-based connections.
 */
#include "model/SelectionRecords.h"

#include <cmath>

#include "CL/Events.h"
#include "cmn/VandEvent.h"
#include "kit/Log.h"

namespace vand::qt {

namespace {

const QString kSfxPrefix = QStringLiteral("/vand/sfx/");

QString CountText(int count)
{
    // A count of 0 gets a single symbol instead of a number; any other count reads as, e.g., 3
    // giving "3x".
    return count != 0 ? QString::number(count) + QLatin1Char('x') : QString(QChar(0x221E));
}

QString TranspositionText(int steps)
{
    // Non-negative steps get an explicit '+', so 0 shows "+0" and 2 shows "+2"; negative numbers
    // already carry their '-'.
    return steps >= 0 ? QLatin1Char('+') + QString::number(steps) : QString::number(steps);
}

QString TempoScaleText(float factor)
{
    return QString::number(TempoScalePercent(factor)) + QLatin1Char('%');
}

} // namespace

int TempoScalePercent(float factor)
{
    const float percent = factor * 100.0f;
    // Adding or subtracting 0.5 before the truncating cast rounds away from zero on halves: -0.994
    // gives -99.4, then -99.9, which truncates to -99.
    return static_cast<int>(percent >= 0 ? percent + 0.5f : percent - 0.5f);
}

EventInfoItem EventInfoItem::FromEvent(const cmn::VandEvent& event)
{
    EventInfoItem item;
    // '@' and 'A' show a count, 'C' a signed transposition, 'D' a tempo percentage, 'S' OSC text,
    // and 'Q' and 'R' the sound-effect name; any other code leaves value empty.
    switch (event.code()) {
    case '@':
    case 'A':
        item.value = CountText(event.int_value());
        break;
    case 'C':
        item.value = TranspositionText(event.int_value());
        break;
    case 'D':
        item.value = TempoScaleText(event.float_value());
        break;
    case 'S':
        item.value = OscDisplayText(event.osc_properties().Message());
        break;
    case 'Q':
    case 'R':
        item.value = QString::fromStdString(event.sfx_properties().name());
        break;
    default:
        break;
    }
    item.start = event.start();
    item.end = event.end();
    item.code = event.code();
    item.paired = event.IsPairedEvent();
    return item;
}

QString EventInfoItem::OscDisplayText(const std::string& message)
{
    const QString text = QString::fromStdString(message).trimmed();
    if (text.startsWith(kSfxPrefix)) {
        // The search for the slash that ends the effect name starts right after the 10-character
        // prefix: in "/vand/sfx/door/play 1", "door" spans indexes 10 to 13 and the slash is found
        // at 14.
        const qsizetype slash = text.indexOf(QLatin1Char('/'), kSfxPrefix.size());
        if (slash < 0) {
            // Without that slash, the trimmed message is shown unchanged.
            kit::Log(kit::LogLevel::Error, "edit", "Invalid format: Unable to find the ending '/'");
            return text;
        }
        const QString name = text.mid(kSfxPrefix.size(), slash - kSfxPrefix.size());
        const qsizetype blank = text.indexOf(QLatin1Char(' '), slash);
        // The action runs from after the slash up to the first blank, or to the end: blank 19
        // minus slash 14 minus 1 gives 4 characters, "play".
        QString action = blank < 0 ? text.mid(slash + 1) : text.mid(slash + 1, blank - slash - 1);
        // The comparisons below use lowercase, so any capitalisation matches; unknown actions keep
        // this capitalised form, e.g. "pause" becomes "Pause door".
        if (!action.isEmpty())
            action[0] = action[0].toUpper();
        const QString lower = action.toLower();
        if (lower == QLatin1String("play"))
            action = QString(QChar(0x25B6));
        else if (lower == QLatin1String("stop"))
            action = QString(QChar(0x23F9));
        else if (lower == QLatin1String("fadeto"))
            action = QStringLiteral("Fade");
        return action + QLatin1Char(' ') + name;
    }
    // Addresses under the volume or fadeto prefixes get fixed labels; any other text is returned
    // trimmed.
    if (text.startsWith(QLatin1String("/vand/volume")))
        return QStringLiteral("Volume Change");
    if (text.startsWith(QLatin1String("/vand/fadeto")))
        return QStringLiteral("Fade To...");
    return text;
}

MarkerInfoItem::MarkerInfoItem(std::string markerName, std::string markerLocation, UInt32 markerPosition)
    : name(std::move(markerName))
    , location(std::move(markerLocation))
    , position(markerPosition)
{
}

MarkerInfoItem MarkerInfoItem::FromMarker(const CL::Marker& marker)
{
    return MarkerInfoItem(marker.value(), std::string(), marker.abs_time());
}

bool MarkerInfoItem::Names(const cmn::VandEvent& marker) const
{
    return marker.start() == position && marker.value() == name;
}

void RegisterSelectionRecordTypes()
{
    qRegisterMetaType<EventInfoItem>("EventInfoItem");
    qRegisterMetaType<MarkerInfoItem>("MarkerInfoItem");
}

} // namespace vand::qt
