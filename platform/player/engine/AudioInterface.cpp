#include "vand_pelorin/AudioInterface.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "CL/ActiveChangeLog.h"
#include "CL/KeptCopies.h"
#include "engine/AudioPath.h"
#include "engine/BackgroundWorker.h"
#include "engine/ClickGrid.h"
#include "engine/MidiCommands.h"
#include "engine/PlaybackPlan.h"
#include "engine/ShowModel.h"
#include "engine/Transport.h"
#include "kit/File.h"
#include "kit/Json.h"
#include "kit/Log.h"
#include "notify/EventObserver.h"
#include "vand_pelorin/MidiBackend.h"
#include "vand_pelorin/OutputClock.h"
#include "vand_pelorin/PulseClock.h"

namespace fs = std::filesystem;
using namespace vand::player;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartTimeout = std::chrono::seconds(5);
// How long a song change while playing waits for the start that its caller
// queues right after it (load, then play: one cue).
constexpr auto kCueGrace = std::chrono::milliseconds(2);

// How long a song load waits for a quick look at its file, on a thread of
// its own: a broken file is refused at once, one that does not answer holds
// the caller up no longer.
constexpr auto kQuickLook = std::chrono::milliseconds(50);

// Lines of a load report that reach a message; the rest are counted, so that
// a log with a change on every one of its events still gives a short text.
constexpr std::size_t kMaxReportLines = 50;

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size() && i < kMaxReportLines; ++i) {
    if (!out.empty()) out += '\n';
    out += lines[i];
  }
  if (lines.size() > kMaxReportLines) {
    out += "\n... and " + std::to_string(lines.size() - kMaxReportLines) + " more.";
  }
  return out;
}

// `separator` and the message of `error`; empty for an exception without one.
std::string Reason(std::exception_ptr error, const char* separator) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return separator + std::string(e.what());
  } catch (...) {
    return std::string();
  }
}

const TL::BarsBeats* AtOrBefore(const std::vector<TL::BarsBeats>& grid, UInt32 tick) {
  if (grid.empty()) return nullptr;
  auto it =
      std::upper_bound(grid.begin(), grid.end(), tick, [](UInt32 t, const TL::BarsBeats& b) { return t < b.tick; });
  return it == grid.begin() ? &grid.front() : &*(it - 1);
}

const TL::BarsBeats* Nearest(const std::vector<TL::BarsBeats>& grid, UInt32 tick) {
  if (grid.empty()) return nullptr;
  auto it =
      std::lower_bound(grid.begin(), grid.end(), tick, [](const TL::BarsBeats& b, UInt32 t) { return b.tick < t; });
  if (it == grid.end()) return &grid.back();
  if (it == grid.begin() || it->tick == tick) return &*it;
  auto before = it - 1;
  return (tick - before->tick) <= (it->tick - tick) ? &*before : &*it;  // ties go to the earlier entry
}

// The engine whose thread is handing the OSC callback a cue (GetIsPlaying):
// a cue goes out when its place is heard, of the sound that played there,
// also when a halt since, heard a margin after its call, stopped the engine.
thread_local const void* tHandingOverCue = nullptr;

// A log file that does not read (damaged, of a newer format, of another show)
// may still be recovered: a save never replaces it.
void RefuseToReplaceUnreadable(const fs::path& file, const fs::path& identityFile) {
  std::error_code error;
  if (!fs::exists(file, error)) return;
  try {
    (void)CL::ChangeLog(file, identityFile);
  } catch (const std::exception& e) {
    throw std::runtime_error("Cannot save \"" + file.filename().string() +
                             "\": a change log of that name is already there and cannot be read, so it is kept. " +
                             e.what());
  }
}

// Whether `text` is what `log` writes but for the time it was saved: the
// same edits, saved again.
bool SameEditsSavedAt(const std::string& text, CL::ChangeLog& log) {
  rapidjson::Document doc;
  try {
    kit::json::Parse(doc, text);
  } catch (const kit::json::Error&) {
    return false;
  }
  const kit::json::Value* modified = doc.IsObject() ? kit::json::Find(doc, "modified") : nullptr;
  if (!modified || !modified->IsUint()) return false;
  const UInt32 now = log.GetModifiedTime();
  log.SetModifiedTime(modified->GetUint());
  std::string same;
  try {
    same = log.ToJson();
  } catch (...) {
    log.SetModifiedTime(now);
    throw;
  }
  log.SetModifiedTime(now);
  return same == text;
}

// A save never replaces a log of other edits unkept: a file at `target`
// that does not hold what `log` writes (its save time aside) goes into the
// kept folder first.
std::optional<CL::KeptCopy> KeepOtherEdits(const fs::path& target, CL::ChangeLog& log, const fs::path& showFolder) {
  if (!CL::IsPlaceTaken(target)) return std::nullopt;
  std::optional<std::string> there;
  try {
    there = kit::ReadWholeFile(target, CL::ChangeLog::kMaxFileBytes);
  } catch (const std::runtime_error&) {
  }
  if (there && (*there == log.ToJson() || SameEditsSavedAt(*there, log))) return std::nullopt;
  try {
    // A copy of edits kept already, saved at another time, is not kept again.
    return CL::KeepAside(target, showFolder, CL::AlreadyKept::SameEdits);
  } catch (const std::exception& e) {
    throw std::runtime_error("Cannot save \"" + target.filename().string() +
                             "\": a change log of that name with other edits is already there and cannot be kept "
                             "aside, so it stays as it is. " +
                             e.what());
  }
}

// After a failed save the file kept aside for it goes back; when it cannot,
// it stays kept and the log says where.
void PutBackAfterFailedSave(const CL::KeptCopy& kept, const fs::path& target, const fs::path& showFolder) noexcept {
  try {
    CL::PutBack(kept, target, showFolder);
  } catch (const std::exception& e) {
    kit::Log(kit::LogLevel::Warning, "engine", std::string(e.what()) + " " + CL::KeptCopiesText({kept}));
  }
}

// A version to save: a copy of the log as that version, taken and written
// off the GUI thread; the log it was copied from may change meanwhile.
class LogSave final : public SaveJob {
 public:
  void Take(const std::function<void()>& held) override {
    std::lock_guard lock(CL::ActiveChangeLogMutex());
    held();
    log = copy();
    copy = nullptr;
    log.SetVersion(version);
    log.SetModifiedTime(modified);
    if (log.GetShowIdentifier().empty()) log.SetShowIdentifier(showIdentifier);
  }

  void Write() override {
    RefuseToReplaceUnreadable(target, identityFile);
    kept = KeepOtherEdits(target, log, showFolder);
    try {
      log.SaveToFile(target);
    } catch (...) {
      if (kept) PutBackAfterFailedSave(*kept, target, showFolder);
      kept.reset();
      log = CL::ChangeLog();
      throw;
    }
    // The copy goes here, on the writing thread, not where the save ends.
    log = CL::ChangeLog();
  }

  std::function<CL::ChangeLog()> copy;  // the active log, held by the caller
  CL::ChangeLog log;
  cmn::VANDVersion version;
  UInt32 modified{0};
  std::string showIdentifier;
  fs::path target, showFolder, identityFile;
};

// What a load reports of the log it loaded.
struct LoadReports {
  std::string tempoScaleWarnings, clickEditLog, fixedEventDescription;
  unsigned fixedEventCount = 0;
};

// Fits `log` to the show as every load does: a song log for each song, and
// click values that the meters allow; returns the load's reports.
LoadReports FitToShow(const ShowModel& show, CL::ChangeLog& log) {
  for (const auto& song : show.songs) log.GetOrCreateSongLog(song.number);
  // Click values that the meters do not allow become the first allowed one.
  std::vector<std::string> clickLines;
  for (const auto& song : show.songs) {
    CL::SongLog* songLog = log.FindSongLog(song.number);
    if (!songLog) continue;
    for (auto& click : songLog->GetClicks()) {
      auto allowed = AllowedClickValues(song.meters, click.start(), click.end());
      if (std::find(allowed.begin(), allowed.end(), click.int_value()) != allowed.end()) continue;
      std::string what = "Click " + click.EventId() + " in song " + song.number + ": click value " +
                         std::to_string(click.int_value()) + " does not fit its meters";
      if (allowed.empty()) {
        clickLines.push_back(what + "; no click value fits there, so it was left unchanged.");
      } else {
        clickLines.push_back(what + "; it was changed to " + std::to_string(allowed.front()) + ".");
        click.SetIntValue(allowed.front());
      }
    }
  }
  LoadReports reports;
  const CL::LoadReport& report = log.GetLoadReport();
  reports.tempoScaleWarnings = Join(report.tempoScaleWarnings);
  reports.clickEditLog = Join(clickLines);
  std::vector<std::string> fixed = report.invertedLoopEvents;
  fixed.insert(fixed.end(), report.removedEvents.begin(), report.removedEvents.end());
  fixed.insert(fixed.end(), report.renamedEventIds.begin(), report.renamedEventIds.end());
  reports.fixedEventCount = static_cast<unsigned>(fixed.size());
  reports.fixedEventDescription = Join(fixed);
  return reports;
}

// A log fitted to a show, with its reports and its plan; the plan's show
// tells the engine it was made for.
class FittedLog final : public PreparedChangelog {
 public:
  LoadReports reports;
  std::shared_ptr<const PlaybackPlan> plan;
};

}  // namespace

class AudioInterface::Impl final : public BlockSink,
                                   public CL::SongInfoProvider,
                                   public std::enable_shared_from_this<AudioInterface::Impl> {
 public:
  struct Queued {
    Command command;
    std::vector<std::uint8_t> midi;  // non-empty: a MIDI message instead of a command
  };

  Impl(const std::string& showFolderUtf8, const std::string& dataFolderUtf8,
       std::shared_ptr<vand::PlayerOscCallback> oscCallback, EngineOptions opts)
      : options(std::move(opts)), osc(std::move(oscCallback)) {
    showFolder = fs::path(showFolderUtf8);
    dataFolder = fs::path(dataFolderUtf8);
    for (const fs::path& left : kit::RemoveStaleTemporaryFiles(showFolder)) {
      LogLine(kit::LogLevel::Info, "removed " + left.filename().string() + ", left by a save that did not finish");
    }
    try {
      show = LoadShowModel(showFolder);
    } catch (const std::runtime_error& e) {
      // Which show's show.json, for a message that names only what is wrong in it.
      const std::string file = (showFolder / "show.json").string();
      std::string why = e.what();
      if (why.find(file) != std::string::npos) throw;
      if (why.ends_with('.')) why.pop_back();
      throw std::runtime_error(why + ", in \"" + file + "\".");
    }
    for (const SongModel& song : show->songs) {
      if (!song.Playable())
        LogLine(kit::LogLevel::Warning, "song " + song.number + " cannot be played: " + song.audioError);
    }
    identityFile = showFolder / "identity.json";

    // The newest log that reads; the newer ones that do not stay as they are.
    CL::ReadableLog newest = CL::ChangeLog::LoadNewestReadable(showFolder, identityFile);
    unreadableLogs = std::move(newest.unreadable);
    for (const std::string& why : unreadableLogs) LogLine(kit::LogLevel::Warning, why);
    if (!newest.file.empty()) {
      editor.SetChangeLog(std::move(newest.log));
      activeLogFile = fs::absolute(newest.file);
    }
    editor.SetSongInfoProvider(this);
    editor.MakeActive();
    AfterLogLoaded();
    plan = Compile();
    RefreshNetworks();

    engineData = dataFolder / options.dataSubfolder;
    midi = ReadMidiSettings(engineData / "midi.json");

    std::size_t first = plan->FirstPlayable().value_or(0);
    shared.song.store(first);
    transport = std::make_unique<Transport>(shared, plan, first);
    editor.SelectSongLogForEditing(show->songs[first].number);
    queue.push_back({Command{Command::Kind::Start}, {}});

    clock = options.clock ? options.clock : std::make_shared<PulseClock>();
    midiBackend = options.midi;
    std::weak_ptr<OutputClock> weakClock = clock;
    audio = std::make_unique<AudioPath>(
        show, clock->Renders(),
        [weakClock] {
          if (auto c = weakClock.lock()) c->Wake();
        },
        options.files);
  }

  // Starts the engine thread (and waits up to 5 s for it), then opens the
  // saved MIDI source. Called once the engine is owned by its shared pointer.
  void Launch() {
    try {
      clock->Start(*this, show->sampleRate);
    } catch (...) {
      std::lock_guard lock(startMutex);
      startError = std::current_exception();
    }
    {
      std::unique_lock lock(startMutex);
      if (!startCv.wait_for(lock, kStartTimeout, [this] { return started || startError; })) {
        startError = std::make_exception_ptr(std::runtime_error("The audio engine thread did not start."));
      }
    }
    if (midiBackend && !midi.source.empty()) {
      std::vector<MidiEndPoint> list;
      try {
        list = midiBackend->ListSources();
      } catch (...) {
        LogLine(kit::LogLevel::Warning, "cannot list the MIDI sources" + Reason(std::current_exception(), ": "));
      }
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].GetSourceName() == midi.source) {
          OpenMidi(list, i);
          break;
        }
      }
    }
  }

  ~Impl() override {
    if (clock) clock->Stop();
    if (midiBackend) midiBackend->Close();
  }

  // --- the engine thread ---
  // The control tick, in steps: takes the queued commands and applies them
  // in order, up to one that waits for its song's file or its audio (it and
  // those behind it wait at the head of the queue); publishes the level's
  // course; advances playback by the block; and delivers what the block
  // raised once it is heard (what the commands raised at once).
  void RunBlock(std::int64_t frames) override {
    // Alive until the block ends, even when a callback destroys the engine.
    std::shared_ptr<Impl> self = weak_from_this().lock();
    if (shut.load()) return;
    SayStarted();
    // What was heard before the commands came goes out first: they act on
    // the sound heard from now on.
    DeliverHeard();
    std::deque<Queued> work = TakeWork();
    SettlePause();
    bool waits = false;
    for (auto it = work.begin(); it != work.end(); ++it) {
      const FileWait file = WaitForFile(it, work);
      if (file == FileWait::Refused) continue;
      if (file == FileWait::Awaited || WaitForAudio(it, work)) {
        WaitFrom(it, work);
        waits = true;
        break;
      }
      ApplyCommand(*it);
    }
    PutDownWork(waits);
    const std::int64_t blockStart = controlFrame;
    PublishCourse(frames, blockStart);
    // What the commands raised, apart from what playback raises.
    std::vector<OutItem> fromCommands;
    fromCommands.swap(transport->Outbox());
    AdvancePlayback(frames, blockStart);
    ScheduleCues(blockStart, fromCommands);
  }

  // The first block tells Launch that the engine thread runs.
  void SayStarted() {
    std::lock_guard lock(startMutex);
    if (!started) {
      started = true;
      startCv.notify_all();
    }
  }

  // Takes the queued commands (none while the window holds them) and the
  // plan published since the last block. A song change while playing waits
  // for its new song's audio, the old song playing on, only when the start
  // that follows it is in hand; so does a jump that pauses, seeks and
  // continues (the desk's: its start is looked for after its seek). So the
  // rest of such a cue is waited for here, up to kCueGrace.
  std::deque<Queued> TakeWork() {
    std::shared_ptr<const PlaybackPlan> newPlan;
    std::deque<Queued> work;
    {
      std::lock_guard lock(queueMutex);
      newPlan = std::move(pendingPlan);
      if (commandsHeld == 0) work.swap(queue);
      startsInHand.store(std::any_of(work.begin(), work.end(), MayStartPlayback));
      TakeInHand(work);
    }
    if (!work.empty() && work.back().midi.empty() &&
        (work.back().command.kind == Command::Kind::Load || work.back().command.kind == Command::Kind::Seek) &&
        transport->State() == TransportState::Playing) {
      const auto until = Clock::now() + kCueGrace;
      std::unique_lock lock(queueMutex);
      while ((queue.empty() || commandsHeld > 0) && Clock::now() < until) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        lock.lock();
      }
      if (commandsHeld == 0) {
        std::move(queue.begin(), queue.end(), std::back_inserter(work));
        queue.clear();
      }
      startsInHand.store(std::any_of(work.begin(), work.end(), MayStartPlayback));
      TakeInHand(work);
    }
    if (newPlan) transport->SetPlan(std::move(newPlan));
    transport->SetOscActive(oscProcessing.load() && osc != nullptr);
    return work;
  }

  // A pause rests where its sound ended, once the output tells where.
  void SettlePause() {
    const std::optional<std::int64_t> halt = clock->TakeHaltFrame();
    if (pauseFrame && transport->State() != TransportState::Paused) pauseFrame.reset();
    if (pauseFrame && halt) {
      transport->SettlePause(static_cast<double>(*pauseFrame - *halt) * 1000.0 / show->sampleRate);
      pauseFrame.reset();
    }
  }

  // What a song change's file said by the time the command comes up.
  enum class FileWait {
    Answered,  // or no song change: the command goes on
    Awaited,   // it waits, and the commands behind it with it
    Refused,   // the song change and the starts that follow it are dropped
  };

  // A song change waits until its song's file answered (it is opened on a
  // thread of the song cache), the old song playing on; a change of level
  // behind it acts on that at once. A song whose file failed is not loaded,
  // nor are the starts that follow it made (`it` moves on to the last of
  // them); nor is one still waiting when a later load or a halt is in hand
  // (a pause that a start follows is part of that start's cue): what the
  // desk did since stands.
  FileWait WaitForFile(std::deque<Queued>::iterator& it, std::deque<Queued>& work) {
    if (!IsLoad(*it) || it->command.song >= show->songs.size()) return FileWait::Answered;
    const std::optional<std::string> answer = audio->FileAnswer(it->command.song);
    bool movedOn = false;
    for (auto next = std::next(it); !answer && !movedOn && next != work.end(); ++next) {
      if (!next->midi.empty()) continue;
      const Command::Kind kind = next->command.kind;
      movedOn = kind == Command::Kind::Load || kind == Command::Kind::Stop ||
                (kind == Command::Kind::Pause && std::none_of(std::next(next), work.end(), MayStartPlayback));
    }
    if (!answer && !movedOn) return FileWait::Awaited;
    if (!movedOn && answer->empty()) return FileWait::Answered;
    if (answer) {
      LogLine(kit::LogLevel::Warning, "song " + show->songs[it->command.song].number + " cannot be played: " + *answer);
    }
    transport->Drop(it->command);
    while (std::next(it) != work.end() && std::next(it)->midi.empty() && MayStartPlayback(*std::next(it))) ++it;
    return FileWait::Refused;
  }

  // Playback starts, and jumps while playing, once the place is decoded
  // far enough (the old place plays on meanwhile); the commands after it
  // wait with it, in order. A halt or a song change in hand after it
  // does not wait: the place waited for would not be heard. A song
  // change that the desk's jump follows is heard where the jump goes.
  bool WaitForAudio(std::deque<Queued>::iterator it, std::deque<Queued>& work) {
    const std::optional<double> jump = JumpAfterChange(it, work.end());
    return (WaitsForAudio(*it, std::next(it) != work.end() && MayStartPlayback(*std::next(it)), jump) ||
            CueWaitsForAudio(it, work.end())) &&
           std::none_of(std::next(it, jump ? kChangeAndJump : 1), work.end(), EndsWhatWaits);
  }

  // The command `it` and those behind it wait, in order, at the head of the
  // queue; a change of level among them acts meanwhile.
  void WaitFrom(std::deque<Queued>::iterator it, std::deque<Queued>& work) {
    ChangeLevelMeanwhile(it, work);
    std::lock_guard lock(queueMutex);
    queue.insert(queue.begin(), std::make_move_iterator(it), std::make_move_iterator(work.end()));
    inHand.reset();
  }

  // Applies one command (or MIDI message), noting where a halt of playback
  // came: a pause rests there once the output tells where its sound ended.
  void ApplyCommand(Queued& q) {
    const bool playing = transport->State() == TransportState::Playing;
    if (q.midi.empty()) {
      ApplyAsHeard(q.command);
    } else {
      HandleMidi(q.midi);
    }
    if (playing && transport->State() == TransportState::Paused) pauseFrame = controlFrame;
    if (playing && transport->State() != TransportState::Playing) {
      haltIsStop = q.midi.empty() && q.command.kind == Command::Kind::Stop;
      haltedAt = controlFrame;
    }
  }

  // The commands taken are done with: none is in hand, and the output is
  // told whether one waits for its audio.
  void PutDownWork(bool waits) {
    startsInHand.store(false);
    {
      std::lock_guard lock(queueMutex);
      inHand.reset();
    }
    if (!waits) audio->NothingWaits();
    startWaitsForAudio.store(waits);
  }

  // Publishes where the commands took the level and playback: the level's
  // course to a clock that keeps it (when a command changed it), the
  // commands' trajectory to the audio path.
  void PublishCourse(std::int64_t frames, std::int64_t blockStart) {
    if (clock->KeepsGain()) {
      const GainCourse course = transport->Course(show->sampleRate / 1000.0);
      if (!lastCourse || !lastCourse->Advanced(static_cast<double>(lastCourseFrames)).SameAs(course)) {
        gainCourse = course;
      }
      lastCourse = course;
      lastCourseFrames = aheadOfTime ? 0 : std::max<std::int64_t>(0, frames);
    }
    audio->Follow(transport->Trajectory(), static_cast<double>(blockStart));
    transport->Trajectory().clear();
  }

  // Advances playback by the block's output time (fades and ramps only in
  // time heard: not in a block run ahead), notes where a hold's silence
  // begins, and tells the audio path where playback went and what to keep.
  void AdvancePlayback(std::int64_t frames, std::int64_t blockStart) {
    frames = std::max<std::int64_t>(0, frames);
    const double outputMs = static_cast<double>(frames) * 1000.0 / show->sampleRate;
    const bool heldBefore = transport->State() == TransportState::Held;
    transport->Advance(outputMs, aheadOfTime ? 0.0 : outputMs);
    if (transport->State() != TransportState::Held) {
      holdFrame.reset();
    } else if (!heldBefore) {
      // Where the hold's silence begins: its point is the last that sounds no more.
      for (const TrajectoryPoint& p : transport->Trajectory()) {
        if (!p.sounding) holdFrame = blockStart + std::llround(p.atMs * show->sampleRate / 1000.0);
      }
    }
    audio->Follow(transport->Trajectory(), static_cast<double>(blockStart));
    transport->Trajectory().clear();
    controlFrame += frames;
    if (!clock->KeepsGain()) audio->SetGain(blockStart, frames, shared.outputGain.load());
    audio->Keep(transport->CurrentPlan(), transport->GetCursor().song, transport->GetCursor().tick);
    audio->CollectGarbage();

    const double heard = static_cast<double>(controlFrame - std::max<std::int64_t>(0, clock->LatencyFrames()));
    shared.tick.store(static_cast<UInt32>(std::max(0.0, std::floor(audio->Playhead().At(heard).second + 1e-6))));
  }

  // What the commands raised (`fromCommands`) goes out at once, after what
  // is still waiting but the cues: a cue goes out when its place is heard,
  // unless the output withdraws that place (Withdrawn). What playback raised
  // is heard at the end of its block, a cue where its place lies; a fade's
  // completion now (fades run in heard time).
  void ScheduleCues(std::int64_t blockStart, std::vector<OutItem>& fromCommands) {
    if (!fromCommands.empty()) {
      std::deque<std::pair<std::int64_t, OutItem>> cues;
      std::vector<OutItem> waiting;
      for (auto& [frame, item] : pending) {
        if (IsCue(item)) {
          cues.emplace_back(frame, std::move(item));
        } else {
          waiting.push_back(std::move(item));
        }
      }
      pending.swap(cues);
      Deliver(waiting);
      Deliver(fromCommands);
    }
    const double framesPerMs = show->sampleRate / 1000.0;
    std::vector<std::pair<std::int64_t, OutItem>> raised;
    std::vector<OutItem> completions;
    for (auto& item : transport->Outbox()) {
      if (std::holds_alternative<OutCall>(item)) {
        completions.push_back(std::move(item));
        continue;
      }
      std::int64_t frame = controlFrame;
      if (const auto* o = std::get_if<OutOsc>(&item); o && o->atMs >= 0.0) {
        frame = std::min<std::int64_t>(controlFrame, blockStart + std::llround(o->atMs * framesPerMs));
      }
      raised.emplace_back(frame, std::move(item));
    }
    transport->Outbox().clear();
    std::stable_sort(raised.begin(), raised.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& r : raised) pending.push_back(std::move(r));
    DeliverHeard();
    Deliver(completions);
  }

  void RunBlockAhead(std::int64_t frames) override {
    aheadOfTime = true;
    RunBlock(frames);
    aheadOfTime = false;
  }
  bool aheadOfTime = false;  // engine thread: the block runs ahead of time

  // Delivers what was raised for the frames heard by now. A cue goes out
  // only where the sound played: raised before a halt's call (heard inside
  // its margin, or in its fade), or while playback plays as shown (none
  // past where a fade-out fell silent).
  void DeliverHeard() {
    const std::int64_t heard = controlFrame - std::max<std::int64_t>(0, clock->LatencyFrames());
    std::vector<std::pair<std::int64_t, OutItem>> due;
    while (!pending.empty() && pending.front().first <= heard) {
      due.push_back(std::move(pending.front()));
      pending.pop_front();
    }
    for (auto& [frame, item] : due) {
      if (IsCue(item) && frame > haltedAt && !PlayingAsShown()) continue;
      DeliverOne(item);
    }
  }
  // Engine thread: where the blocks had come to when a command last halted
  // playback.
  std::int64_t haltedAt = -1;

  // The sink is idle when nothing plays, ramps, sounds or waits to be delivered.
  bool Idle() const override {
    return transport->State() != TransportState::Playing && !transport->Ramping() && pending.empty() && audio->Silent();
  }

  // A fade or a ramp under way does not keep a halt from being heard: the
  // level's course is the output's, and nothing sounds to follow it.
  bool Halted() const override {
    const TransportState state = transport->State();
    return state == TransportState::Stopped || state == TransportState::Paused || state == TransportState::Faded;
  }

  void Withdrawn(std::int64_t from, std::optional<std::int64_t> to) override {
    std::erase_if(pending, [&](const std::pair<std::int64_t, OutItem>& p) {
      return IsCue(p.second) && p.first >= from && (!to || p.first < *to);
    });
  }

  RenderSource* Source() override { return audio->Source(); }
  std::optional<std::int64_t> TakeCommandFrame() override { return audio->TakeCommandFrame(); }
  std::optional<std::int64_t> TakeSpliceFrame() override { return std::exchange(spliceFrame, std::nullopt); }

  // Applies `command` where the sound heard is: a pause rests there, and an
  // exit or an advance acts on the pass heard, whose end the stream may hold
  // already (the vamp's next pass goes: the command's sound goes in from
  // there). A hold not heard yet is not there to release: the advance
  // finds playback going on, as the listener does, and does nothing.
  void ApplyAsHeard(Command& command) {
    using K = Command::Kind;
    const bool advance = command.kind == K::FlowExit || command.kind == K::Continue;
    if (advance && transport->State() == TransportState::Held && holdFrame &&
        *holdFrame > controlFrame - std::max<std::int64_t>(0, clock->LatencyFrames())) {
      return;
    }
    if (command.kind == K::Pause || advance) command.heardLagMs = HeardLagMs();
    transport->Apply(command);
    if (const std::optional<double> back = transport->TakeSpliceBack()) {
      spliceFrame = controlFrame - std::llround(*back * show->sampleRate / 1000.0);
    }
  }

  std::optional<GainCourse> TakeGainCourse() override { return std::exchange(gainCourse, std::nullopt); }

  // Only a start of sound (a continue, a play) goes on with a cue that began
  // with a halt; one that waits for its audio does not hold the halt up.
  bool CommandsWaiting() const override {
    if (startWaitsForAudio.load()) return false;
    std::lock_guard lock(queueMutex);
    return commandsHeld > 0 || std::any_of(queue.begin(), queue.end(), MayStartPlayback);
  }

  bool HaltIsStop() const override { return haltIsStop; }

  // How far the sound heard lags behind the frames the blocks have reached, in ms.
  double HeardLagMs() const {
    return static_cast<double>(std::max<std::int64_t>(0, clock->LatencyFrames())) * 1000.0 / show->sampleRate;
  }

  // A command after which the sound of the ones before it is not heard.
  static bool EndsWhatWaits(const Queued& q) {
    return q.midi.empty() && (q.command.kind == Command::Kind::Stop || q.command.kind == Command::Kind::Pause ||
                              q.command.kind == Command::Kind::Load);
  }

  // A fade or a level change behind a jump or a song change that waits (for
  // its audio, or its song's file) acts on the old place, which plays on
  // meanwhile, and carries into the new one: the jump's pause and start, or
  // the song change's load and start, keep the fade when they land (a
  // fade-out that reached silence meanwhile leaves the new place silent).
  // Behind a song change the answer to a fade's completion keeps its place:
  // it ends the faded state the song change carries.
  void ChangeLevelMeanwhile(std::deque<Queued>::iterator waiting, std::deque<Queued>& work) {
    if (transport->State() != TransportState::Playing) return;
    const bool songChange = std::any_of(waiting, work.end(), IsLoad);
    // Moved to the end and taken from there: `waiting` stays valid.
    const auto levels = std::stable_partition(std::next(waiting), work.end(), [&](const Queued& q) {
      return !IsLevel(q) || (songChange && q.command.kind == Command::Kind::CancelFade);
    });
    if (levels == work.end()) return;
    bool faded = false;
    for (auto it = levels; it != work.end(); ++it) {
      transport->Apply(it->command);
      faded = faded || it->command.kind == Command::Kind::Fade || it->command.kind == Command::Kind::FadeTo;
    }
    work.erase(levels, work.end());
    if (!faded) return;
    // A song change without a start after it stops the sound, fade and all.
    for (auto it = waiting; it != work.end(); ++it) {
      if (it->midi.empty() && (!IsLoad(*it) || std::any_of(std::next(it), work.end(), MayStartPlayback))) {
        it->command.keepsFade = true;
      }
    }
  }

  static bool IsLevel(const Queued& q) {
    using K = Command::Kind;
    const K k = q.command.kind;
    return q.midi.empty() && (k == K::Fade || k == K::FadeTo || k == K::CancelFade || k == K::SetVolume);
  }

  // The state the commands sent so far bring playback to: the state shown,
  // then each command in hand and queued as it acts on it. What the window
  // and the desk toggle next acts on it, so that two presses in a row, the
  // first not taken yet, are a pause and a continue.
  TransportState Bound() const {
    std::lock_guard lock(queueMutex);
    TransportState state = inHand.value_or(static_cast<TransportState>(shared.state.load()));
    for (const Queued& q : queue) state = After(state, q);
    return state;
  }

  // The state `q` brings playback in `state` to (a MIDI message: the same,
  // not knowing what it stands for).
  static TransportState After(TransportState state, const Queued& q) {
    using K = Command::Kind;
    using S = TransportState;
    if (!q.midi.empty()) return state;
    switch (q.command.kind) {
      case K::Play:
      case K::Continue: return S::Playing;
      case K::Pause: return state == S::Playing || state == S::Faded ? S::Paused : state;
      case K::Stop:
      case K::Load: return S::Stopped;
      case K::FlowExit: return state == S::Held ? S::Playing : state;
      case K::Fade: return state == S::Held ? S::Faded : state;
      default: return state;
    }
  }

  // Under queueMutex: the commands `work` taken from the queue are in hand.
  void TakeInHand(const std::deque<Queued>& work) {
    inHand.reset();
    if (work.empty()) return;
    TransportState state = static_cast<TransportState>(shared.state.load());
    for (const Queued& q : work) state = After(state, q);
    inHand = state;
  }

  // Playback plays (the engine's own state: what the window shows changes
  // at a command's call, and a song change waiting for its new song's audio
  // shows a stop while the old song plays on), or a start of it is queued or
  // in hand.
  bool PlayingAsShown() const { return transport->State() == TransportState::Playing || StartPending(); }

  // A start of playback is queued or in hand.
  bool StartPending() const {
    std::lock_guard lock(queueMutex);
    if (startsInHand.load()) return true;
    for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
      if (!it->midi.empty()) continue;
      if (EndsWhatWaits(*it) && !IsLoad(*it)) return false;
      if (MayStartPlayback(*it)) return true;
    }
    return false;
  }

  // A timeline OSC event reached while playing.
  static bool IsCue(const OutItem& item) {
    const auto* o = std::get_if<OutOsc>(&item);
    return o && o->atMs >= 0.0;
  }

  static bool IsLoad(const Queued& q) { return q.midi.empty() && q.command.kind == Command::Kind::Load; }

  static bool MayStartPlayback(const Queued& q) {
    return !q.midi.empty() || q.command.kind == Command::Kind::Play || q.command.kind == Command::Kind::Continue;
  }

  // Whether `q` waits for its audio: a start, a jump while playing, and a
  // song change while playing that a start follows (`startFollows`), until
  // the place they go to is decoded as far as the output renders of it at
  // once (for a song change, `heardFrom` when the desk's jump follows it).
  // The old place plays on meanwhile, so a wait is never heard as silence.
  bool WaitsForAudio(const Queued& q, bool startFollows, std::optional<double> heardFrom = std::nullopt) {
    const Cursor& cursor = transport->GetCursor();
    // A start or a jump is written into what the output holds, or fills the
    // buffer of a stream that starts: that much of the new place is rendered at once.
    const double heldMs =
        static_cast<double>(std::max<std::int64_t>(0, clock->HeldFrames())) * 1000.0 / show->sampleRate;
    if (transport->State() != TransportState::Playing) {
      return MayStartPlayback(q) && !audio->ReadyAt(cursor.song, cursor.tick, heldMs);
    }
    if (q.midi.empty() && q.command.kind == Command::Kind::Load) {
      if (!startFollows || q.command.song >= show->songs.size()) return false;
      const SongModel& song = show->songs[q.command.song];
      const double at = heardFrom        ? *heardFrom
                        : q.command.tick ? std::clamp<double>(*q.command.tick, song.audioStart, song.SeekLimit())
                                         : static_cast<double>(song.startTick);
      return !audio->ReadyAt(q.command.song, at, heldMs);
    }
    std::optional<double> to;
    if (q.midi.empty()) {
      to = transport->Destination(q.command);
    } else if (auto command = MidiCommand(q.midi)) {
      to = transport->Destination(*command);
    }
    return to && !audio->ReadyAt(cursor.song, *to, heldMs);
  }

  // A song change, its start, and the desk's jump in the new song (pause,
  // seek, start): the commands of that one cue.
  static constexpr std::ptrdiff_t kChangeAndJump = 5;

  // Where the new song is first heard when the song change `load` and its
  // start are followed by the desk's jump in it: the place the jump goes to.
  std::optional<double> JumpAfterChange(std::deque<Queued>::iterator load, std::deque<Queued>::iterator end) const {
    if (!IsLoad(*load) || load->command.song >= show->songs.size() || std::distance(load, end) < kChangeAndJump) {
      return std::nullopt;
    }
    const Queued& start = *std::next(load, 1);
    const Queued& pause = *std::next(load, 2);
    const Queued& seek = *std::next(load, 3);
    const Queued& go = *std::next(load, 4);
    if (!start.midi.empty() || !MayStartPlayback(start) || !pause.midi.empty() ||
        pause.command.kind != Command::Kind::Pause || !seek.midi.empty() || seek.command.kind != Command::Kind::Seek ||
        !seek.command.tick || !go.midi.empty() || !MayStartPlayback(go)) {
      return std::nullopt;
    }
    const SongModel& song = show->songs[load->command.song];
    const UInt32 at = std::clamp(*seek.command.tick, song.audioStart, song.SeekLimit());
    return static_cast<double>(transport->CurrentPlan()->songs[load->command.song].ResolveCuts(at));
  }

  // Whether a pause while playing that a seek and a start follow (one cue:
  // the desk's jump) waits for the place it goes to, as a song change does:
  // the old place plays on, unpaused, until the new one is decoded.
  bool CueWaitsForAudio(std::deque<Queued>::iterator pause, std::deque<Queued>::iterator end) {
    if (!pause->midi.empty() || pause->command.kind != Command::Kind::Pause ||
        transport->State() != TransportState::Playing) {
      return false;
    }
    std::optional<double> to;
    for (auto it = std::next(pause); it != end && it->midi.empty(); ++it) {
      if (it->command.kind == Command::Kind::Seek) {
        to = transport->Destination(it->command);
      } else if (MayStartPlayback(*it)) {
        const double heldMs =
            static_cast<double>(std::max<std::int64_t>(0, clock->HeldFrames())) * 1000.0 / show->sampleRate;
        return to && !audio->ReadyAt(transport->GetCursor().song, *to, heldMs);
      } else {
        return false;
      }
    }
    return false;
  }

  void Deliver(std::deque<std::pair<std::int64_t, OutItem>>& items) {
    std::vector<OutItem> out;
    for (auto& [frame, item] : items) out.push_back(std::move(item));
    Deliver(out);
  }

  void OnClockFailure(std::exception_ptr error) override {
    std::lock_guard lock(startMutex);
    if (!started) {
      startError = error;
      startCv.notify_all();
      return;
    }
    // Repeated failures are logged at the 1st, 2nd, 4th, 8th … time only.
    const unsigned long n = ++blockFailures;
    if ((n & (n - 1)) != 0) return;
    LogLine(kit::LogLevel::Error, "a playback block failed (" + std::to_string(n) + " so far)" + Reason(error, ": "));
  }
  unsigned long blockFailures = 0;  // guarded by startMutex

  // Nothing more is delivered once the engine is shut down (a callback may do it).
  void Deliver(std::vector<OutItem>& items, bool evenWhenShut = false) {
    for (auto& item : items) DeliverOne(item, evenWhenShut);
  }
  void DeliverOne(OutItem& item, bool evenWhenShut = false) {
    if (shut.load() && !evenWhenShut) return;
    try {
      if (auto* e = std::get_if<OutEvent>(&item)) {
        notify::PublishPlayerEvent(e->event, e->value, e->text);
      } else if (auto* o = std::get_if<OutOsc>(&item)) {
        if (!osc || SentBefore(*o)) return;
        const struct Handing {
          explicit Handing(const void* engine) { tHandingOverCue = engine; }
          ~Handing() { tHandingOverCue = nullptr; }
        } handing(this);
        osc->ExecuteEvent(o->osc, o->delayMs);
      } else if (auto* c = std::get_if<OutCall>(&item)) {
        if (c->fn) c->fn();
      } else if (auto* st = std::get_if<OutState>(&item)) {
        transport->Show(*st);
      }
    } catch (...) {
      LogLine(kit::LogLevel::Error, "a callback failed" + Reason(std::current_exception(), ": "));
    }
  }

  // Whether `cue` went out already on the same pass through its place, and
  // if not, that it goes out now: a pause that goes on hears the moments
  // of its cut again, and the cues among them are raised again.
  bool SentBefore(const OutOsc& cue) {
    const auto same = [&](const SentCue& s) {
      return s.pass == cue.pass && s.tick == cue.osc.start() && s.id == cue.osc.EventId();
    };
    if (std::any_of(sentCues.begin(), sentCues.end(), same)) return true;
    if (sentCues.size() >= kSentCuesKept) sentCues.pop_front();
    sentCues.push_back({cue.pass, cue.osc.start(), cue.osc.EventId()});
    return false;
  }
  struct SentCue {
    std::uint64_t pass = 0;
    UInt32 tick = 0;
    std::string id;
  };
  static constexpr std::size_t kSentCuesKept = 64;
  std::deque<SentCue> sentCues;  // engine thread: the last cues sent, oldest first

  void HandleMidi(const std::vector<std::uint8_t>& bytes) {
    auto message = ParseMidiMessage(bytes);
    if (!message) return;
    Command notice{Command::Kind::Raise};
    notice.event = {notify::PlayerEvent::MidiNotification, 0, {}};
    transport->Apply(notice);

    std::optional<std::pair<unsigned char, midi_commands::LearnedCommand>> learned;
    std::optional<unsigned char> matched;
    {
      std::lock_guard lock(midiMutex);
      if (learning && IsLearnable(*message)) {
        midi_commands::LearnedCommand l{message->status, message->channel, message->data1};
        learned = std::make_pair(*learning, l);
        midi.commands[*learning] = l;
        learning.reset();
      } else if (!learning) {
        matched = MatchMidiCommand(midi.commands, *message);
      }
    }
    if (learned) {
      SaveMidi();
      Command answer{Command::Kind::Raise};
      answer.event = {notify::PlayerEvent::LearnedMIDICommand, LearnedEventValue(learned->first, learned->second), {}};
      transport->Apply(answer);
      return;
    }
    if (!matched) return;
    if (auto c = CommandFor(*matched)) ApplyAsHeard(*c);
  }

  // The command a MIDI message runs now, without learning from it.
  std::optional<Command> MidiCommand(const std::vector<std::uint8_t>& bytes) {
    auto message = ParseMidiMessage(bytes);
    if (!message) return std::nullopt;
    std::optional<unsigned char> matched;
    {
      std::lock_guard lock(midiMutex);
      if (!learning) matched = MatchMidiCommand(midi.commands, *message);
    }
    return matched ? CommandFor(*matched) : std::nullopt;
  }

  // The transport command a learned MIDI command stands for (none: nothing to do).
  std::optional<Command> CommandFor(unsigned char learned) const {
    Command c;
    using K = Command::Kind;
    switch (learned) {
      case kMidiPlay: c.kind = K::Play; break;
      case kMidiPause: c.kind = K::Pause; break;
      case kMidiStop: c.kind = K::Stop; break;
      case kMidiContinue: c.kind = K::Continue; break;
      case kMidiExitFlow: c.kind = K::FlowExit; break;
      case kMidiNextSong:
      case kMidiPreviousSong: {
        const auto& p = *transport->CurrentPlan();
        auto target = learned == kMidiNextSong ? p.NextPlayable(transport->GetCursor().song)
                                               : p.PreviousPlayable(transport->GetCursor().song);
        if (!target) return std::nullopt;
        c.kind = K::Load;
        c.song = *target;
        break;
      }
      case kMidiFadeOut:
        c.kind = K::Fade;
        c.seconds = kMidiFadeOutSeconds;
        break;
      case kMidiNextMarker: c.kind = K::NextMarker; break;
      case kMidiPreviousMarker: c.kind = K::PreviousMarker; break;
      case kMidiNextBar: c.kind = K::NextMeasure; break;
      case kMidiPreviousBar: c.kind = K::PreviousMeasure; break;
      default: return std::nullopt;
    }
    return c;
  }

  // --- commands from other threads ---
  // Waking under the queue's lock orders the call before anything the engine
  // thread does with the block it starts.
  void Enqueue(Command command) {
    if (shut.load()) return;
    std::lock_guard lock(queueMutex);
    queue.push_back({std::move(command), {}});
    clock->Wake();
  }

  void EnqueueMidi(const std::vector<std::uint8_t>& bytes) {
    if (shut.load() || bytes.empty() || bytes.size() > 3) return;
    std::lock_guard lock(queueMutex);
    if (queue.size() > 10000) return;  // a flood of messages is dropped
    queue.push_back({Command{}, bytes});
    clock->Wake();
  }

  void WakeEngine() {
    std::lock_guard lock(queueMutex);
    if (clock) clock->Wake();
  }

  // The song, unless its audio is known not to decode; throws
  // std::runtime_error naming the file then (std::invalid_argument for an
  // unknown song). Opens no file on the caller's thread: a file broken since
  // the show was read is refused here when a quick look tells, else found
  // when the engine thread makes the load (RunBlock). The look comes first:
  // a file that failed for want of an answer and answers it now is no
  // longer refused.
  const SongModel& PlayableSongOrThrow(const std::string& number) const {
    const SongModel& s = show->SongOrThrow(number);
    if (!s.Playable()) throw std::runtime_error("Song " + s.number + " cannot be played: " + s.audioError);
    if (const std::optional<std::string> why = audio->Look(s.index, kQuickLook); why && !why->empty()) {
      throw std::runtime_error("Song " + s.number + " cannot be played: " + *why);
    }
    if (const std::string why = audio->Failure(s.index); !why.empty()) {
      throw std::runtime_error("Song " + s.number + " cannot be played: " + why);
    }
    return s;
  }

  void EnqueueLoad(std::size_t song, std::optional<UInt32> tick) {
    if (shut.load()) return;
    {
      std::lock_guard lock(shared.songMutex);
      ++shared.pendingLoads;
      shared.song.store(song);
      shared.state.store(static_cast<int>(TransportState::Stopped));
    }
    Command c{Command::Kind::Load};
    c.song = song;
    c.tick = tick;
    c.countsPending = true;
    Enqueue(std::move(c));
  }

  // --- change log ---
  void AfterLogLoaded() {
    std::lock_guard lock(CL::ActiveChangeLogMutex());
    TakeReports(FitToShow(*show, editor.GetChangeLog()));
  }

  void TakeReports(LoadReports reports) {
    tempoScaleWarnings = std::move(reports.tempoScaleWarnings);
    clickEditLog = std::move(reports.clickEditLog);
    fixedEventCount = reports.fixedEventCount;
    fixedEventDescription = std::move(reports.fixedEventDescription);
  }

  std::shared_ptr<const PlaybackPlan> Compile() {
    std::lock_guard lock(CL::ActiveChangeLogMutex());
    return CompilePlaybackPlan(show, editor.GetChangeLog(), ++*generation);
  }

  // Rebuilds the plan and hands it to the engine thread.
  void Rebuild() { Publish(Compile()); }

  // Makes `log`, read from the file `name`, the active log and returns the
  // one it replaces. Without a plan, the log is fitted to the show and its
  // plan made here; with one, they were made already.
  CL::ChangeLog Install(const std::string& name, CL::ChangeLog log, LoadReports reports = {},
                        std::shared_ptr<const PlaybackPlan> made = nullptr) {
    fs::path path(name);
    if (path.is_relative()) path = showFolder / path;
    CL::ChangeLog replaced = editor.ExchangeChangeLog(std::move(log));
    activeLogFile = fs::absolute(path);
    if (made) {
      TakeReports(std::move(reports));
      Publish(std::move(made));
    } else {
      AfterLogLoaded();
      Rebuild();
    }
    return replaced;
  }

  // Hands `made` to the engine thread as the plan.
  void Publish(std::shared_ptr<const PlaybackPlan> made) {
    plan = std::move(made);
    RefreshNetworks();
    std::lock_guard lock(queueMutex);
    pendingPlan = plan;
    if (clock) clock->Wake();
  }

  // A new snapshot only when the destinations changed. Readers on other threads
  // hold references into snapshots, so replaced ones are kept for the engine's
  // life (the destinations change only when the user edits them).
  void RefreshNetworks() {
    const CL::NetworkPathVectorT& current = editor.GetChangeLog().GetNetworks();
    std::lock_guard lock(networksMutex);
    if (networks && *networks == current) return;
    if (networks) retiredNetworks.push_back(std::move(networks));
    networks = std::make_shared<const CL::NetworkPathVectorT>(current);
  }

  // --- MIDI ---
  void OpenMidi(const std::vector<MidiEndPoint>& list, std::size_t index) {
    bool ok = false;
    std::string why;
    try {
      ok = midiBackend->Open(list[index], [this](const std::vector<std::uint8_t>& bytes) { EnqueueMidi(bytes); });
    } catch (...) {
      why = Reason(std::current_exception(), ": ");
    }
    if (!ok) LogLine(kit::LogLevel::Warning, "cannot open the MIDI source " + list[index].GetSourceName() + why);
    std::lock_guard lock(midiMutex);
    sources = list;
    connected = ok ? std::optional<std::size_t>(index) : std::nullopt;
  }

  // Saves the MIDI settings on the worker (never on the engine thread); a
  // save already queued writes the newest settings, so saves coalesce.
  void SaveMidi() {
    if (midiSaveQueued.exchange(true)) return;
    worker.Post([this] {
      midiSaveQueued.store(false);
      MidiSettings snapshot;
      {
        std::lock_guard lock(midiMutex);
        snapshot = midi;
      }
      try {
        WriteMidiSettings(engineData / "midi.json", snapshot);
      } catch (...) {
        LogLine(kit::LogLevel::Error, "the MIDI settings were not saved" + Reason(std::current_exception(), ": "));
      }
    });
  }

  // One line on standard error, after the engine's prefix.
  void LogLine(kit::LogLevel level, const std::string& text) const {
    kit::Log(level, "engine", options.logPrefix + ": " + text);
  }

  // --- CL::SongInfoProvider (called with the active-log mutex held; reads the immutable show only) ---
  bool HasSong(const std::string& song) const override { return show->Find(song).has_value(); }
  UInt32 GetSongStartTick(const std::string& song) const override {
    auto i = show->Find(song);
    return i ? show->songs[*i].startTick : 0;
  }
  UInt32 GetSongLengthTicks(const std::string& song) const override {
    auto i = show->Find(song);
    return i ? show->songs[*i].length : 0;
  }
  TL::BarsBeats GetBarBeatAtOrBefore(const std::string& song, UInt32 tick) const override {
    auto i = show->Find(song);
    if (!i) return {};
    const TL::BarsBeats* b = AtOrBefore(show->songs[*i].baseGrid, tick);
    return b ? *b : TL::BarsBeats{};
  }
  std::vector<int> GetAllowedClickValues(const std::string& song, UInt32 start, UInt32 end) const override {
    auto i = show->Find(song);
    return i ? AllowedClickValues(show->songs[*i].meters, start, end) : std::vector<int>{};
  }

  // --- state ---
  EngineOptions options;
  std::shared_ptr<vand::PlayerOscCallback> osc;
  fs::path showFolder, dataFolder, engineData, identityFile;
  std::shared_ptr<const ShowModel> show;

  // GUI thread.
  CL::Editor editor;
  std::shared_ptr<const PlaybackPlan> plan;
  // Any thread: a preparer numbers the plans it makes too.
  std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  fs::path activeLogFile;
  std::optional<CL::KeptCopy> keptBySave;   // what the last save kept aside
  std::vector<std::string> unreadableLogs;  // at show load, newest first
  std::string tempoScaleWarnings, clickEditLog, fixedEventDescription;
  unsigned fixedEventCount = 0;
  std::string outputDeviceUid;

  // Destinations for readers on any thread: the current snapshot and the ones replaced.
  mutable std::mutex networksMutex;
  std::shared_ptr<const CL::NetworkPathVectorT> networks;
  std::deque<std::shared_ptr<const CL::NetworkPathVectorT>> retiredNetworks;

  // Hand-over to the engine thread.
  mutable std::mutex queueMutex;
  std::deque<Queued> queue;
  int commandsHeld = 0;  // guarded by queueMutex: the queue is not taken while held
  // Set under queueMutex while the engine thread applies taken commands of
  // which one may start playback (AtRest sees them neither queued nor done).
  std::atomic<bool> startsInHand{false};
  // Guarded by queueMutex: while the engine thread applies the commands it
  // took, the state they bring playback to (Bound).
  std::optional<TransportState> inHand;
  // Engine thread, for a clock that keeps the level: the course at the last
  // block's start and that block's frames; a changed course not yet taken.
  std::optional<GainCourse> lastCourse;
  std::int64_t lastCourseFrames = 0;
  std::optional<GainCourse> gainCourse;
  // The queue's first command is a start that waits for its audio.
  std::atomic<bool> startWaitsForAudio{false};
  bool haltIsStop = false;  // engine thread
  std::shared_ptr<const PlaybackPlan> pendingPlan;

  // Engine thread.
  TransportShared shared;
  std::unique_ptr<Transport> transport;
  std::shared_ptr<OutputClock> clock;
  std::atomic<bool> shut{false};
  // Timeline OSC goes to the callback from the start: a show's cues follow the
  // show, whatever else listens for OSC.
  std::atomic<bool> oscProcessing{true};

  // Start-up.
  std::mutex startMutex;
  std::condition_variable startCv;
  bool started = false;
  std::exception_ptr startError;
  bool startErrorThrown = false;

  // MIDI.
  std::shared_ptr<MidiBackend> midiBackend;
  mutable std::mutex midiMutex;
  MidiSettings midi;
  std::optional<unsigned char> learning;
  std::vector<MidiEndPoint> sources;
  std::optional<std::size_t> connected;
  std::atomic<bool> midiSaveQueued{false};

  // Sound (engine thread).
  std::unique_ptr<AudioPath> audio;
  std::int64_t controlFrame = 0;                         // output frames the blocks have reached
  std::optional<std::int64_t> pauseFrame;                // a pause applied here, its halt not yet told
  std::optional<std::int64_t> holdFrame;                 // where the sound of the hold playback is at ends
  std::optional<std::int64_t> spliceFrame;               // see TakeSpliceFrame
  std::deque<std::pair<std::int64_t, OutItem>> pending;  // raised, waiting to be heard

  // Last: its destructor runs what is queued while the rest is still there.
  BackgroundWorker worker;
};

// ---------------------------------------------------------------------------

AudioInterface::AudioInterface(const std::string& showFolder, const std::string& dataFolder,
                               std::shared_ptr<vand::PlayerOscCallback> osc)
    : AudioInterface(showFolder, dataFolder, std::move(osc), EngineOptions{}) {}

AudioInterface::AudioInterface(const std::string& showFolder, const std::string& dataFolder,
                               std::shared_ptr<vand::PlayerOscCallback> osc, EngineOptions options)
    : impl_(std::make_shared<Impl>(showFolder, dataFolder, std::move(osc), std::move(options))) {
  impl_->Launch();
}

AudioInterface::~AudioInterface() {
  try {
    Shutdown();
  } catch (...) {
    impl_->LogLine(kit::LogLevel::Error, "shutting down failed" + Reason(std::current_exception(), ": "));
  }
}

void AudioInterface::ThrowIfThreadExceptions() {
  std::exception_ptr error;
  {
    std::lock_guard lock(impl_->startMutex);
    if (impl_->startError && !impl_->startErrorThrown) {
      impl_->startErrorThrown = true;
      error = impl_->startError;
    }
  }
  if (error) std::rethrow_exception(error);
}

double AudioInterface::GetOutputGain() const { return impl_->shared.outputGain.load(); }

bool AudioInterface::WaitUntilSettled(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  };
  return impl_->audio->WaitForDecoding(left()) &&
         impl_->worker.WaitIdle(std::max(left(), std::chrono::milliseconds(0))) &&
         impl_->clock->WaitForOutput(std::max(left(), std::chrono::milliseconds(0)));
}

std::size_t AudioInterface::SongsHeld() const { return impl_->audio->SongsHeld(); }

void AudioInterface::Shutdown() {
  Impl& d = *impl_;
  if (d.shut.exchange(true)) return;
  d.clock->Stop();
  if (d.midiBackend) d.midiBackend->Close();
  // The engine thread has ended: what is left is delivered from here.
  std::vector<OutItem> out;
  std::optional<unsigned char> cancelled;
  {
    std::lock_guard lock(d.midiMutex);
    cancelled = d.learning;
    d.learning.reset();
    d.connected.reset();
  }
  if (cancelled) out.emplace_back(OutEvent{notify::PlayerEvent::MIDICommandCanceled, *cancelled, {}});
  if (d.shared.state.load() != static_cast<int>(TransportState::Stopped)) {
    d.shared.state.store(static_cast<int>(TransportState::Stopped));
    out.emplace_back(OutEvent{notify::PlayerEvent::PlaybackStopped, 0, {}});
  }
  {
    std::lock_guard lock(d.queueMutex);
    d.queue.clear();
  }
  d.Deliver(out, true);
}

// --- transport ---

void AudioInterface::Play() {
  // Only when no song of the show can be played is the current one unplayable.
  const SongModel& current = impl_->show->songs[impl_->shared.song.load()];
  if (!current.Playable())
    throw std::runtime_error("Song " + current.number + " cannot be played: " + current.audioError);
  impl_->Enqueue(Command(Command::Kind::Play));
}
void AudioInterface::Pause(bool) { impl_->Enqueue(Command(Command::Kind::Pause)); }
void AudioInterface::Stop() { impl_->Enqueue(Command(Command::Kind::Stop)); }
void AudioInterface::Continue() { impl_->Enqueue(Command(Command::Kind::Continue)); }
void AudioInterface::FlowControlExit() { impl_->Enqueue(Command(Command::Kind::FlowExit)); }

void AudioInterface::NextSong() {
  auto target = impl_->plan->NextPlayable(impl_->shared.song.load());
  if (target) impl_->EnqueueLoad(*target, std::nullopt);
}

void AudioInterface::PrevSong() {
  auto target = impl_->plan->PreviousPlayable(impl_->shared.song.load());
  if (target) impl_->EnqueueLoad(*target, std::nullopt);
}

void AudioInterface::Fade(std::function<void()> done, float seconds) {
  Command c(Command::Kind::Fade);
  c.done = std::move(done);
  c.seconds = seconds;
  impl_->Enqueue(std::move(c));
}

void AudioInterface::FadeTo(std::function<void()> done, float seconds, float level) {
  Command c(Command::Kind::FadeTo);
  c.done = std::move(done);
  c.seconds = seconds;
  c.level = level;
  impl_->Enqueue(std::move(c));
}

void AudioInterface::HoldCommands(bool hold) {
  {
    std::lock_guard lock(impl_->queueMutex);
    impl_->commandsHeld = std::max(0, impl_->commandsHeld + (hold ? 1 : -1));
  }
  if (!hold) impl_->WakeEngine();
}

void AudioInterface::CancelFade() { impl_->Enqueue(Command(Command::Kind::CancelFade)); }

bool AudioInterface::IsStopped() const {
  return impl_->shared.state.load() == static_cast<int>(TransportState::Stopped);
}

bool AudioInterface::IsAtRest() const {
  const Impl& d = *impl_;
  std::lock_guard lock(d.queueMutex);
  return d.shared.state.load() == static_cast<int>(TransportState::Stopped) && !d.startsInHand.load() &&
         std::none_of(d.queue.begin(), d.queue.end(), Impl::MayStartPlayback);
}

std::uint64_t AudioInterface::GetTransportMoves() const {
  // A load asked for counts at once: the engine does it on its next block.
  std::lock_guard lock(impl_->shared.songMutex);
  return impl_->shared.moves.load() + static_cast<std::uint64_t>(impl_->shared.pendingLoads);
}

// The state the commands sent bring (a start that waits for its song's file
// or its audio among them): what the window and the desk do meanwhile acts
// on the state they asked for. Asked by the OSC callback while the engine
// hands it a cue, it is the sound heard at the cue's place that played.
bool AudioInterface::GetIsPlaying() const {
  if (tHandingOverCue == impl_.get()) return true;
  return impl_->Bound() == TransportState::Playing;
}

bool AudioInterface::GetIsPaused() const {
  const TransportState state = impl_->Bound();
  return state == TransportState::Paused || state == TransportState::Held;
}

bool AudioInterface::GetIsFaded() const {
  return impl_->shared.state.load() == static_cast<int>(TransportState::Faded);
}

UInt32 AudioInterface::GetTickIndex() const { return impl_->shared.tick.load(); }

// --- position ---

void AudioInterface::Seek(UInt32 tick) {
  Command c(Command::Kind::Seek);
  c.tick = tick;
  impl_->Enqueue(std::move(c));
}

bool AudioInterface::SeekToBar(const std::string& bar) {
  if (bar.empty()) return false;
  const SongModel& song = impl_->show->songs[impl_->shared.song.load()];
  const GridEntry* found = nullptr;
  for (const auto& e : song.grid) {
    if (e.label == bar) {
      found = &e;
      break;
    }
  }
  if (!found) {
    for (const auto& e : song.grid) {
      if (NumericallyEqual(e.label, bar)) {
        found = &e;
        break;
      }
    }
  }
  if (!found) return false;
  Seek(found->tick);
  return true;
}

void AudioInterface::SeekToNextMeasure() { impl_->Enqueue(Command(Command::Kind::NextMeasure)); }
void AudioInterface::SeekToPreviousMeasure() { impl_->Enqueue(Command(Command::Kind::PreviousMeasure)); }
void AudioInterface::SeekRight() { impl_->Enqueue(Command(Command::Kind::NextMarker)); }
void AudioInterface::SeekLeft() { impl_->Enqueue(Command(Command::Kind::PreviousMarker)); }

// --- songs ---

void AudioInterface::LoadSong(const std::string& song) {
  const SongModel& s = impl_->PlayableSongOrThrow(song);
  impl_->EnqueueLoad(s.index, std::nullopt);
}

void AudioInterface::LoadSongAtTime(const std::string& song, UInt32 tick) {
  const SongModel& s = impl_->PlayableSongOrThrow(song);
  impl_->EnqueueLoad(s.index, tick);
}

bool AudioInterface::SongExists(const std::string& song) const { return impl_->show->FindLoosely(song).has_value(); }

std::string AudioInterface::GetActualSongNumber(const std::string& requested) const {
  auto i = impl_->show->FindLoosely(requested);
  return i ? impl_->show->songs[*i].number : requested;
}

std::string AudioInterface::GetCurrentSongNumber() const {
  return impl_->show->songs[impl_->shared.song.load()].number;
}

SongNameMap AudioInterface::GetSongNamesBySongNumber() const {
  SongNameMap names;
  for (const auto& s : impl_->show->songs) names.emplace(s.number, s.name);
  return names;
}

UInt32 AudioInterface::GetSongLength(const std::string& song) const { return impl_->show->SongOrThrow(song).length; }

UInt32 AudioInterface::GetSongStartTickIndex(const std::string& song) const {
  return impl_->show->SongOrThrow(song).startTick;
}

UInt32 AudioInterface::GetSongAudioStartTick(const std::string& song) const {
  return impl_->show->SongOrThrow(song).audioStart;
}

UInt32 AudioInterface::GetSongAudioEndTick(const std::string& song) const {
  return impl_->show->SongOrThrow(song).audioEnd;
}

UInt32 AudioInterface::GetCurrentStartTickIndex() const {
  return impl_->show->songs[impl_->shared.song.load()].startTick;
}

UInt32 AudioInterface::GetMinStartTickIndex() const { return GetCurrentStartTickIndex(); }

unsigned char AudioInterface::GetAttacca(const std::string& song) const {
  return impl_->plan->songs[impl_->show->SongOrThrow(song).index].attacca;
}

void AudioInterface::SetAttacca(const std::string& song, unsigned char state) {
  impl_->show->SongOrThrow(song);
  impl_->editor.SetAttacca(song, std::min<unsigned char>(state, 2));
  impl_->Rebuild();
}

std::pair<std::string, UInt32> AudioInterface::LookupPage(unsigned page) const {
  auto it = impl_->show->pages.find(page);
  if (it == impl_->show->pages.end()) throw std::out_of_range("Unknown page: " + std::to_string(page));
  return {impl_->show->songs[it->second.song].number, it->second.tick};
}

// --- bars and beats ---

TL::TimelineSequence<TL::BarsBeats> AudioInterface::GetBarsBeats(const std::string& song, bool withClickEdits) const {
  const SongModel& s = impl_->show->SongOrThrow(song);
  return TL::TimelineSequence<TL::BarsBeats>(withClickEdits ? impl_->plan->songs[s.index].clickGrid : s.baseGrid);
}

TL::BarsBeats AudioInterface::GetBarBeatByTick(UInt32 tick, bool withClickEdits, bool atOrBefore) const {
  std::size_t i = impl_->shared.song.load();
  const auto& grid = withClickEdits ? impl_->plan->songs[i].clickGrid : impl_->show->songs[i].baseGrid;
  const TL::BarsBeats* b = atOrBefore ? AtOrBefore(grid, tick) : Nearest(grid, tick);
  return b ? *b : TL::BarsBeats{};
}

TL::BarsBeats AudioInterface::GetBarBeatLeftByTick(UInt32 tick) const { return GetBarBeatByTick(tick, true, true); }

std::string AudioInterface::GetBarString(UInt32 tick) const {
  std::size_t i = impl_->shared.song.load();
  const auto& grid = impl_->plan->songs[i].clickGrid;
  const TL::BarsBeats* b = AtOrBefore(grid, tick);
  if (!b) return {};
  std::string text = b->bar_number() + ":" + std::to_string(b->beat);
  if (tick > b->tick) text += "+" + std::to_string(tick - b->tick);
  if (tick < b->tick) text += "-" + std::to_string(b->tick - tick);
  return text;
}

UInt32 AudioInterface::GetAvailableShiftAfterBarBeat(UInt32 tick, bool withClickEdits) const {
  std::size_t i = impl_->shared.song.load();
  const SongModel& s = impl_->show->songs[i];
  const auto& grid = withClickEdits ? impl_->plan->songs[i].clickGrid : s.baseGrid;
  auto it =
      std::upper_bound(grid.begin(), grid.end(), tick, [](UInt32 t, const TL::BarsBeats& b) { return t < b.tick; });
  UInt32 next = it == grid.end() ? s.length : std::min(it->tick, s.length);
  return next > tick && next - tick > 1 ? next - tick - 1 : 0;
}

std::vector<int> AudioInterface::GetClickValues(UInt32 start, UInt32 end) const {
  const SongModel& s = impl_->show->songs[impl_->shared.song.load()];
  return AllowedClickValues(s.meters, std::min(start, end), std::max(start, end));
}

TL::Timeline AudioInterface::GetTimeline() const { return impl_->show->songs[impl_->shared.song.load()].timeline; }

const CL::SongLog* AudioInterface::GetSongLog() const {
  std::lock_guard lock(CL::ActiveChangeLogMutex());
  return impl_->editor.GetChangeLog().FindSongLog(GetCurrentSongNumber());
}

std::vector<cmn::VandEvent*> AudioInterface::GetMarkers() {
  std::vector<cmn::VandEvent*> out;
  GetMarkers(out);
  return out;
}

void AudioInterface::GetMarkers(std::vector<cmn::VandEvent*>& out) {
  std::lock_guard lock(CL::ActiveChangeLogMutex());
  out.clear();
  if (CL::SongLog* log = impl_->editor.GetChangeLog().FindSongLog(GetCurrentSongNumber())) {
    out.reserve(log->GetMarkers().size());
    for (auto& m : log->GetMarkers()) out.push_back(&m);
  }
  const auto earlier = [](auto* a, auto* b) { return a->start() < b->start(); };
  if (!std::is_sorted(out.begin(), out.end(), earlier)) std::stable_sort(out.begin(), out.end(), earlier);
}

std::vector<std::unique_ptr<cmn::VandEvent>> AudioInterface::GetChangeLogPanelEvents() {
  std::lock_guard lock(CL::ActiveChangeLogMutex());
  std::vector<std::unique_ptr<cmn::VandEvent>> out;
  CL::ChangeLog& log = impl_->editor.GetChangeLog();
  if (const CL::SongLog* songLog = log.FindSongLog(GetCurrentSongNumber())) {
    for (const cmn::VandEvent* e : songLog->GetAllEventsExcept(codes::kMarker)) out.push_back(e->Clone());
  }
  for (const CL::Sfx* sfx : std::as_const(log).GetSfxs()) out.push_back(sfx->Clone());
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a->start() != b->start()) return a->start() < b->start();
    if (a->code() != b->code()) return a->code() < b->code();
    return a->EventId() < b->EventId();
  });
  return out;
}

// --- change log ---

CL::Editor* AudioInterface::GetChangeLogEditor() { return &impl_->editor; }

CL::ChangeLog AudioInterface::SetChangelogFilename(const std::string& name) {
  fs::path path(name);
  if (path.is_relative()) path = impl_->showFolder / path;
  CL::ChangeLog log(path, impl_->identityFile);  // reads before anything changes
  return SetChangelog(path.string(), std::move(log));
}

CL::ChangeLog AudioInterface::SetChangelog(const std::string& name, CL::ChangeLog log) {
  return impl_->Install(name, std::move(log));
}

Interface::ChangelogPreparer AudioInterface::GetChangelogPreparer() const {
  // The show and the numbering only: the engine may go while it prepares.
  return [show = impl_->show, generation = impl_->generation](CL::ChangeLog log) {
    auto fitted = std::make_unique<FittedLog>();
    fitted->reports = FitToShow(*show, log);
    fitted->plan = CompilePlaybackPlan(show, log, ++*generation);
    fitted->log = std::move(log);
    return std::unique_ptr<PreparedChangelog>(std::move(fitted));
  };
}

CL::ChangeLog AudioInterface::SetPreparedChangelog(const std::string& name, PreparedChangelog& prepared) {
  auto* fitted = dynamic_cast<FittedLog*>(&prepared);
  if (fitted && fitted->plan && fitted->plan->show == impl_->show)
    return impl_->Install(name, std::move(fitted->log), std::move(fitted->reports), std::move(fitted->plan));
  CL::ChangeLog replaced = impl_->Install(name, std::move(prepared.log));
  // The click values that the other engine changed are changes of this
  // load too: its lines about them come first.
  if (fitted && !fitted->reports.clickEditLog.empty()) {
    std::string& lines = impl_->clickEditLog;
    lines = fitted->reports.clickEditLog + (lines.empty() ? "" : "\n" + lines);
  }
  return replaced;
}

std::string AudioInterface::GetChangelogFilename() const {
  return impl_->activeLogFile.empty() ? std::string() : impl_->activeLogFile.string();
}

void AudioInterface::LoadNewChangeLog() { impl_->Rebuild(); }

std::string AudioInterface::SaveChangelog(unsigned major, unsigned minor) {
  // This engine's own steps: an override of them may save through here.
  impl_->keptBySave.reset();
  std::unique_ptr<SaveJob> job = AudioInterface::PrepareSave(major, minor);
  job->Take([] {});
  job->Write();
  AudioInterface::CompleteSave(*job);
  return job->fileName;
}

std::unique_ptr<SaveJob> AudioInterface::PrepareSave(unsigned major, unsigned minor) {
  if (major > 0xFFFF || minor > 0xFFFF)
    throw std::invalid_argument("A change-log version must lie between 0 and 65535.");
  Impl& d = *impl_;
  auto job = std::make_unique<LogSave>();
  job->version = cmn::VANDVersion(static_cast<UInt16>(major), static_cast<UInt16>(minor));
  job->fileName = CL::ChangeLog::MakeFileName(d.show->showName, job->version);
  job->target = d.showFolder / job->fileName;
  job->showFolder = d.showFolder;
  job->identityFile = d.identityFile;
  job->modified = static_cast<UInt32>(std::time(nullptr));
  job->showIdentifier = d.show->identifier;
  job->copy = [engine = std::weak_ptr<Impl>(impl_)] {
    const std::shared_ptr<Impl> alive = engine.lock();
    if (!alive) throw std::runtime_error("The show was closed before its change log was saved.");
    return alive->editor.GetChangeLog();
  };
  return job;
}

void AudioInterface::CompleteSave(const SaveJob& written) {
  const auto* job = dynamic_cast<const LogSave*>(&written);
  if (!job) throw std::invalid_argument("A save prepared elsewhere cannot be completed here.");
  Impl& d = *impl_;
  {
    std::lock_guard lock(CL::ActiveChangeLogMutex());
    CL::ChangeLog& log = d.editor.GetChangeLog();
    log.SetVersion(job->version);
    log.SetModifiedTime(job->modified);
    if (log.GetShowIdentifier().empty()) log.SetShowIdentifier(job->showIdentifier);
  }
  if (job->kept) d.LogLine(kit::LogLevel::Info, CL::KeptCopiesText({*job->kept}));
  d.keptBySave = job->kept;
  d.activeLogFile = fs::absolute(job->target);
}

std::optional<CL::KeptCopy> AudioInterface::GetKeptBySave() const { return impl_->keptBySave; }

std::string AudioInterface::GetLogVersion() const { return impl_->editor.GetVersion().GetAsString(); }
std::string AudioInterface::GetTempoScaleWarnings() const { return impl_->tempoScaleWarnings; }
std::string AudioInterface::GetModifiedClickEditLog() const { return impl_->clickEditLog; }
unsigned AudioInterface::GetInvertedLoopEventCount() const { return impl_->fixedEventCount; }
std::string AudioInterface::GetInvertedLoopEventDescription() const { return impl_->fixedEventDescription; }
std::vector<std::string> AudioInterface::GetUnreadableChangeLogs() const { return impl_->unreadableLogs; }
std::filesystem::path AudioInterface::GetShowDirectory() const { return impl_->showFolder; }

// --- output and volume ---

void AudioInterface::SetOutputDeviceUid(const char* uid) {
  impl_->outputDeviceUid = impl_->clock->SelectDevice(uid ? uid : "");
}
std::string AudioInterface::GetOutputDeviceUid() const {
  if (std::optional<std::string> device = impl_->clock->DeviceInUse()) return *device;
  return impl_->outputDeviceUid;
}
bool AudioInterface::IsOutputLost() const { return impl_->clock->Lost(); }
void AudioInterface::SetOutputListener(std::function<void(bool lost)> listener) {
  impl_->clock->SetOutputListener(std::move(listener));
}

void AudioInterface::SetVolume(double gain, vand_audio::VolumeType type) {
  if (type != vand_audio::VolumeType::Main) return;
  if (!std::isfinite(gain)) return;
  gain = std::clamp(gain, 0.0, vand_audio::kMaxGain);
  {
    // Published at once; the engine does not publish its older value over it.
    std::lock_guard lock(impl_->shared.songMutex);
    ++impl_->shared.pendingVolumes;
    impl_->shared.master.store(gain);
  }
  Command c(Command::Kind::SetVolume);
  c.level = gain;
  c.countsPending = true;
  impl_->Enqueue(std::move(c));
}

void AudioInterface::SetVolume(double gain) { SetVolume(gain, vand_audio::VolumeType::Main); }
double AudioInterface::GetVolume() const { return impl_->shared.master.load(); }

const std::map<std::string, CL::OutputPath>& AudioInterface::GetOutputPathMap() const {
  return impl_->editor.GetChangeLog().GetOutputPaths();
}

void AudioInterface::onAddOutputhPath(const CL::OutputPath& path) { impl_->editor.SetOutputPath(path); }
void AudioInterface::onRemoveOutputhPath(const CL::OutputPath& path) { impl_->editor.RemoveOutputPath(path.GetId()); }

// --- OSC ---

const CL::NetworkPathVectorT& AudioInterface::GetNetworks() const { return impl_->editor.GetChangeLog().GetNetworks(); }

const CL::NetworkPath& AudioInterface::GetNetwork(const std::string& networkId) const {
  std::shared_ptr<const CL::NetworkPathVectorT> snapshot;
  {
    std::lock_guard lock(impl_->networksMutex);
    snapshot = impl_->networks;
  }
  if (snapshot) {
    for (const auto& n : *snapshot) {
      if (n.NetworkId() == networkId) return n;  // snapshots live as long as the engine
    }
  }
  throw std::out_of_range("Unknown network id: " + networkId);
}

void AudioInterface::SetOscControlDefaultPort(std::uint16_t port) {
  if (impl_->osc) impl_->osc->SetDefaultPort(port);
}

void AudioInterface::DoOscProcessing(bool on) {
  impl_->oscProcessing.store(on);
  impl_->WakeEngine();
}

// --- MIDI ---

std::map<unsigned char, std::string> AudioInterface::GetCommandNames() const { return MidiCommandNames(); }

std::map<unsigned char, midi_commands::LearnedCommand> AudioInterface::GetLearnedCommands() const {
  std::lock_guard lock(impl_->midiMutex);
  return impl_->midi.commands;
}

bool AudioInterface::IsMidiCommandLearning(unsigned char cmd) const {
  std::lock_guard lock(impl_->midiMutex);
  return impl_->learning && *impl_->learning == cmd;
}

void AudioInterface::LearnMidiCommand(unsigned char cmd) {
  if (MidiCommandNames().count(cmd) == 0) return;
  std::optional<unsigned char> previous;
  {
    std::lock_guard lock(impl_->midiMutex);
    previous = impl_->learning;
    impl_->learning = cmd;
  }
  if (previous && *previous != cmd) {
    Command c(Command::Kind::Raise);
    c.event = {notify::PlayerEvent::MIDICommandCanceled, *previous, {}};
    impl_->Enqueue(std::move(c));
  }
}

void AudioInterface::SetMidiCommand(unsigned char cmd, unsigned char status, unsigned char channel,
                                    unsigned char note) {
  if (MidiCommandNames().count(cmd) == 0 || channel > 15 || note > 127) return;
  {
    std::lock_guard lock(impl_->midiMutex);
    impl_->midi.commands[cmd] = {static_cast<UInt8>(status & 0xF0), channel, note};
  }
  impl_->SaveMidi();
}

std::vector<int> AudioInterface::GetAllowedCommandStatuses() const { return AllowedMidiStatuses(); }

std::vector<MidiEndPoint> AudioInterface::GetMidiSources() const {
  if (!impl_->midiBackend) return {};
  try {
    return impl_->midiBackend->ListSources();
  } catch (...) {
    impl_->LogLine(kit::LogLevel::Warning, "cannot list the MIDI sources" + Reason(std::current_exception(), ": "));
    return {};
  }
}

void AudioInterface::SetMidiSource(int index) {
  Impl& d = *impl_;
  if (!d.midiBackend || d.shut.load()) return;
  std::vector<MidiEndPoint> list = GetMidiSources();
  const bool inList = index >= 0 && static_cast<std::size_t>(index) < list.size();
  std::optional<unsigned char> cancelled;
  {
    std::lock_guard lock(d.midiMutex);
    // The source open now (same name, same address) stays open, and a
    // learning in progress goes on; its index follows the list of now.
    if (inList && d.connected && *d.connected < d.sources.size() &&
        d.sources[*d.connected] == list[static_cast<std::size_t>(index)]) {
      d.sources = list;
      d.connected = static_cast<std::size_t>(index);
      return;
    }
    cancelled = d.learning;
    d.learning.reset();
  }
  if (cancelled) {
    Command c(Command::Kind::Raise);
    c.event = {notify::PlayerEvent::MIDICommandCanceled, *cancelled, {}};
    d.Enqueue(std::move(c));
  }
  d.midiBackend->Close();
  if (!inList) {
    std::lock_guard lock(d.midiMutex);
    d.connected.reset();
    d.sources = list;
    return;
  }
  d.OpenMidi(list, static_cast<std::size_t>(index));
  {
    std::lock_guard lock(d.midiMutex);
    if (!d.connected) return;
    d.midi.source = list[static_cast<std::size_t>(index)].GetSourceName();
  }
  d.SaveMidi();
}

bool AudioInterface::HasMidiSource() const {
  std::lock_guard lock(impl_->midiMutex);
  return impl_->connected.has_value();
}

unsigned char AudioInterface::GetConnectedSourceIndex() const {
  std::lock_guard lock(impl_->midiMutex);
  return impl_->connected ? static_cast<unsigned char>(*impl_->connected) : 0;
}
