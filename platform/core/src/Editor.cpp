/*
 * Edits a change log. In the selected song it adds, moves, changes and deletes events, checking
 * each against the song's bounds, value limits and overlap rules before storing it. Each song edit
 * becomes an Action holding before and after clones, kept per song in an undo deque and a redo
 * vector; Apply replays an Action forwards or backwards. Public methods take the recursive
 * active-change-log mutex, and the private helpers expect it to be held already. A song must be
 * selected before any event edit, and replacing the log clears all history. Sound effects live in
 * the log outside any song, and their edits are not recorded in history.
 */
#include "CL/Editor.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

#include "ActiveChangeLogInternal.h"
#include "CL/ActiveChangeLog.h"

namespace CL {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
using codes::Noun;

std::string WithArticle(const std::string& noun) {
  // Only the first character is checked, so "OSC command" gives "an OSC command"; an empty noun
  // gives "a ".
  const bool vowel = !noun.empty() && std::string("aeiouAEIOU").find(noun[0]) != std::string::npos;
  return (vowel ? "an " : "a ") + noun;
}

std::string Capitalised(std::string s) {
  // Only an ASCII lowercase first letter is raised; any other first character is left as it is.
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// [[noreturn]] lets callers use Refuse where a value would otherwise have to be returned, as in
// FindOrThrow.
[[noreturn]] void Refuse(const std::string& text) { throw EditorError(text); }

// base, or base_2, base_3 ... whichever the song does not use for the code.
std::string FreeId(const std::string& base, const SongLog* log, unsigned char code) {
  // With a null log the predicate reports every id as free.
  return codes::FreeId(base, [log, code](const std::string& id) { return log != nullptr && log->HasId(code, id); });
}

// Spans are half-open, so [10,20) and [20,30) do not overlap, because 20 < 20 is false.
bool Overlaps(const cmn::VandEvent& a, const cmn::VandEvent& b) { return a.start() < b.end() && b.start() < a.end(); }

// Values a sound effect cannot be saved with.
void CheckSfxProperties(const SfxProperties& props) {
  // NaN or infinity in any of the three values is refused before anything is stored.
  if (!std::isfinite(props.volume()) || !std::isfinite(props.pan()) || !std::isfinite(props.reverb())) {
    Refuse("Sound-effect volume, pan and reverb must be numbers.");
  }
}

}  // namespace

// The set removes duplicates and sorts, so items with codes {3,1} and {1} give {1,3}.
std::vector<int> GetAffectedCodes(const std::vector<HistoryItem>& items) {
  std::set<int> codes;
  for (const auto& item : items) codes.insert(item.codes.begin(), item.codes.end());
  return std::vector<int>(codes.begin(), codes.end());
}

// Both pointers set means the record was modified.
struct Editor::Change {
  std::unique_ptr<cmn::VandEvent> before;  // null: the record was added
  std::unique_ptr<cmn::VandEvent> after;   // null: the record was deleted
};

struct Editor::Action {
  HistoryItem item;
  std::vector<Change> changes;
};

// Undo is a deque so Record can drop the oldest action from the front; redo is emptied whenever a
// new edit is recorded.
struct Editor::SongHistory {
  std::deque<Action> undo;
  std::vector<Action> redo;
};

Editor::Editor() = default;

Editor::Editor(ChangeLog log) : log_(std::move(log)) {}

// The global is cleared only if it still points at this log, so another editor made active later
// is left alone.
Editor::~Editor() {
  Lock lock(ActiveChangeLogMutex());
  if (registeredActive_ && ActiveChangeLogUnlocked() == &log_) SetActiveChangeLog(nullptr);
}

void Editor::SetChangeLog(ChangeLog log) {
  Lock lock(ActiveChangeLogMutex());
  log_ = std::move(log);
  // Stored actions hold clones from the old log, so undoing them on the new one would be
  // meaningless; history is dropped.
  history_.clear();
  lastEditedCodes_.reset();
}

ChangeLog Editor::ExchangeChangeLog(ChangeLog log) {
  Lock lock(ActiveChangeLogMutex());
  std::swap(log_, log);
  history_.clear();
  lastEditedCodes_.reset();
  // After the swap, `log` holds the previous change log, which is handed back to the caller.
  return log;
}

void Editor::LoadChangeLogFile(const std::filesystem::path& logdata, const std::filesystem::path& identityFile) {
  // If reading throws, SetChangeLog is never reached, so log_ and its history stay as they were.
  ChangeLog loaded(logdata, identityFile);  // reads before anything changes
  SetChangeLog(std::move(loaded));
}

void Editor::MakeActive() {
  Lock lock(ActiveChangeLogMutex());
  SetActiveChangeLog(&log_);
  registeredActive_ = true;
}

void Editor::SetSongInfoProvider(const SongInfoProvider* provider) {
  Lock lock(ActiveChangeLogMutex());
  provider_ = provider;
}

void Editor::SelectSongLogForEditing(const std::string& song) {
  Lock lock(ActiveChangeLogMutex());
  // An empty song_ means "nothing selected" throughout this class, so it cannot be selected as a
  // song.
  if (song.empty()) throw std::invalid_argument("No song number was given.");
  // Without a provider, any non-empty song name is accepted.
  if (provider_ != nullptr && !provider_->HasSong(song)) {
    throw std::invalid_argument("The show has no song \"" + song + "\".");
  }
  song_ = song;
}

const SongLog* Editor::GetSelectedSongLog() const {
  Lock lock(ActiveChangeLogMutex());
  // FindSongLog does not create, so this is null for a song that has no edits yet.
  return song_.empty() ? nullptr : log_.FindSongLog(song_);
}

cmn::VANDVersion Editor::GetVersion() const {
  Lock lock(ActiveChangeLogMutex());
  return log_.GetVersion();
}

SongLog& Editor::SelectedLogOrThrow() {
  if (song_.empty()) Refuse("No song is selected for editing.");
  // The song's log is created on its first edit.
  return log_.GetOrCreateSongLog(song_);
}

// Checks a record as it would be stored in the selected song; `self` is the
// stored record it replaces (null for a new one).
void Editor::Validate(const SongLog& songLog, const cmn::VandEvent& e, const cmn::VandEvent* self) const {
  const unsigned char code = e.code();
  const std::string noun = Noun(code);
  if (e.EventId().size() > codes::kMaxIdBytes) Refuse("The event id is too long.");
  // Without a provider the bounds span the whole UInt32 range, so only the start/end ordering
  // check can refuse.
  UInt32 songStart = 0;
  UInt32 songEnd = std::numeric_limits<UInt32>::max();
  if (provider_ != nullptr) {
    songStart = provider_->GetSongStartTick(song_);
    songEnd = provider_->GetSongLengthTicks(song_);
  }
  if (e.IsPairedEvent()) {
    // End must be strictly after start: start 100 with end 100 is refused.
    if (e.end() <= e.start()) Refuse(Capitalised(WithArticle(noun)) + " must end after it starts.");
    if (e.start() < songStart) Refuse("Events cannot start before the song starts.");
    if (e.end() > songEnd) Refuse("Events cannot end after the song ends.");
  } else {
    if (e.start() < songStart) Refuse("Events cannot start before the song starts.");
    // A point event may sit exactly on songEnd; only later ticks are refused.
    if (e.start() > songEnd) Refuse("Events cannot lie after the song ends.");
  }

  const codes::EventKind* kind = codes::FindEventKind(code);
  // A code with no known kind falls to the default case and gets no value check.
  switch (kind ? kind->value : codes::ValueKind::None) {
    case codes::ValueKind::Int:
    case codes::ValueKind::Factor: {
      // Only tempo scales are Factor kinds here, so the cast reads their factor; every Int kind is
      // read through int_value.
      const double v = kind->value == codes::ValueKind::Factor ? static_cast<const TempoScale&>(e).factor()
                                                               : static_cast<double>(e.int_value());
      if (!codes::InLimits(*kind, v)) Refuse(codes::LimitRule(*kind, v));
      if (code == codes::kClick && provider_ != nullptr) {
        // The provider decides which click values fit the event's tick range; the value must
        // appear in that list.
        const std::vector<int> allowed = provider_->GetAllowedClickValues(song_, e.start(), e.end());
        if (std::find(allowed.begin(), allowed.end(), e.int_value()) == allowed.end()) {
          Refuse("The click value " + std::to_string(e.int_value()) + " is not allowed over this range.");
        }
      }
      break;
    }
    case codes::ValueKind::Text:
      if (e.value().size() > codes::kMaxTextBytes) Refuse("The " + noun + "'s text is too long.");
      break;
    case codes::ValueKind::Osc: {
      const auto& p = static_cast<const Osc&>(e).GetOscProperties();
      if (p.Message().size() > codes::kMaxTextBytes || p.NetworkId().size() > codes::kMaxIdBytes) {
        Refuse("The OSC command is too long.");
      }
      break;
    }
    default: break;
  }

  // Point events skip the overlap checks below.
  if (!e.IsPairedEvent()) return;
  // Regions of one kind never overlap; loops and jumps never overlap each other.
  for (const cmn::VandEvent* other : songLog.GetEventsOfCode(code)) {
    // `self` is skipped so a moved record is not refused for overlapping its own stored version.
    if (other != self && Overlaps(e, *other)) {
      Refuse(Capitalised(WithArticle(noun)) + " cannot overlap another " + noun + " (" + other->EventId() + ").");
    }
  }
  // A flow region is also checked against the events of every other flow kind in kEventKinds.
  if (codes::IsFlowRegionCode(code)) {
    for (const codes::EventKind& flow : codes::kEventKinds) {
      if (flow.flow == codes::FlowKind::None || flow.code == code) continue;
      for (const cmn::VandEvent* other : songLog.GetEventsOfCode(flow.code)) {
        if (other != self && Overlaps(e, *other)) {
          Refuse(Capitalised(WithArticle(noun)) + " cannot overlap " + WithArticle(flow.noun) + " (" +
                 other->EventId() + ").");
        }
      }
    }
  }
}

cmn::VandEvent& Editor::FindOrThrow(SongLog& songLog, const cmn::VandEvent& event) {
  // The match is on code, id and start, so the caller's event must still carry the stored start
  // tick.
  cmn::VandEvent* stored = songLog.Find(event.code(), event.EventId(), event.start());
  if (stored == nullptr) {
    Refuse("The " + Noun(event.code()) + " " + event.EventId() + " could not be found in song " + song_ + ".");
  }
  return *stored;
}

// Each song has its own history, keyed by the action's song; a new edit clears that song's redo
// and trims undo to kMaxHistory.
void Editor::Record(Action action) {
  lastEditedCodes_ = action.item.codes;
  auto& slot = history_[action.item.song];
  if (!slot) slot = std::make_unique<SongHistory>();
  slot->redo.clear();
  slot->undo.push_back(std::move(action));
  while (slot->undo.size() > kMaxHistory) slot->undo.pop_front();
}

// Replaces the stored record by a modified copy's values, in place.
template <class Modify>
void Editor::ModifyInPlace(const cmn::VandEvent& event, const char* verb, Modify&& modify) {
  SongLog& songLog = SelectedLogOrThrow();
  cmn::VandEvent& stored = FindOrThrow(songLog, event);
  // The clone is validated first, so a refused edit throws before the stored record is touched.
  std::unique_ptr<cmn::VandEvent> candidate = stored.Clone();
  modify(*candidate);
  Validate(songLog, *candidate, &stored);
  const int code = stored.code();
  // An edit that changes nothing records no history, but it still sets the edited codes.
  if (*candidate == stored) {
    lastEditedCodes_ = std::vector<int>{code};
    return;
  }
  std::unique_ptr<cmn::VandEvent> before = stored.Clone();
  const bool moved = candidate->start() != stored.start();
  // The stored object is modified in place rather than replaced, so its address stays valid; a new
  // start needs Resort.
  modify(stored);
  if (moved) songLog.Resort(&stored);
  Action action;
  action.item =
      HistoryItem{{code}, song_, std::string(verb) + " " + codes::EditName(stored.code()) + " " + stored.EventId()};
  action.changes.push_back(Change{std::move(before), stored.Clone()});
  Record(std::move(action));
}

void Editor::AddEvent(const cmn::VandEvent& event) {
  Lock lock(ActiveChangeLogMutex());
  const unsigned char code = event.code();
  if (!codes::IsSongEventCode(code)) {
    Refuse(Capitalised(WithArticle(Noun(code))) + " cannot be added to a song.");
  }
  if (!IsRecordOfItsCode(event)) Refuse("The event record does not match its code.");
  SongLog& songLog = SelectedLogOrThrow();
  std::unique_ptr<cmn::VandEvent> record = event.Clone();
  // An empty id gets a generated one at its start tick; a taken id gets the first free suffixed
  // form.
  if (record->EventId().empty()) {
    record->SetEventId(GetSuggestedEventIdAtTick(record->start(), code));
  } else if (songLog.HasId(code, record->EventId())) {
    record->SetEventId(FreeId(record->EventId(), &songLog, code));
  }
  Validate(songLog, *record, nullptr);
  // The clone for history is taken before ownership of the record passes to the song log.
  std::unique_ptr<cmn::VandEvent> after = record->Clone();
  const std::string id = record->EventId();
  songLog.Add(std::move(record));
  Action action;
  action.item = HistoryItem{{code}, song_, "Add " + codes::EditName(code) + " " + id};
  action.changes.push_back(Change{nullptr, std::move(after)});
  Record(std::move(action));
}

void Editor::EditEventStartEndValues(const cmn::VandEvent& event, UInt32 start, UInt32 end, bool adjustLeft,
                                     bool adjustRight) {
  (void)adjustLeft;
  (void)adjustRight;  // the caller has already applied which edge moved
  Lock lock(ActiveChangeLogMutex());
  ModifyInPlace(event, "Move", [start, end](cmn::VandEvent& e) {
    e.start(start);
    e.end(end);  // point events keep end 0
  });
}

void Editor::EditEventStringValue(const cmn::VandEvent& event, const std::string& value) {
  Lock lock(ActiveChangeLogMutex());
  if (event.code() != codes::kMarker) Refuse("Only a marker has a text to change.");
  ModifyInPlace(event, "Change", [&value](cmn::VandEvent& e) { static_cast<Marker&>(e).SetText(value); });
}

void Editor::EditEventIntValue(const cmn::VandEvent& event, int value) {
  Lock lock(ActiveChangeLogMutex());
  const unsigned char code = event.code();
  if (!codes::HasIntValue(code)) {
    Refuse(Capitalised(WithArticle(Noun(code))) + " has no number to change.");
  }
  ModifyInPlace(event, "Change", [value](cmn::VandEvent& e) { static_cast<RegionEvent&>(e).SetIntValue(value); });
}

void Editor::EditEventFloatValue(const cmn::VandEvent& event, double value) {
  Lock lock(ActiveChangeLogMutex());
  if (event.code() != codes::kTempoScale) Refuse("Only a tempo scale has a factor to change.");
  ModifyInPlace(event, "Change", [value](cmn::VandEvent& e) { static_cast<TempoScale&>(e).SetFactor(value); });
}

void Editor::EditEventOscPropertyValues(const cmn::VandEvent& event, const OscProperties& props) {
  Lock lock(ActiveChangeLogMutex());
  if (event.code() != codes::kOsc) Refuse("Only an OSC command has OSC properties to change.");
  ModifyInPlace(event, "Change", [&props](cmn::VandEvent& e) { static_cast<Osc&>(e).SetOscProperties(props); });
}

void Editor::EditEventSFXPropertyValues(const cmn::VandEvent& event, const SfxProperties& props) {
  Lock lock(ActiveChangeLogMutex());
  if (!codes::IsSfxCode(event.code())) Refuse("Only a sound effect has sound-effect properties to change.");
  // Sound-effect edits go to the log directly and leave no history.
  EditSoundEffectSFXPropertyValues(event, props);
}

void Editor::DeleteEvent(const cmn::VandEvent& event) {
  Lock lock(ActiveChangeLogMutex());
  const unsigned char code = event.code();
  if (codes::IsSfxCode(code)) {
    // Sound effects are found by id alone, need no selected song and are not recorded for undo.
    Sfx* stored = log_.FindSfx(event.EventId());
    if (stored == nullptr) Refuse("The sound effect " + event.EventId() + " could not be found.");
    log_.RemoveSfx(stored);
    return;
  }
  SongLog& songLog = SelectedLogOrThrow();
  cmn::VandEvent& stored = FindOrThrow(songLog, event);
  const std::string id = stored.EventId();
  // The removed record becomes the change's `before`, so an undo can add it back.
  std::unique_ptr<cmn::VandEvent> removed = songLog.Remove(&stored);
  Action action;
  action.item = HistoryItem{{code}, song_, "Delete " + codes::EditName(code) + " " + id};
  action.changes.push_back(Change{std::move(removed), nullptr});
  Record(std::move(action));
}

void Editor::DeleteEvent(std::shared_ptr<cmn::VandEvent> event) {
  // A null pointer is refused rather than dereferenced.
  if (!event) Refuse("No event was given to delete.");
  DeleteEvent(*event);
}

bool Editor::CanUndo() const {
  Lock lock(ActiveChangeLogMutex());
  const auto it = history_.find(song_);
  // Only the selected song's history counts.
  return it != history_.end() && !it->second->undo.empty();
}

bool Editor::CanRedo() const {
  Lock lock(ActiveChangeLogMutex());
  const auto it = history_.find(song_);
  return it != history_.end() && !it->second->redo.empty();
}

void Editor::Apply(const Action& action, bool forward) {
  // The action's own song is used, so its log is recreated if it has gone.
  SongLog& songLog = log_.GetOrCreateSongLog(action.item.song);
  auto removeLike = [&songLog](const cmn::VandEvent& like) {
    // A record that cannot be found is skipped without error.
    if (cmn::VandEvent* current = songLog.Find(like.code(), like.EventId(), like.start())) songLog.Remove(current);
  };
  if (forward) {
    for (const Change& c : action.changes) {
      if (c.before) removeLike(*c.before);
      if (c.after) songLog.Add(c.after->Clone());
    }
  } else {
    // Undo walks the changes in reverse, removing each `after` and re-adding each `before`; an
    // undone add only removes.
    for (auto it = action.changes.rbegin(); it != action.changes.rend(); ++it) {
      if (it->after) removeLike(*it->after);
      if (it->before) songLog.Add(it->before->Clone());
    }
  }
}

// The caller holds the lock. Step moves one action between the selected song's stacks and returns
// its item; with nothing to do it returns an empty vector.
std::vector<HistoryItem> Editor::Step(bool undo) {
  const auto it = history_.find(song_);
  if (it == history_.end()) return {};
  SongHistory& h = *it->second;
  Action action;
  if (undo) {
    if (h.undo.empty()) return {};
    action = std::move(h.undo.back());
    h.undo.pop_back();
  } else {
    if (h.redo.empty()) return {};
    action = std::move(h.redo.back());
    h.redo.pop_back();
  }
  // Undoing applies backwards, and redoing applies forwards.
  Apply(action, !undo);
  lastEditedCodes_ = action.item.codes;
  std::vector<HistoryItem> out{action.item};
  if (undo) {
    h.redo.push_back(std::move(action));
  } else {
    h.undo.push_back(std::move(action));
  }
  return out;
}

std::vector<HistoryItem> Editor::Undo() {
  Lock lock(ActiveChangeLogMutex());
  return Step(true);
}

std::vector<HistoryItem> Editor::Redo() {
  Lock lock(ActiveChangeLogMutex());
  return Step(false);
}

std::vector<int> Editor::GetEditedCodes() const {
  Lock lock(ActiveChangeLogMutex());
  // This throws until the first edit, undo or redo after the log was set.
  if (!lastEditedCodes_) throw EditorHistoryNoActionError("No edit has been made to this change log yet.");
  return *lastEditedCodes_;
}

std::string Editor::GetSuggestedEventIdAtTick(UInt32 tick, unsigned char code) const {
  Lock lock(ActiveChangeLogMutex());
  std::string label;
  if (provider_ != nullptr && !song_.empty()) {
    // The label is the bar, plus ".beat" when not on beat 1: bar 12, beat 3 gives "12.3".
    const TL::BarsBeats bb = provider_->GetBarBeatAtOrBefore(song_, tick);
    label = bb.bar_number();
    if (bb.beat != 1) label += "." + std::to_string(bb.beat);
  } else {
    // Without a provider or a selected song, the raw tick is the label.
    label = std::to_string(tick);
  }
  const SongLog* songLog = song_.empty() ? nullptr : log_.FindSongLog(song_);
  return FreeId(codes::GeneratedId(code, label), songLog, code);
}

void Editor::UpdateNetworks(const NetworkPathVectorT& networks) {
  Lock lock(ActiveChangeLogMutex());
  log_.SetNetworks(networks);
}

std::map<std::string, const cmn::VandEvent*> Editor::GetEventsByEventId() const {
  Lock lock(ActiveChangeLogMutex());
  std::map<std::string, const cmn::VandEvent*> out;
  if (const SongLog* songLog = song_.empty() ? nullptr : log_.FindSongLog(song_)) {
    // emplace keeps the first entry for an id, so a song event wins over a sound effect with the
    // same id.
    for (const cmn::VandEvent* e : songLog->GetAllEvents()) out.emplace(e->EventId(), e);
  }
  for (const Sfx* s : log_.GetSfxs()) out.emplace(s->EventId(), s);
  return out;
}

const Sfx& Editor::AddSoundEffect(const Sfx& sfx) {
  Lock lock(ActiveChangeLogMutex());
  CheckSfxProperties(sfx.GetSfxProperties());
  Sfx copy(sfx);
  // An empty id gets the next free "sfx." number, which also advances the stored counter.
  if (copy.EventId().empty()) copy.SetEventId("sfx." + GetNextSfxEventIdSuffix());
  return log_.AppendSfx(copy);
}

void Editor::EditSoundEffectSFXPropertyValues(const cmn::VandEvent& event, const SfxProperties& props) {
  Lock lock(ActiveChangeLogMutex());
  CheckSfxProperties(props);
  Sfx* stored = log_.FindSfx(event.EventId());
  if (stored == nullptr) Refuse("The sound effect " + event.EventId() + " could not be found.");
  stored->SetSfxProperties(props);
}

// The caller holds the lock. Counting starts at the stored next suffix and skips taken ids: with
// next 3 and sfx.3 and sfx.4 taken, this gives 5.
UInt32 Editor::FirstFreeSfxSuffix() const {
  std::set<std::string> ids;
  for (const Sfx* s : log_.GetSfxs()) ids.insert(s->EventId());
  UInt32 n = log_.GetNextSfxSuffix();
  while (ids.count("sfx." + std::to_string(n)) && n < std::numeric_limits<UInt32>::max()) ++n;
  return n;
}

std::string Editor::GetNextSfxEventIdSuffix() {
  Lock lock(ActiveChangeLogMutex());
  const UInt32 n = FirstFreeSfxSuffix();
  // The counter is stored past the returned number, so the next call starts after it.
  log_.SetNextSfxSuffix(n + 1);
  return std::to_string(n);
}

std::string Editor::PreviewNextSfxEventId() const {
  Lock lock(ActiveChangeLogMutex());
  // Unlike GetNextSfxEventIdSuffix, this leaves the stored counter unchanged.
  return std::to_string(FirstFreeSfxSuffix());
}

void Editor::SetAttacca(const std::string& song, UInt8 state) {
  Lock lock(ActiveChangeLogMutex());
  // Only states 0, 1 and 2 are accepted.
  if (state > 2) throw std::invalid_argument("An attacca state is 0, 1 or 2.");
  // The song need not be selected; its log is created if missing, and attaccaSet marks the state
  // as set explicitly.
  SongLog& songLog = log_.GetOrCreateSongLog(song);
  songLog.attacca = state;
  songLog.attaccaSet = true;
}

void Editor::SetOutputPath(const OutputPath& path) {
  Lock lock(ActiveChangeLogMutex());
  log_.SetOutputPath(path);
}

void Editor::RemoveOutputPath(const std::string& id) {
  Lock lock(ActiveChangeLogMutex());
  log_.RemoveOutputPath(id);
}

}  // namespace CL
