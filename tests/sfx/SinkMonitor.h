#pragma once

// What the audio tests hear: the sink inputs (streams) this process has open
// on the private sound server, and the loudness of one of them on the null
// sink's monitor. Each test hears only its own stream, so audio tests may run
// beside each other.

#include <memory>
#include <set>
#include <vector>

namespace vand::test {

// pactl's sink inputs of this process.
std::set<int> OurSinkInputs();

// A sink input of this process that is not in `before`, waiting for one up to
// 10 s; -1 when none appeared.
int NewSinkInput(const std::set<int>& before);

struct Loudness
{
    double first = 0.0; // RMS of the first channel, full scale 1
    double second = 0.0;
};

// Records `frames` frames (44.1 kHz stereo) of one sink input's own signal
// from the monitor.
Loudness Listen(int sinkInput, int frames);

// Records `windows` windows of `windowFrames` frames each, one after the
// other, of one sink input's own signal; the loudness of each.
std::vector<Loudness> ListenInWindows(int sinkInput, int windows, int windowFrames);

// Hears the next stream this process opens on the sound server from the
// moment the server announces it: the recording starts from the server's own
// thread, with no process to start in between, so a sound of a second is
// heard whole on a busy machine. Made before the play that opens the stream.
// Its methods are called on one thread; they wait for what they report while
// running that thread's event loop.
class NextStreamListener
{
public:
    NextStreamListener();
    ~NextStreamListener();
    NextStreamListener(const NextStreamListener&) = delete;
    NextStreamListener& operator=(const NextStreamListener&) = delete;

    // Whether the listener reached the sound server and watches for streams.
    bool ready() const;
    // The sink input heard, waiting for one up to 10 s; -1 when none appeared.
    int input();
    // The loudness of `frames` frames (44.1 kHz stereo) of the stream, from
    // its first sound on; what was heard when the stream ended before, or
    // nothing came for 10 s.
    Loudness heard(int frames);

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace vand::test
