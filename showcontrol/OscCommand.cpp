/*
 * Turns decoded OSC messages into calls on an OscProcInterface handler. ParseOscAddress splits an
 * address of the form /vand/keyword/value/…/action into an OscCommand, and DispatchOscCommand
 * sends it to the sfx, event or player runner. The runners read numeric or numeric-text arguments
 * and convert dB levels to linear gain. Every failure is caught and passed to the handler's Error,
 * with a fallback to the log if that also throws. ToOscName maps a name to lower-case text without
 * OSC-reserved characters.
 */
#include "showcontrol/OscCommand.h"

#include "showcontrol/OscMessage.h"
#include "showcontrol/OscProcInterface.h"

#include "kit/Log.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vand::osc {

namespace {

using Arguments = std::vector<std::unique_ptr<OscParam>>;

// The fade time in seconds, and the fade-to level as a linear gain rather than dB, used when
// arguments are missing.
constexpr float kDefaultFadeSeconds = 0.25f;
constexpr float kDefaultFadeToLevel = 0.5f;

bool IsNumber(const OscParam& argument)
{
    return argument.Kind() == OscKindInt32 || argument.Kind() == OscKindFloat32;
}

// A text argument that reads wholly as a finite decimal number ("3.0",
// "-6"), as a peer sends a field it holds as text; nothing for any other.
std::optional<float> NumberInText(const OscParam& argument)
{
    if (argument.Kind() != OscKindString)
        return std::nullopt;
    const std::string text = argument.AsString();
    float value = 0.0f;
    const char* end = text.data() + text.size();
    // from_chars takes no leading whitespace or '+': "3.0" reads as 3, "3dB" stops early and is
    // refused, and "inf" parses but fails the finiteness test.
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A numeric argument as float32; NaN and infinities are refused.
float ReadNumber(const OscParam& argument)
{
    const float value = argument.AsFloat32();
    if (!std::isfinite(value))
        throw std::runtime_error("Parameter is not a finite number.");
    return value;
}

double GainOfDb(double db)
{
    // dB to linear amplitude: 0 dB gives 1.0, −6 dB about 0.501, −20 dB 0.1.
    return std::pow(10.0, db / 20.0);
}

// Levels of the fade-to commands come in whole dB, truncated toward zero.
double GainOfWholeDb(const OscParam& argument)
{
    // Truncates before converting, e.g. −6.7 becomes −6 dB (about 0.501 gain) and 2.9 becomes 2
    // dB.
    return GainOfDb(std::trunc(ReadNumber(argument)));
}

// The first argument of "fadeout" and "volume": a number, or a text that
// reads as one; nothing for any other text or none.
std::optional<float> FirstNumber(const Arguments& arguments)
{
    if (arguments.empty())
        return std::nullopt;
    if (IsNumber(*arguments[0]))
        return ReadNumber(*arguments[0]);
    // Only the first argument may be numeric text; any other kind gives nothing.
    return NumberInText(*arguments[0]);
}

void RunSfxCommand(OscProcInterface& handler, const OscCommand& command, const Arguments& arguments)
{
    // Argument-free sfx commands: play, stop of one id, and stop with id "*" for the whole show;
    // any other action is ignored.
    if (arguments.empty()) {
        if (command.action == "play")
            handler.SfxPlay(command.show, command.id);
        else if (command.action == "stop" && command.id == "*")
            handler.SfxStopAll(command.show);
        else if (command.action == "stop")
            handler.SfxStop(command.show, command.id);
        return;
    }
    // A fade needs both its level and its time; with one argument it is ignored.
    if (command.action == "fadeto" && arguments.size() >= 2) {
        const double level = GainOfWholeDb(*arguments[0]);
        // Seconds to milliseconds, e.g. 1.5 becomes 1500.
        const float milliseconds = ReadNumber(*arguments[1]) * 1000.0f;
        handler.SfxFadeTo(command.show, command.id, level, milliseconds);
    }
}

void RunEventCommand(OscProcInterface& handler, const OscCommand& command)
{
    // "advance" and "go" reach the handler identically; the action itself is not passed on.
    if (command.action != "advance" && command.action != "go")
        throw std::runtime_error("Unknown command for OSC event command.");
    handler.EventCommand(command.show, command.song, command.id);
}

void RunPlayerCommand(OscProcInterface& handler, const OscCommand& command, const Arguments& arguments)
{
    const std::string& action = command.action;
    // Unknown player actions fall through every branch and are silently ignored.
    if (action == "advance" || action == "go") {
        handler.Advance(command.show, command.song);
    } else if (action == "fadeout") {
        // The first argument is the fade time in seconds; without one, 0.25 s is used.
        handler.FadeOut(command.show, command.song, FirstNumber(arguments).value_or(kDefaultFadeSeconds));
    } else if (action == "fadeto") {
        float level = kDefaultFadeToLevel;
        float seconds = kDefaultFadeSeconds;
        // Needs exactly two arguments: one or three fall back to both defaults, unlike the sfx
        // fade, which takes two or more.
        if (arguments.size() == 2) {
            level = static_cast<float>(GainOfWholeDb(*arguments[0]));
            seconds = ReadNumber(*arguments[1]);
        }
        handler.FadeTo(command.show, command.song, seconds, level, false);
    } else if (action == "stop") {
        handler.Stop(command.show, command.song);
        // This address parses to isSfx with id "*" and an empty show, so a player stop also stops
        // all sound effects through SfxStopAll.
        RunSfxCommand(handler, ParseOscAddress("/vand/sfx/*/stop"), {});
    } else if (action == "play") {
        handler.Play(command.show, command.song);
    } else if (action == "pause") {
        handler.Pause(command.show, command.song);
    } else if (action == "volume") {
        const std::optional<float> db = FirstNumber(arguments);
        // Without a usable first number, the volume is set to gain 1.0 (0 dB).
        handler.SetVolume(db ? static_cast<float>(GainOfDb(*db)) : 1.0f);
    }
}

void Report(OscProcInterface& handler, const std::string& text) noexcept
{
    try {
        // If the handler's own Error throws, the message goes to the log instead.
        handler.Error(text, kOscCommandErrorContext);
    } catch (...) {
        kit::Log(kit::LogLevel::Error, "osc", std::string(kOscCommandErrorContext) + ": " + text);
    }
}

} // namespace

OscCommand ParseOscAddress(const std::string& address)
{
    // Six characters is the length of the "/vand/" prefix checked next.
    if (address.size() < 6)
        throw std::runtime_error("OSC command is too short for processing.");
    if (address.compare(0, 6, "/vand/") != 0)
        throw std::runtime_error("OSC commands to VAND software must start with /vand/");

    std::vector<std::string_view> parts;
    std::string_view rest(address);
    // Splits on every '/': "/vand/show/A/go" gives "", "vand", "show", "A", "go", so keywords
    // start at index 2.
    for (;;) {
        const std::size_t slash = rest.find('/');
        parts.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    // Drops the one empty part a trailing slash leaves; empty parts from inner "//" stay.
    if (address.back() == '/')
        parts.pop_back();

    OscCommand command;
    // Reads keyword/value pairs, and an odd last part is the action: "/vand/show/A/song/B/play"
    // sets show A, song B and action play. An even tail leaves the action empty.
    for (std::size_t i = 2; i < parts.size(); i += 2) {
        if (i + 1 == parts.size()) {
            command.action = parts[i];
            break;
        }
        const std::string_view keyword = parts[i];
        const std::string_view value = parts[i + 1];
        if (keyword == "show") {
            // A repeated keyword overwrites the earlier value; "event" and "sfx" share id, and
            // when both appear, dispatch treats the command as sfx.
            command.show = value;
        } else if (keyword == "song") {
            command.song = value;
        } else if (keyword == "event") {
            command.id = value;
            command.isEvent = true;
        } else if (keyword == "sfx") {
            command.id = value;
            command.isSfx = true;
        } else {
            throw std::runtime_error("Unknown OSC command part: " + std::string(keyword));
        }
    }
    return command;
}

void DispatchOscCommand(OscProcInterface* handler, const OscMessage& message) noexcept
{
    // With no handler the message is dropped, notification included.
    if (!handler)
        return;
    try {
        // Notification has its own try block, so a failure there is reported but does not stop the
        // command from running.
        handler->Notification(message);
    } catch (const std::exception& e) {
        Report(*handler, e.what());
    } catch (...) {
        Report(*handler, "Unknown error.");
    }
    try {
        const OscCommand command = ParseOscAddress(message.address);
        if (command.isSfx)
            RunSfxCommand(*handler, command, message.arguments);
        else if (command.isEvent)
            RunEventCommand(*handler, command);
        else
            RunPlayerCommand(*handler, command, message.arguments);
    } catch (const std::exception& e) {
        Report(*handler, e.what());
    } catch (...) {
        Report(*handler, "Unknown error.");
    }
}

std::string ToOscName(const std::string& name)
{
    std::string out = name;
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        // Each byte of a multi-byte UTF-8 character becomes '_', so the length is kept: "Act
        // 1/Scène" becomes "act_1_sc__ne".
        if (byte >= 0x80)
            c = '_';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (std::string_view("#,* /?[]{}").find(c) != std::string_view::npos)
            c = '_';
    }
    return out;
}

} // namespace vand::osc
