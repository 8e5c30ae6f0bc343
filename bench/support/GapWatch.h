#pragma once

// The longest gap between the ticks of a 1 ms timer on the calling thread
// (the GUI thread): how long its event loop was held at most while the
// watch ran. The thread must turn its event loop meanwhile. Gaps of at
// least KeepFromMs are also kept with their times (microseconds on the
// watch's clock, Now()) and the processor time the thread had in them (on a
// busy machine a gap is longer than the work in it: the thread waits for a
// processor), so that a step can be split into phases.

#include <time.h>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace vand::bench {

class GapWatch
{
public:
    struct Gap
    {
        qint64 startUs = 0;
        qint64 endUs = 0;
        qint64 cpuUs = 0; // the thread's processor time in the gap
        double Ms() const { return (endUs - startUs) / 1000.0; }
        double CpuMs() const { return cpuUs / 1000.0; }
    };

    static constexpr double KeepFromMs = 10.0;

    GapWatch()
    {
        clock_.start();
        ticker_.setTimerType(Qt::PreciseTimer);
        ticker_.setInterval(1);
        QObject::connect(&ticker_, &QTimer::timeout, [this] { Tick(); });
    }

    void Start()
    {
        longestUs_ = 0;
        gaps_.clear();
        lastTickUs_ = Now();
        lastCpuUs_ = ThreadCpuUs();
        ticker_.start();
    }
    // The time since the last tick counts too: a loop held to the end has
    // not ticked at all.
    void Stop()
    {
        ticker_.stop();
        Tick();
    }
    double LongestMs() const { return longestUs_ / 1000.0; }
    // The gaps of at least KeepFromMs, in order.
    const std::vector<Gap>& Gaps() const { return gaps_; }
    // Microseconds since the watch was made; safe on any thread.
    qint64 Now() const { return clock_.nsecsElapsed() / 1000; }

private:
    static qint64 ThreadCpuUs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<qint64>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    }

    void Tick()
    {
        const qint64 now = Now();
        const qint64 cpu = ThreadCpuUs();
        const Gap gap{lastTickUs_, now, cpu - lastCpuUs_};
        longestUs_ = std::max(longestUs_, now - lastTickUs_);
        if (gap.Ms() >= KeepFromMs)
            gaps_.push_back(gap);
        lastTickUs_ = now;
        lastCpuUs_ = cpu;
    }

    QTimer ticker_;
    QElapsedTimer clock_;
    qint64 lastTickUs_ = 0;
    qint64 lastCpuUs_ = 0;
    qint64 longestUs_ = 0;
    std::vector<Gap> gaps_;
};

} // namespace vand::bench
