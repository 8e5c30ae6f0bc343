/*
 * Finds this process's streams on the sound server and measures how loud they are. OurSinkInputs
 * and NewSinkInput ask pactl for sink inputs and keep those carrying this process id. Listen and
 * ListenInWindows run parec on one sink input's monitor and turn the raw s16le stereo bytes into
 * per-channel RMS through LoudnessOf. NextStreamListener instead runs a threaded main loop whose
 * context is subscribed to sink-input events, so the first new stream of this process is recorded
 * from the server's thread into State. The listener's methods read State under the main loop's
 * lock while polling with QTest::qWaitFor.
 */
#include "SinkMonitor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTest>

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace vand::test {

std::set<int> OurSinkInputs()
{
    QProcess pactl;
    pactl.start("pactl", {"--format=json", "list", "sink-inputs"});
    // A pactl that does not finish within 10 s gives an empty set, the same as having no streams.
    if (!pactl.waitForFinished(10000))
        return {};
    std::set<int> ours;
    const QString pid = QString::number(::getpid());
    // Output that is not a JSON array yields an empty array, so nothing is added.
    for (const QJsonValue& v : QJsonDocument::fromJson(pactl.readAllStandardOutput()).array()) {
        const QJsonObject input = v.toObject();
        // Compared as text: the property's string against the decimal process id.
        if (input["properties"].toObject()["application.process.id"].toString() == pid)
            ours.insert(input["index"].toInt());
    }
    return ours;
}

int NewSinkInput(const std::set<int>& before)
{
    int found = -1;
    const bool appeared = QTest::qWaitFor(
        [&] {
            // Each poll runs pactl again; when several new inputs appear, the last one in set
            // order, which is the highest index, is kept.
            for (int index : OurSinkInputs()) {
                if (!before.count(index))
                    found = index;
            }
            return found >= 0;
        },
        10000);
    return appeared ? found : -1;
}

namespace {

// `frames` frames (s16le stereo) of the sink input's monitor.
QByteArray Record(int sinkInput, qint64 frames)
{
    QProcess parec;
    parec.start("parec", {QString("--monitor-stream=%1").arg(sinkInput), "--raw", "--format=s16le", "--channels=2",
                          "--rate=44100", "--latency-msec=20"});
    QByteArray bytes;
    // Four bytes per frame, two channels of two bytes each: 11025 frames ask for 44100 bytes.
    const qint64 wanted = frames * 4;
    // Ends once enough bytes have come or parec gives nothing for 5 s, so fewer bytes than wanted
    // may be returned.
    while (bytes.size() < wanted && parec.waitForReadyRead(5000))
        bytes += parec.readAllStandardOutput();
    // parec records until it is killed.
    parec.kill();
    parec.waitForFinished(5000);
    // The last read may overshoot, so the result is cut to the requested length.
    return bytes.left(wanted);
}

Loudness LoudnessOf(const QByteArray& bytes, qint64 firstFrame, qint64 frames)
{
    Loudness l;
    const auto* s = reinterpret_cast<const std::int16_t*>(bytes.constData());
    // The window is clipped to the whole frames present. For example, 40000 bytes is 10000 frames;
    // firstFrame 8000 with frames 5000 gives end 10000 and n 2000. A start past the end makes n <=
    // 0, and the result stays zero.
    const qint64 end = std::min(firstFrame + frames, qint64(bytes.size()) / 4);
    const qint64 n = end - firstFrame;
    // Samples are interleaved: even indexes belong to the first channel, odd indexes to the
    // second.
    for (qint64 i = firstFrame; i < end; ++i) {
        l.first += double(s[2 * i]) * s[2 * i];
        l.second += double(s[2 * i + 1]) * s[2 * i + 1];
    }
    if (n > 0) {
        // Dividing by 32768 scales the RMS so that a full-scale signal comes out near 1.
        l.first = std::sqrt(l.first / n) / 32768.0;
        l.second = std::sqrt(l.second / n) / 32768.0;
    }
    return l;
}

} // namespace

Loudness Listen(int sinkInput, int frames)
{
    return LoudnessOf(Record(sinkInput, frames), 0, frames);
}

std::vector<Loudness> ListenInWindows(int sinkInput, int windows, int windowFrames)
{
    // A single recording split afterwards keeps the windows back to back, with no gap between
    // parec runs.
    const QByteArray bytes = Record(sinkInput, qint64(windows) * windowFrames);
    std::vector<Loudness> trace;
    for (int w = 0; w < windows; ++w)
        trace.push_back(LoudnessOf(bytes, qint64(w) * windowFrames, windowFrames));
    return trace;
}

// Written on the sound server's thread under its main loop's lock, read
// under that lock.
struct NextStreamListener::State
{
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    bool connected = false;
    bool failed = false;
    bool subscribed = false;
    // Stays -1 until a stream is being recorded; the subscribe callback uses it to take only the
    // first stream.
    int input = -1;
    bool ended = false;
    QByteArray recorded;    // s16le stereo
    qint64 firstSound = -1; // frame

    // Locks the main loop for a scope.
    struct Locked
    {
        explicit Locked(pa_threaded_mainloop* l)
            : loop(l)
        {
            pa_threaded_mainloop_lock(loop);
        }
        ~Locked() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };

    // Waits on this thread's event loop until `done` holds under the lock.
    template <class Done>
    bool waitFor(Done done, int ms)
    {
        // The lock is held only during each check, so the server's thread can write between polls
        // while this thread's event loop runs.
        return QTest::qWaitFor(
            [&] {
                Locked locked(loop);
                return done();
            },
            ms);
    }

    void record(int sinkInput)
    {
        static const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
        stream = pa_stream_new(context, "listener", &spec, nullptr);
        if (stream == nullptr) {
            // Marking the recording ended lets heard stop waiting instead of running out its 10 s.
            ended = true;
            return;
        }
        input = sinkInput;
        // Restricts the recording to this one sink input's signal rather than the whole sink's
        // mix.
        pa_stream_set_monitor_stream(stream, uint32_t(sinkInput));
        pa_stream_set_state_callback(
            stream,
            [](pa_stream* s, void* self) {
                const pa_stream_state_t state = pa_stream_get_state(s);
                if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
                    static_cast<State*>(self)->ended = true;
            },
            this);
        pa_stream_set_read_callback(
            stream, [](pa_stream* s, size_t, void* self) { static_cast<State*>(self)->read(s); }, this);
        pa_buffer_attr attributes;
        // (uint32_t)-1 leaves these to the server; only fragsize is set, to 20 ms, which is 3528
        // bytes at 44100 frames/s of 4 bytes.
        attributes.maxlength = uint32_t(-1);
        attributes.tlength = uint32_t(-1);
        attributes.prebuf = uint32_t(-1);
        attributes.minreq = uint32_t(-1);
        attributes.fragsize = uint32_t(pa_usec_to_bytes(20000, &spec));
        // No source named: the server records the stream's own sink's monitor.
        if (pa_stream_connect_record(stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) < 0)
            ended = true;
    }

    void read(pa_stream* s)
    {
        // Drains every readable fragment within one callback.
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                return;
            // The frame where this fragment starts, so the silence scan looks only at new frames.
            const qint64 from = recorded.size() / 4;
            if (data != nullptr)
                recorded.append(static_cast<const char*>(data), qsizetype(bytes));
            else
                recorded.append(qsizetype(bytes), '\0'); // a hole in the stream
            // Releases the peeked fragment after it has been copied; the next peek then moves on.
            pa_stream_drop(s);
            if (firstSound >= 0)
                continue;
            const auto* samples = reinterpret_cast<const std::int16_t*>(recorded.constData());
            // firstSound becomes the first frame with a nonzero sample in either channel, so heard
            // skips leading digital silence.
            for (qint64 frame = from; frame < recorded.size() / 4; ++frame) {
                if (samples[2 * frame] != 0 || samples[2 * frame + 1] != 0) {
                    firstSound = frame;
                    break;
                }
            }
        }
    }
};

NextStreamListener::NextStreamListener()
    : state_(std::make_unique<State>())
{
    State& st = *state_;
    st.loop = pa_threaded_mainloop_new();
    st.context = pa_context_new(pa_threaded_mainloop_get_api(st.loop), "sink monitor");
    // connected and failed are set here on the server's thread; the waits below poll them.
    pa_context_set_state_callback(
        st.context,
        [](pa_context* c, void* self) {
            auto* st = static_cast<State*>(self);
            switch (pa_context_get_state(c)) {
            case PA_CONTEXT_READY:
                st->connected = true;
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                st->failed = true;
                break;
            default:
                break;
            }
        },
        &st);
    // The first new sink input of this process is asked about and recorded
    // from the server's answer on.
    pa_context_set_subscribe_callback(
        st.context,
        [](pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* self) {
            auto* st = static_cast<State*>(self);
            // Ignores everything once a stream is taken, and every event that is not a new sink
            // input.
            if (st->input >= 0 || (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT
                || (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW)
                return;
            pa_operation* asked = pa_context_get_sink_input_info(
                c, index,
                [](pa_context*, const pa_sink_input_info* info, int last, void* self) {
                    auto* st = static_cast<State*>(self);
                    // Checked again because several new events may be asked about before the first
                    // answer arrives. The final call with last set carries no info.
                    if (last != 0 || info == nullptr || st->input >= 0)
                        return;
                    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
                    if (pid != nullptr && std::string(pid) == std::to_string(::getpid()))
                        st->record(int(info->index));
                },
                self);
            if (asked != nullptr)
                pa_operation_unref(asked);
        },
        &st);
    {
        State::Locked locked(st.loop);
        // PA_CONTEXT_NOAUTOSPAWN makes connecting fail rather than start a server of its own.
        if (pa_context_connect(st.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            st.failed = true;
    }
    // If the loop does not start, subscribed stays false, so ready() reports false.
    if (pa_threaded_mainloop_start(st.loop) < 0)
        return;
    st.waitFor([&] { return st.connected || st.failed; }, 10000);
    {
        State::Locked locked(st.loop);
        // Without a connection within the 10 s wait, no subscription is made.
        if (!st.connected)
            return;
        pa_operation* subscribing = pa_context_subscribe(
            st.context, PA_SUBSCRIPTION_MASK_SINK_INPUT,
            [](pa_context*, int success, void* self) { static_cast<State*>(self)->subscribed = success != 0; }, &st);
        if (subscribing != nullptr)
            pa_operation_unref(subscribing);
    }
    st.waitFor([&] { return st.subscribed || st.failed; }, 10000);
}

NextStreamListener::~NextStreamListener()
{
    State& st = *state_;
    {
        // The stream and context are released under the lock so that no callback touches State
        // meanwhile.
        State::Locked locked(st.loop);
        if (st.stream != nullptr) {
            pa_stream_disconnect(st.stream);
            pa_stream_unref(st.stream);
        }
        pa_context_disconnect(st.context);
        pa_context_unref(st.context);
    }
    // Called only after the locked scope has ended; then the loop is freed.
    pa_threaded_mainloop_stop(st.loop);
    pa_threaded_mainloop_free(st.loop);
}

bool NextStreamListener::ready() const
{
    State::Locked locked(state_->loop);
    // Needs an acknowledged subscription and no failure since.
    return state_->subscribed && !state_->failed;
}

int NextStreamListener::input()
{
    State& st = *state_;
    // Waits up to 10 s; -1 when no stream of this process appeared or the context failed.
    st.waitFor([&] { return st.input >= 0 || st.failed; }, 10000);
    State::Locked locked(st.loop);
    return st.input;
}

Loudness NextStreamListener::heard(int frames)
{
    State& st = *state_;
    // Example: with frames 11025 and firstSound 500, recording must reach 11525 frames, which is
    // 46100 bytes, unless the stream ends first.
    st.waitFor([&] { return st.ended || (st.firstSound >= 0 && st.recorded.size() / 4 - st.firstSound >= frames); },
               10000);
    State::Locked locked(st.loop);
    // With no sound heard the result is all zeros; otherwise LoudnessOf clips the window to what
    // was recorded.
    return st.firstSound < 0 ? Loudness{} : LoudnessOf(st.recorded, st.firstSound, frames);
}

} // namespace vand::test
