// Reading and writing the *.logdata format (JSON).

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "CL/ChangeLog.h"
#include "CL/Errors.h"
#include "kit/File.h"
#include "kit/Json.h"

namespace CL {

// Access to ChangeLog's private parts for the reader and writer.
class ChangeLogIo {
 public:
  // Replaces the whole report; reports of earlier loads are not merged in.
  static void SetReport(ChangeLog& log, LoadReport r) { log.report_ = std::move(r); }
  static void SetUnknownMembers(ChangeLog& log, std::vector<std::pair<std::string, std::string>> m) {
    log.unknownMembers_ = std::move(m);
  }
  static const std::vector<std::pair<std::string, std::string>>& UnknownMembers(const ChangeLog& log) {
    return log.unknownMembers_;
  }
};

namespace {

using codes::kMaxIdBytes;
using codes::kMaxTextBytes;
// The limit the message at the song-key check spells out as "1 to 64 bytes"; the two must change
// together.
constexpr std::size_t kMaxSongKeyBytes = 64;
constexpr const char* kFormatName = "vand-logdata";
// Held as 64-bit so they can be passed straight as kit::json::Integer bounds for the Int32 fields.
constexpr std::int64_t kInt32Min = std::numeric_limits<Int32>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<Int32>::max();

using Value = rapidjson::Value;
using kit::json::Fail;
using kit::json::Find;
using kit::json::Integer;
using kit::json::kRequired;
using kit::json::Quote;
using kit::json::Text;

// Bounds the value to the full UInt32 range, so the cast cannot wrap. The fallback is handed on
// for a missing member, and callers pass none for "start" and for a region's "end".
UInt32 GetTick(const Value& obj, const char* name, const std::string& where, std::optional<UInt32> fallback) {
  std::optional<std::int64_t> fb;
  if (fallback) fb = *fallback;
  return static_cast<UInt32>(Integer(obj, name, where, 0, std::numeric_limits<UInt32>::max(), fb));
}

// No range of its own; callers limit the result afterwards (GetFloat, or a load's clamp of tempo
// factors).
double GetNumber(const Value& obj, const char* name, const std::string& where, std::optional<double> fallback) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  return kit::json::Number(obj, name, where, -kInf, kInf, fallback);
}

// Any finite number a float holds.
float GetFloat(const Value& obj, const char* name, const std::string& where, float fallback) {
  // Checked before narrowing, because casting a double beyond the float range is not defined. For
  // example, 1e39 fails here rather than becoming some float.
  const double d = GetNumber(obj, name, where, fallback);
  if (d < -std::numeric_limits<float>::max() || d > std::numeric_limits<float>::max()) {
    Fail(where, Quote(name) + " is too large");
  }
  return static_cast<float>(d);
}

std::string TickText(UInt32 t) { return std::to_string(t); }

// Truncates toward zero, so a valueIfMissing of 2.7 would become 2.
std::optional<std::int64_t> WholeNumber(std::optional<double> d) {
  if (!d) return std::nullopt;
  return static_cast<std::int64_t>(*d);
}

// Reads the value of a song event of a known kind into its record.
void ReadValue(const codes::EventKind& kind, const Value& ev, const std::string& where, cmn::VandEvent& record) {
  // The static_casts rely on MakeSongRecord having built the record class that goes with this
  // kind's value.
  switch (kind.value) {
    case codes::ValueKind::Int:
      // The int is bounded by the kind's own min and max. When "int" is missing, the kind's
      // valueIfMissing, truncated, is used.
      static_cast<RegionEvent&>(record).SetIntValue(
          static_cast<int>(Integer(ev, "int", where, static_cast<std::int64_t>(kind.min),
                                   static_cast<std::int64_t>(kind.max), WholeNumber(kind.valueIfMissing))));
      break;
    case codes::ValueKind::Factor:
      // Kept as read; a load limits it to the kind's range and reports that.
      static_cast<TempoScale&>(record).SetFactor(GetNumber(ev, "float", where, kind.valueIfMissing));
      break;
    case codes::ValueKind::Text:
      static_cast<Marker&>(record).SetText(Text(ev, "text", where, "", kMaxTextBytes));
      break;
    case codes::ValueKind::Osc: {
      // "osc" is an object of its own, so its members are reported under "<where>.osc".
      const Value& osc = kit::json::Object(ev, "osc", where);
      static_cast<Osc&>(record).SetOscProperties(
          OscProperties(Text(osc, "message", where + ".osc", "", kMaxTextBytes),
                        Text(osc, "networkId", where + ".osc", "", kMaxIdBytes)));
      break;
    }
    case codes::ValueKind::None:
    case codes::ValueKind::Sfx: break;
  }
}

std::unique_ptr<cmn::VandEvent> ReadEvent(const Value& ev, const std::string& where) {
  if (!ev.IsObject()) Fail(where, "an event must be an object");
  // Up to 4 bytes are read, so a code of one multi-byte UTF-8 character is read and then refused
  // by the one-byte check below.
  const std::string codeText = Text(ev, "code", where, kRequired, 4);
  if (codeText.size() != 1) Fail(where, "\"code\" must be one character");
  const auto code = static_cast<unsigned char>(codeText[0]);
  const std::string id = Text(ev, "id", where, "", kMaxIdBytes);
  const UInt32 start = GetTick(ev, "start", where, std::nullopt);
  const bool region = codes::IsRegionCode(code);
  // Only region codes need an "end"; every other code takes 0 when it is missing.
  const UInt32 end = GetTick(ev, "end", where, region ? std::nullopt : std::optional<UInt32>(0));

  // A null record means a code with no song record class. Sound-effect codes and unprintable codes
  // fail. Any other code is kept as an UnknownEvent holding its JSON text, so a kind unknown here
  // survives a load and save.
  std::unique_ptr<cmn::VandEvent> record = MakeSongRecord(code);
  if (!record) {
    if (codes::IsSfxCode(code)) Fail(where, "sound effects belong in \"soundEffects\", not in a song");
    if (code < 0x20 || code >= 0x7F) Fail(where, "\"code\" must be a printable character");
    return std::make_unique<UnknownEvent>(code, start, end, id, kit::json::Write(ev));
  }
  record->start(start);
  record->end(end);  // point events keep end 0
  record->SetEventId(id);
  // Relies on every code that MakeSongRecord builds having an entry in FindEventKind.
  ReadValue(*codes::FindEventKind(code), ev, where, *record);
  return record;
}

Sfx ReadSfx(const Value& v, const std::string& where) {
  if (!v.IsObject()) Fail(where, "a sound effect must be an object");
  SfxProperties p;
  p.setName(Text(v, "name", where, "", kMaxTextBytes));
  p.setEffectId(Text(v, "effectId", where, "", kMaxIdBytes));
  // The record's setters take any value (a combo index of -1, a pan of 0-100):
  // read back whatever its type holds, so that every saved log loads again.
  p.setEffectIdIndex(static_cast<Int32>(Integer(v, "effectIndex", where, kInt32Min, kInt32Max, 0)));
  p.setOutputPath(Text(v, "outputPath", where, "", kMaxIdBytes));
  p.setRepeats(static_cast<Int32>(Integer(v, "repeats", where, kInt32Min, kInt32Max, 0)));
  p.setVolume(GetFloat(v, "volume", where, 1.0f));
  p.setPan(GetFloat(v, "pan", where, 0.5f));
  p.setReverb(GetFloat(v, "reverb", where, 0.0f));
  // 0 to 65535 is exactly the UInt16 range, so the cast cannot wrap.
  p.fadeIn = static_cast<UInt16>(Integer(v, "fadeIn", where, 0, 65535, 0));
  p.fadeOut = static_cast<UInt16>(Integer(v, "fadeOut", where, 0, 65535, 0));
  // A sound effect without "tick" sits at tick 0.
  return Sfx(GetTick(v, "tick", where, 0), Text(v, "id", where, "", kMaxIdBytes), p,
             kit::json::Bool(v, "ambient", where, false));
}

// Ids, inverted and empty regions, out-of-range factors and forbidden overlaps.
void NormaliseSong(const std::string& song, std::vector<std::unique_ptr<cmn::VandEvent>> events, SongLog& out,
                   LoadReport& report) {
  using codes::Title;
  // Events are first repaired one by one and then, in start order, overlaps are dropped and ids
  // made unique per code before each is moved into `out`.
  const std::string inSong = " in song " + song;
  // Regions: swap inverted ones, drop empty ones.
  std::vector<std::unique_ptr<cmn::VandEvent>> kept;
  kept.reserve(events.size());
  for (auto& e : events) {
    if (codes::IsRegionCode(e->code())) {
      // For example, a region from 480 to 120 becomes 120 to 480, and the swap is reported.
      if (e->end() < e->start()) {
        report.invertedLoopEvents.push_back(Title(e->code()) + " " + e->EventId() + inSong + " ended at tick " +
                                            TickText(e->end()) + " before its start at tick " + TickText(e->start()) +
                                            "; its start and end were swapped.");
        const UInt32 s = e->start();
        e->start(e->end());
        e->end(s);
      } else if (e->end() == e->start()) {
        report.removedEvents.push_back(Title(e->code()) + " " + e->EventId() + inSong + " at tick " +
                                       TickText(e->start()) + " had no length and was removed.");
        continue;
      }
    }
    const codes::EventKind* kind = codes::FindEventKind(e->code());
    // Only records of a Factor kind are TempoScale records, which makes the static_cast hold. A
    // factor outside [kind->min, kind->max] is set to the nearer bound and reported.
    if (kind != nullptr && kind->value == codes::ValueKind::Factor) {
      auto* ts = static_cast<TempoScale*>(e.get());
      const double f = ts->factor();
      const double clamped = std::clamp(f, kind->min, kind->max);
      if (clamped != f) {
        report.tempoScaleWarnings.push_back(Title(e->code()) + " " + e->EventId() + inSong + " at tick " +
                                            TickText(e->start()) + " was " + std::to_string(f) +
                                            "; it was limited to " + std::to_string(clamped) + ".");
        ts->SetFactor(clamped);
      }
    }
    kept.push_back(std::move(e));
  }
  // In start order (stable), later regions that overlap earlier ones go.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a->start() < b->start(); });
  std::map<unsigned char, UInt32> endOfKind;  // largest end of the regions kept per kind
  UInt32 endOfFlow = 0;                       // largest end of the flow regions kept
  // Views of the ids kept so far; each stays valid while its event (moved
  // into `out`, never reallocated) keeps that id.
  std::map<unsigned char, std::unordered_set<std::string_view>> ids;
  // Per kind and taken id, the suffix to try next: every smaller one is
  // taken, so many events of one id are renamed in linear time.
  std::map<unsigned char, std::unordered_map<std::string, unsigned>> nextSuffix;
  for (auto& e : kept) {
    const unsigned char code = e->code();
    if (codes::IsRegionCode(code)) {
      // Checking count first keeps operator[] from inserting a 0 end. For example, with a kept
      // region 0 to 100, one of the same kind at 50 to 200 goes, since 100 > 50, while one at 100
      // to 150 stays, because touching is not overlapping.
      const bool sameKind = endOfKind.count(code) && endOfKind[code] > e->start();
      // All flow region codes share one end, so a loop and a jump of different codes still may not
      // overlap.
      const bool flow = codes::IsFlowRegionCode(code) && endOfFlow > e->start();
      if (sameKind || flow) {
        const std::string line = Title(code) + " " + e->EventId() + inSong + " at ticks " + TickText(e->start()) +
                                 " to " + TickText(e->end()) + " overlapped an earlier " +
                                 (sameKind ? "one of its kind" : "loop or jump") + " and was removed.";
        (code == codes::kTempoScale ? report.tempoScaleWarnings : report.removedEvents).push_back(line);
        continue;
      }
      // Regions of one kind that are kept never overlap and arrive in start order, so their ends
      // only grow; max also covers the first insert at 0.
      endOfKind[code] = std::max(endOfKind[code], e->end());
      if (codes::IsFlowRegionCode(code)) endOfFlow = std::max(endOfFlow, e->end());
    }
    // Ids are unique per code only; two codes may share an id.
    std::unordered_set<std::string_view>& taken = ids[code];
    if (taken.empty()) taken.reserve(kept.size());
    // As codes::FreeId: the id itself when free, else the first free "<id>_<n>" from n = 2.
    auto freeId = [&taken, &suffixes = nextSuffix[code]](const std::string& base) {
      if (!taken.count(base)) return base;
      unsigned& n = suffixes.try_emplace(base, 2u).first->second;
      for (;; ++n) {
        std::string candidate = base + "_" + std::to_string(n);
        if (!taken.count(candidate)) return candidate;
      }
    };
    const std::string& old = e->EventId();
    // Used for an event without an id, and below when a suffixed id grows too long.
    auto generated = [&] { return codes::GeneratedId(code, std::to_string(e->start())); };
    std::string id = freeId(old.empty() ? generated() : old);
    // A suffix must not push the id past what the reader accepts.
    if (id.size() > kMaxIdBytes) id = freeId(generated());
    if (id != old) {
      report.renamedEventIds.push_back(Title(code) + (old.empty() ? " without an id" : " " + old) + inSong +
                                       " at tick " + TickText(e->start()) + " is now " + id + ".");
      e->SetEventId(id);
    }
    // The view points into the event's own id string. out.Add takes the same object through its
    // pointer, so the view stays valid.
    taken.insert(e->EventId());
    out.Add(std::move(e));
  }
}

// Refuses a log of more than kMaxEvents events before any is read.
void CheckEventCount(const Value& doc) {
  // Only arrays and objects are counted. Malformed members are left for the full read to report,
  // so this check never rejects a file on its own account other than by size.
  std::size_t events = 0;
  if (const Value* sfxs = Find(doc, "soundEffects"); sfxs != nullptr && sfxs->IsArray()) events += sfxs->Size();
  if (const Value* songs = Find(doc, "songs"); songs != nullptr && songs->IsObject()) {
    for (auto it = songs->MemberBegin(); it != songs->MemberEnd(); ++it) {
      if (const Value* evs = Find(it->value, "events"); evs != nullptr && evs->IsArray()) events += evs->Size();
    }
  }
  if (events > ChangeLog::kMaxEvents) {
    Fail("top level", "it holds " + std::to_string(events) + " events, more than the " +
                          std::to_string(ChangeLog::kMaxEvents) + " a change log may hold");
  }
}

// The order matters: format and reader version are checked before any content, and the event count
// is checked before any event is read, so a too-new or oversized file fails early.
ChangeLog Parse(const std::string& text, const std::string& expectedShowId) {
  rapidjson::Document doc;
  kit::json::Parse(doc, text);
  if (!doc.IsObject()) Fail("top level", "the file must hold a JSON object");
  if (Text(doc, "format", "top level", kRequired, 64) != kFormatName) {
    Fail("top level", "\"format\" is not \"" + std::string(kFormatName) + "\"");
  }
  const std::string minReader = Text(doc, "minReaderVersion", "top level", "", 32);
  if (!minReader.empty()) {
    cmn::VANDVersion needed;
    try {
      needed.SetWithString(minReader);
    } catch (const std::invalid_argument&) {
      Fail("top level", "\"minReaderVersion\" is not a version");
    }
    // Only the major number is compared. "1.9" is accepted by a reader of format 1.x, while "2.0"
    // throws ChangeLogVersionError, which FromJson and ChooseNewestReadable pass on with its own
    // type.
    if (needed.major > ChangeLog::kFormatMajor) {
      throw ChangeLogVersionError("it needs version " + minReader +
                                  " of the change-log format, and this version of the application reads version " +
                                  std::to_string(ChangeLog::kFormatMajor) + "." +
                                  std::to_string(ChangeLog::kFormatMinor));
    }
  }

  CheckEventCount(doc);

  ChangeLog log;
  const std::string showId = Text(doc, "showIdentifier", "top level", "", kMaxIdBytes);
  // A mismatch needs both ids non-empty, so a log without a show id loads into any show, and a
  // caller passing "" skips the check.
  if (!expectedShowId.empty() && !showId.empty() && showId != expectedShowId) {
    throw std::runtime_error("it belongs to the show \"" + showId + "\", not to the show \"" + expectedShowId + "\"");
  }
  log.SetShowIdentifier(showId);
  const std::string versionText = Text(doc, "version", "top level", "", 32);
  if (!versionText.empty()) {
    cmn::VANDVersion v;
    try {
      v.SetWithString(versionText);
    } catch (const std::invalid_argument&) {
      Fail("top level", "\"version\" is not a version");
    }
    log.SetVersion(v);
  }
  // A missing "modified" reads as 0, and a missing "nextSfxSuffix" as 1.
  log.SetModifiedTime(GetTick(doc, "modified", "top level", 0));
  log.SetNextSfxSuffix(GetTick(doc, "nextSfxSuffix", "top level", 1));

  // When "networks" is absent the log keeps its default networks; when present, the list read
  // replaces them.
  if (const Value* nets = kit::json::OptionalArray(doc, "networks", "top level")) {
    NetworkPathVectorT networks;
    for (rapidjson::SizeType i = 0; i < nets->Size(); ++i) {
      const std::string where = "networks[" + std::to_string(i) + "]";
      const Value& n = (*nets)[i];
      if (!n.IsObject()) Fail(where, "a network must be an object");
      NetworkPath p;
      p.NetworkId(Text(n, "networkId", where, kRequired, kMaxIdBytes));
      p.Name(Text(n, "name", where, "", kMaxTextBytes));
      p.IpAddress(Text(n, "ip", where, "", 256));
      // Destinations are stored as entered (the sender uses the port's low 16 bits).
      p.Port = static_cast<Int32>(Integer(n, "port", where, kInt32Min, kInt32Max, 0));
      p.Mode = static_cast<Int32>(Integer(n, "mode", where, kInt32Min, kInt32Max, 0));
      networks.push_back(std::move(p));
    }
    log.SetNetworks(networks);
  }

  if (const Value* paths = kit::json::OptionalArray(doc, "outputPaths", "top level")) {
    for (rapidjson::SizeType i = 0; i < paths->Size(); ++i) {
      const std::string where = "outputPaths[" + std::to_string(i) + "]";
      const Value& p = (*paths)[i];
      if (!p.IsObject()) Fail(where, "an output path must be an object");
      const std::string id = Text(p, "id", where, kRequired, kMaxIdBytes);
      if (id.empty()) Fail(where, "\"id\" is empty");
      // SetOutputPath keys by id, so of two paths with the same id the later one in the file wins.
      log.SetOutputPath(OutputPath(id, Text(p, "name", where, "", kMaxTextBytes),
                                   Text(p, "deviceId", where, "", kMaxTextBytes),
                                   Text(p, "deviceName", where, "", kMaxTextBytes)));
    }
  }

  if (const Value* sfxs = kit::json::OptionalArray(doc, "soundEffects", "top level")) {
    for (rapidjson::SizeType i = 0; i < sfxs->Size(); ++i) {
      log.AppendSfx(ReadSfx((*sfxs)[i], "soundEffects[" + std::to_string(i) + "]"));
    }
  }

  // One report gathers the repairs of every song.
  LoadReport report;
  if (const Value* songs = Find(doc, "songs")) {
    if (!songs->IsObject()) Fail("top level", "\"songs\" must be an object");
    for (auto it = songs->MemberBegin(); it != songs->MemberEnd(); ++it) {
      const std::string song(it->name.GetString(), it->name.GetStringLength());
      const std::string where = "songs." + Quote(song);
      if (song.empty() || song.size() > kMaxSongKeyBytes) Fail(where, "a song number must be 1 to 64 bytes");
      // JSON objects may repeat a key and rapidjson keeps both members, so a repeated song key is
      // refused here rather than silently merged.
      if (log.FindSongLog(song) != nullptr) Fail(where, "the song appears twice");
      const Value& s = it->value;
      if (!s.IsObject()) Fail(where, "a song must be an object");
      SongLog songLog;
      // attaccaSet records that the file gave "attacca", so a save writes it back even when it is
      // 0.
      if (Find(s, "attacca") != nullptr) {
        songLog.attacca = static_cast<UInt8>(Integer(s, "attacca", where, 0, 2, 0));
        songLog.attaccaSet = true;
      }
      std::vector<std::unique_ptr<cmn::VandEvent>> events;
      if (const Value* evs = kit::json::OptionalArray(s, "events", where)) {
        events.reserve(evs->Size());
        for (rapidjson::SizeType i = 0; i < evs->Size(); ++i) {
          events.push_back(ReadEvent((*evs)[i], where + ".events[" + std::to_string(i) + "]"));
        }
      }
      NormaliseSong(song, std::move(events), songLog, report);
      log.GetSongLogs().emplace(song, std::move(songLog));
    }
  }
  ChangeLogIo::SetReport(log, std::move(report));

  // Must list every member ToJson writes itself. A member missing here would be kept as unknown
  // and written twice on the next save. "formatVersion" is listed though it is never read.
  static const std::set<std::string> kKnown = {
      "format",        "formatVersion", "minReaderVersion", "showIdentifier", "version", "modified",
      "nextSfxSuffix", "networks",      "outputPaths",      "soundEffects",   "songs"};
  std::vector<std::pair<std::string, std::string>> unknown;
  for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
    std::string name(it->name.GetString(), it->name.GetStringLength());
    // Each unknown member is kept as its JSON text and written back after "songs", so members of a
    // newer writer survive a load and save.
    if (!kKnown.count(name)) unknown.emplace_back(std::move(name), kit::json::Write(it->value));
  }
  ChangeLogIo::SetUnknownMembers(log, std::move(unknown));
  return log;
}

// Shortest decimal text of a float, as a double (0.3f is written 0.3).
double FloatForJson(float f) {
  // to_chars gives the shortest text that reads back as the same float, e.g. "0.3". strtod then
  // gives the double 0.3 rather than 0.30000001192092896, the exact value of 0.3f. 64 bytes leave
  // room for the terminator.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof(buf), f);
  *r.ptr = '\0';
  return std::strtod(buf, nullptr);
}

template <class W>
void WriteString(W& w, const char* key, const std::string& value) {
  w.Key(key);
  w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

template <class W>
void WriteEvent(W& w, const cmn::VandEvent& e) {
  // The stored text is parsed again so that every copy of code, id, start and end (the while loop
  // removes repeated keys) is replaced by the record's current values. Text that no longer parses
  // as an object is written as an empty object plus those four.
  if (const auto* u = dynamic_cast<const UnknownEvent*>(&e)) {
    // Written as read, with the id and ticks it has now (a load may rename it).
    rapidjson::Document raw;
    try {
      kit::json::Parse(raw, u->Raw());
    } catch (const kit::json::Error&) {
    }
    if (!raw.IsObject()) raw.SetObject();
    auto& a = raw.GetAllocator();
    for (const char* key : {"code", "id", "start", "end"}) {
      while (raw.RemoveMember(key)) {
      }
    }
    const std::string code(1, static_cast<char>(e.code()));
    raw.AddMember("code", rapidjson::Value(code.c_str(), a), a);
    raw.AddMember("id", rapidjson::Value(e.EventId().c_str(), static_cast<rapidjson::SizeType>(e.EventId().size()), a),
                  a);
    raw.AddMember("start", rapidjson::Value(e.start()), a);
    // An end of 0 is left out, matching the reader's default of 0 for non-region codes.
    if (e.end() != 0) raw.AddMember("end", rapidjson::Value(e.end()), a);
    const std::string text = kit::json::Write(raw);
    w.RawValue(text.c_str(), text.size(), rapidjson::kObjectType);
    return;
  }
  w.StartObject();
  WriteString(w, "code", std::string(1, static_cast<char>(e.code())));
  WriteString(w, "id", e.EventId());
  w.Key("start");
  w.Uint(e.start());
  // Only paired events write "end"; the reader gives point events 0.
  if (e.IsPairedEvent()) {
    w.Key("end");
    w.Uint(e.end());
  }
  const codes::EventKind* kind = codes::FindEventKind(e.code());
  // A code with no kind writes no value member.
  switch (kind ? kind->value : codes::ValueKind::None) {
    case codes::ValueKind::Int:
      w.Key("int");
      w.Int(e.int_value());
      break;
    case codes::ValueKind::Factor:
      w.Key("float");
      w.Double(static_cast<const TempoScale&>(e).factor());
      break;
    case codes::ValueKind::Text: WriteString(w, "text", e.value()); break;
    case codes::ValueKind::Osc: {
      const auto& p = static_cast<const Osc&>(e).GetOscProperties();
      w.Key("osc");
      w.StartObject();
      WriteString(w, "message", p.Message());
      WriteString(w, "networkId", p.NetworkId());
      w.EndObject();
      break;
    }
    default: break;
  }
  w.EndObject();
}

}  // namespace

// A JSON error or a runtime error becomes a runtime_error that names the source. The version error
// is caught first and rethrown with its own type, so callers can tell a too-new file apart.
// Exceptions of other types pass through unchanged.
ChangeLog ChangeLog::FromJson(const std::string& text, const std::string& expectedShowId,
                              const std::string& sourceName) {
  const std::string prefix = "The change log \"" + sourceName + "\" cannot be read: ";
  try {
    return Parse(text, expectedShowId);
  } catch (const kit::json::Error& e) {
    throw std::runtime_error(prefix + e.what() + ".");
  } catch (const ChangeLogVersionError& e) {
    throw ChangeLogVersionError("The change log \"" + sourceName + "\" cannot be loaded: " + e.what());
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(prefix + "out of memory.");
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(prefix + e.what() + ".");
  }
}

ChangeLog ChangeLog::ReadLogFile(const std::filesystem::path& logdata, const std::string& showId) {
  const std::string name = logdata.filename().string();
  std::error_code error;
  // Refuses an oversized file before reading it. When the size cannot be told, the check is
  // skipped, and ReadWholeFile is still limited to kMaxFileBytes.
  if (const std::uintmax_t size = std::filesystem::file_size(logdata, error);
      !error && size > ChangeLog::kMaxFileBytes) {
    throw std::runtime_error("The change log " + ChangeLog::TooLargeText(name, size));
  }
  std::string text;
  try {
    text = kit::ReadWholeFile(logdata, ChangeLog::kMaxFileBytes);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("The change log \"" + name + "\" cannot be read: " + e.what());
  }
  return ChangeLog::FromJson(text, showId, name);
}

// An empty identityFile means no show check at all.
ChangeLog::ChangeLog(const std::filesystem::path& logdata, const std::filesystem::path& identityFile) {
  *this = ReadLogFile(logdata, identityFile.empty() ? std::string() : ReadShowIdentifier(identityFile));
}

// Tries files newest first and stops at the first one `read` accepts. Each failure's message is
// collected in order. A version error is rethrown, so a too-new newest log stops the search
// instead of an older log loading in its place. A folder that cannot be listed gives an empty
// result.
ReadableLog ChangeLog::ChooseNewestReadable(const std::filesystem::path& folder, const LogReader& read) {
  std::error_code unlisted;
  ReadableLog result;
  for (const std::filesystem::path& file : ListLogFiles(folder, unlisted)) {
    try {
      read(file);
      result.file = file;
      break;
    } catch (const ChangeLogVersionError&) {
      throw;
    } catch (const std::exception& e) {
      result.unreadable.push_back(e.what());
    }
  }
  return result;
}

ReadableLog ChangeLog::LoadNewestReadable(const std::filesystem::path& folder,
                                          const std::filesystem::path& identityFile) {
  const std::string showId = identityFile.empty() ? std::string() : ReadShowIdentifier(identityFile);
  // ReadLogFile throws before the assignment, so `newest` is only ever set by a file that read
  // fully. It is moved into the result only when a file was chosen.
  ChangeLog newest;
  ReadableLog result =
      ChooseNewestReadable(folder, [&](const std::filesystem::path& file) { newest = ReadLogFile(file, showId); });
  if (!result.file.empty()) result.log = std::move(newest);
  return result;
}

std::string ChangeLog::ReadShowIdentifier(const std::filesystem::path& identityFile, const std::string& shownAs) {
  std::error_code ec;
  // A missing identity file, or one whose existence cannot be told, gives "", which turns the show
  // check off.
  if (!std::filesystem::exists(identityFile, ec)) return std::string();
  const std::string file = "The show identity file \"" + (shownAs.empty() ? identityFile.string() : shownAs) + "\"";
  std::string text;
  try {
    text = kit::ReadWholeFile(identityFile, 1024 * 1024);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(file + " cannot be read: " + e.what());
  }
  // What the file must hold, after what is wrong with it.
  const std::string holds = " It must be a JSON object that gives the show's \"identifier\" as text.";
  rapidjson::Document doc;
  try {
    kit::json::Parse(doc, text);
  } catch (const kit::json::ParseError& e) {
    // The parse error's description and byte offset are followed by what the file must hold.
    throw std::runtime_error(file + " is " + e.What() + " at byte " + std::to_string(e.Offset()) + "." + holds);
  }
  if (!doc.IsObject()) throw std::runtime_error(file + " is not a JSON object." + holds);
  const Value* identifier = Find(doc, "identifier");
  if (identifier == nullptr)
    throw std::runtime_error(file + " names no identifier: it gives no \"identifier\"." + holds);
  if (!identifier->IsString()) {
    throw std::runtime_error(file + " names no identifier: its \"identifier\" is not text." + holds);
  }
  return std::string(identifier->GetString(), identifier->GetStringLength());
}

std::string ChangeLog::ToJson() const {
  rapidjson::StringBuffer buf;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buf);
  // One-space indentation.
  w.SetIndent(' ', 1);
  w.StartObject();
  WriteString(w, "format", kFormatName);
  WriteString(w, "formatVersion", std::to_string(kFormatMajor) + "." + std::to_string(kFormatMinor));
  // Always "1.0", so any reader of format major 1 accepts what this writes.
  WriteString(w, "minReaderVersion", "1.0");
  WriteString(w, "showIdentifier", showIdentifier_);
  WriteString(w, "version", version_.GetAsString());
  w.Key("modified");
  w.Uint(modified_);
  w.Key("nextSfxSuffix");
  w.Uint(nextSfxSuffix_);

  w.Key("networks");
  w.StartArray();
  for (const auto& n : networks_) {
    w.StartObject();
    WriteString(w, "networkId", n.NetworkId());
    WriteString(w, "name", n.Name());
    WriteString(w, "ip", n.IpAddress());
    w.Key("port");
    w.Int(n.Port);
    w.Key("mode");
    w.Int(n.Mode);
    w.EndObject();
  }
  w.EndArray();

  w.Key("outputPaths");
  w.StartArray();
  for (const auto& [id, p] : outputPaths_) {
    w.StartObject();
    WriteString(w, "id", p.GetId());
    WriteString(w, "name", p.GetName());
    WriteString(w, "deviceId", p.GetDeviceId());
    WriteString(w, "deviceName", p.GetDeviceName());
    w.EndObject();
  }
  w.EndArray();

  w.Key("soundEffects");
  w.StartArray();
  for (const auto& s : sfxs_) {
    const SfxProperties& p = s->GetSfxProperties();
    w.StartObject();
    WriteString(w, "id", s->EventId());
    w.Key("ambient");
    w.Bool(s->IsAmbient());
    w.Key("tick");
    w.Uint(s->start());
    WriteString(w, "name", p.name());
    WriteString(w, "effectId", p.effectId());
    w.Key("effectIndex");
    w.Int(p.effectIdIndex());
    WriteString(w, "outputPath", p.outputPath());
    w.Key("repeats");
    w.Int(p.repeats());
    w.Key("volume");
    w.Double(FloatForJson(p.volume()));
    w.Key("pan");
    w.Double(FloatForJson(p.pan()));
    w.Key("reverb");
    w.Double(FloatForJson(p.reverb()));
    w.Key("fadeIn");
    w.Uint(p.fadeIn);
    w.Key("fadeOut");
    w.Uint(p.fadeOut);
    w.EndObject();
  }
  w.EndArray();

  w.Key("songs");
  w.StartObject();
  for (const auto& [song, log] : songs_) {
    // A song with no events and no attacca is not written, so it is gone after the next load.
    if (log.IsEmpty()) continue;
    w.Key(song.c_str(), static_cast<rapidjson::SizeType>(song.size()));
    w.StartObject();
    if (log.attaccaSet) {
      w.Key("attacca");
      w.Uint(log.attacca);
    }
    w.Key("events");
    w.StartArray();
    // GetAllEvents orders by start, then code, then id, so the same log always gives the same
    // text.
    for (const cmn::VandEvent* e : log.GetAllEvents()) WriteEvent(w, *e);
    w.EndArray();
    w.EndObject();
  }
  w.EndObject();

  // Each unknown member is written back as the JSON text it was read as, after every known member.
  for (const auto& [name, raw] : ChangeLogIo::UnknownMembers(*this)) {
    w.Key(name.c_str(), static_cast<rapidjson::SizeType>(name.size()));
    w.RawValue(raw.c_str(), raw.size(), rapidjson::kObjectType);
  }
  w.EndObject();
  return std::string(buf.GetString(), buf.GetSize());
}

}  // namespace CL
