#pragma once

// The player engine as the application sees it.
//
// Threads: every call comes on the GUI thread unless its comment says "any
// thread". Transport calls only queue a command for the engine thread and
// return; the engine applies queued commands in order at its next block
// (about 10 ms later at most). Queries answer from atomics or immutable
// snapshots and never wait for the engine thread. Events (notify::
// EventObserver), OSC callbacks and fade completions are raised without any
// engine lock held, from the engine thread; the output listener's news of a
// lost or returning sound output likewise (see SetOutputListener).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CL/ChangeLog.h"
#include "CL/Editor.h"
#include "CL/Events.h"
#include "CL/KeptCopies.h"
#include "CL/Properties.h"
#include "CL/SongLog.h"
#include "TL/BarsBeats.h"
#include "TL/Timeline.h"
#include "cmn/Types.h"
#include "cmn/VandEvent.h"
#include "kit/NumericStringCompare.h"
#include "vand_audio/VolumeType.h"
#include "vand_midi/MidiEndPoint.h"
#include "vand_player_core/LearnedCommand.h"

// What a save writes, taken apart from the log it was copied from.
class SaveJob {
 public:
  virtual ~SaveJob() = default;
  // Takes the copy of the log to write, as that version (any thread, before
  // Write): calls `held` once the log is held, so that no edit comes
  // between, then copies it. Throws std::runtime_error when the log is gone.
  virtual void Take(const std::function<void()>& held) { held(); }
  // Writes the version, at most once (any thread, one at a time): a readable
  // file of its name with other edits is kept aside first, one that does not
  // read refuses the save. Throws std::runtime_error, the folder then as it
  // was.
  virtual void Write() = 0;

  std::string fileName;              // the version's file in the show folder
  std::optional<CL::KeptCopy> kept;  // what Write kept aside, once written
  bool written = false;              // written already: Write has nothing to do
};

// A change log made ready off the GUI thread (Interface::GetChangelogPreparer)
// for the engine that gave the preparer: the log as loading makes it, and
// what that engine makes of it besides, in a class of its own.
class PreparedChangelog {
 public:
  virtual ~PreparedChangelog() = default;

  CL::ChangeLog log;
};

// Song number -> song name, in the engine's song order.
using SongNameMap = std::map<std::string, std::string, kit::NumericStringCompare>;

class Interface {
 public:
  virtual ~Interface();

  // --- lifecycle ---
  // Stops playback, closes the output and MIDI and joins the engine threads.
  // Idempotent. Afterwards queries still answer and transport calls do nothing.
  virtual void Shutdown() = 0;

  // --- transport ---
  virtual void Play() = 0;
  // Rests where the sound heard ended; Play or Continue go on from there.
  virtual void Pause(bool fadeCompleted) = 0;
  virtual void Stop() = 0;
  virtual void Continue() = 0;
  // While held (`hold` true, until false), the commands given are taken
  // together when let go: a cue of several commands is carried out in one
  // turn, never in part. Holds nest.
  virtual void HoldCommands(bool hold) { (void)hold; }
  virtual void FlowControlExit() = 0;
  virtual void NextSong() = 0;
  virtual void PrevSong() = 0;
  // Fades to silence over `seconds`; `done` runs once, on the engine thread.
  virtual void Fade(std::function<void()> done, float seconds) = 0;
  // Ramps the master level to `level` (linear) over `seconds`, then `done`.
  virtual void FadeTo(std::function<void()> done, float seconds, float level) = 0;
  // Each `done` that ran is answered by one CancelFade, which then ends only
  // that fade's state: a fade-out that reached silence rests stopped at its
  // song's start with the level back, and a fade begun before or after it
  // runs on. Otherwise it ends the running fades: a fade-out gives the level
  // back, a level ramp stays where it got to.
  virtual void CancelFade() = 0;
  virtual bool IsStopped() const = 0;
  // Stopped, and no command waits that would start playback (a play that
  // waits for its song's audio among them): nothing plays now or is about to.
  // Any thread.
  virtual bool IsAtRest() const { return IsStopped(); }
  // How often playback has started, paused or faded, or a song was loaded,
  // since the engine started: a count that moves whenever the transport
  // does. Any thread.
  virtual std::uint64_t GetTransportMoves() const { return 0; }
  // Playing or paused as the transport commands sent so far leave it, those
  // not yet taken by the engine too: a toggle acts on the state the presses
  // before it asked for.
  virtual bool GetIsPlaying() const = 0;  // any thread
  virtual bool GetIsPaused() const = 0;
  virtual bool GetIsFaded() const = 0;
  virtual UInt32 GetTickIndex() const = 0;  // any thread

  // --- position ---
  virtual void Seek(UInt32 tick) = 0;
  virtual bool SeekToBar(const std::string& bar) = 0;
  virtual void SeekToNextMeasure() = 0;
  virtual void SeekToPreviousMeasure() = 0;
  virtual void SeekRight() = 0;
  virtual void SeekLeft() = 0;

  // --- songs ---
  // Throws std::invalid_argument for an unknown song.
  virtual void LoadSong(const std::string& song) = 0;
  virtual void LoadSongAtTime(const std::string& song, UInt32 tick) = 0;
  virtual bool SongExists(const std::string& song) const = 0;
  virtual std::string GetActualSongNumber(const std::string& requested) const = 0;
  virtual std::string GetCurrentSongNumber() const = 0;  // any thread
  virtual SongNameMap GetSongNamesBySongNumber() const = 0;
  virtual UInt32 GetSongLength(const std::string& song) const = 0;
  virtual UInt32 GetSongStartTickIndex(const std::string& song) const = 0;
  virtual UInt32 GetSongAudioStartTick(const std::string& song) const = 0;
  virtual UInt32 GetSongAudioEndTick(const std::string& song) const = 0;
  virtual UInt32 GetCurrentStartTickIndex() const = 0;
  virtual UInt32 GetMinStartTickIndex() const = 0;
  virtual unsigned char GetAttacca(const std::string& song) const = 0;
  virtual void SetAttacca(const std::string& song, unsigned char state) = 0;
  // 1-based page -> (song, tick where it starts); std::out_of_range when unknown.
  virtual std::pair<std::string, UInt32> LookupPage(unsigned page) const = 0;

  // --- bars, beats and timeline data ---
  virtual TL::TimelineSequence<TL::BarsBeats> GetBarsBeats(const std::string& song,
                                                           bool withClickEdits = true) const = 0;
  virtual TL::BarsBeats GetBarBeatByTick(UInt32 tick, bool withClickEdits = true, bool atOrBefore = false) const = 0;
  virtual TL::BarsBeats GetBarBeatLeftByTick(UInt32 tick) const = 0;
  virtual std::string GetBarString(UInt32 tick) const = 0;
  virtual UInt32 GetAvailableShiftAfterBarBeat(UInt32 tick, bool withClickEdits) const = 0;
  virtual std::vector<int> GetClickValues(UInt32 start, UInt32 end) const = 0;
  virtual TL::Timeline GetTimeline() const = 0;
  virtual const CL::SongLog* GetSongLog() const = 0;
  virtual std::vector<cmn::VandEvent*> GetMarkers() = 0;
  virtual std::vector<std::unique_ptr<cmn::VandEvent>> GetChangeLogPanelEvents() = 0;

  // --- change log ---
  virtual CL::Editor* GetChangeLogEditor() = 0;
  // Reads the show folder's log file `name` (relative to the show folder,
  // or absolute) and makes it the active log; throws when it does not read,
  // the active log then as it was. Reads the whole file on the calling thread.
  // Returns the log it replaced, whose records stay valid until the caller
  // drops it.
  virtual CL::ChangeLog SetChangelogFilename(const std::string& name) = 0;
  // Makes `log`, read from the file `name` off the GUI thread, the active
  // log, as SetChangelogFilename does, without reading the file.
  virtual CL::ChangeLog SetChangelog(const std::string& name, CL::ChangeLog log) = 0;
  // SetChangelog in two steps, so that the work on a large log leaves the
  // GUI thread. The preparer (called on any thread, also after the engine
  // has gone) does to a log read off the GUI thread what loading it does and
  // makes what the engine plays of it; SetPreparedChangelog, on the GUI
  // thread, then takes the log out of `prepared` and makes it the active
  // one, as SetChangelog(name, log) does, without that work, and returns the
  // log it replaced, whose records stay valid until the caller drops it. A
  // log prepared for another engine is loaded as SetChangelog loads it. The
  // defaults prepare nothing, and load with SetChangelog.
  using ChangelogPreparer = std::function<std::unique_ptr<PreparedChangelog>(CL::ChangeLog log)>;
  virtual ChangelogPreparer GetChangelogPreparer() const;
  virtual CL::ChangeLog SetPreparedChangelog(const std::string& name, PreparedChangelog& prepared);
  virtual std::string GetChangelogFilename() const = 0;
  virtual void LoadNewChangeLog() = 0;
  // Saves the edits as that version's file of the show folder and makes it
  // the active log. A readable file of that name with other bytes is first
  // kept aside in the show folder's kept folder (CL::KeepAside); one that
  // does not read refuses the save. Returns the file name; throws
  // std::runtime_error, the folder then as it was.
  virtual std::string SaveChangelog(unsigned major, unsigned minor) = 0;
  // Where the last SaveChangelog kept the file it would have replaced;
  // nothing when it replaced none of other bytes.
  virtual std::optional<CL::KeptCopy> GetKeptBySave() const = 0;
  // SaveChangelog in three steps, so that the write leaves the GUI thread:
  // PrepareSave names what to write and changes nothing; SaveJob::Take
  // copies the log as that version and SaveJob::Write writes it, both on any
  // thread; CompleteSave,
  // on the GUI thread after a Write that succeeded, makes the saved version
  // the active log's version and file, whatever was edited since. Throws as
  // SaveChangelog does. The default saves at once, in PrepareSave.
  virtual std::unique_ptr<SaveJob> PrepareSave(unsigned major, unsigned minor);
  virtual void CompleteSave(const SaveJob& job);
  virtual std::string GetLogVersion() const = 0;
  virtual std::string GetTempoScaleWarnings() const = 0;
  virtual std::string GetModifiedClickEditLog() const = 0;
  virtual unsigned GetInvertedLoopEventCount() const = 0;
  virtual std::string GetInvertedLoopEventDescription() const = 0;
  // Why each change log newer than the one loaded with the show could not be
  // read (one sentence each, naming its file; newest first). Empty when the
  // newest log was read. Those files are never written over.
  virtual std::vector<std::string> GetUnreadableChangeLogs() const = 0;
  virtual std::filesystem::path GetShowDirectory() const = 0;

  // --- output and volume ---
  virtual void SetOutputDeviceUid(const char* uid) = 0;
  // The device the show plays on (empty: the default device); while the
  // output is lost, the device the engine opens first when an output opens.
  virtual std::string GetOutputDeviceUid() const = 0;
  // No sound output takes the engine's audio: playback goes on silently, and
  // the engine reopens an output by itself as soon as one can be opened.
  // Any thread.
  virtual bool IsOutputLost() const { return false; }
  // From now on `listener` (empty: nobody) hears at once each time the sound
  // output is lost (true) and each time sound is back (false); not the state
  // it is in now (IsOutputLost). It runs on an engine thread, with no engine
  // lock held: it returns at once (queueing the news for its own thread) and
  // calls nothing of the engine. Calls may cross or repeat: what acts on one reads
  // IsOutputLost() then. None comes after Shutdown returns.
  virtual void SetOutputListener(std::function<void(bool lost)> /*listener*/) {}
  virtual void SetVolume(double gain, vand_audio::VolumeType type) = 0;
  virtual void SetVolume(double gain) = 0;
  virtual double GetVolume() const = 0;
  virtual const std::map<std::string, CL::OutputPath>& GetOutputPathMap() const = 0;
  virtual void onAddOutputhPath(const CL::OutputPath& path) = 0;
  virtual void onRemoveOutputhPath(const CL::OutputPath& path) = 0;

  // --- OSC ---
  virtual const CL::NetworkPathVectorT& GetNetworks() const = 0;
  // Any thread (the OSC sender calls it on the engine thread).
  virtual const CL::NetworkPath& GetNetwork(const std::string& networkId) const = 0;
  virtual void SetOscControlDefaultPort(std::uint16_t port) = 0;
  // Whether the timeline's OSC events go to the engine's OSC callback; on from
  // the start. Receiving OSC commands has nothing to do with it.
  virtual void DoOscProcessing(bool on) = 0;

  // --- MIDI ---
  virtual std::map<unsigned char, std::string> GetCommandNames() const = 0;
  virtual std::map<unsigned char, midi_commands::LearnedCommand> GetLearnedCommands() const = 0;
  virtual bool IsMidiCommandLearning(unsigned char cmd) const = 0;
  virtual void LearnMidiCommand(unsigned char cmd) = 0;
  virtual void SetMidiCommand(unsigned char cmd, unsigned char status, unsigned char channel, unsigned char note) = 0;
  virtual std::vector<int> GetAllowedCommandStatuses() const = 0;
  virtual std::vector<MidiEndPoint> GetMidiSources() const = 0;
  virtual void SetMidiSource(int index) = 0;
  virtual bool HasMidiSource() const = 0;
  virtual unsigned char GetConnectedSourceIndex() const = 0;
};
