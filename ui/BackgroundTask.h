#pragma once

// Blocking work (a request to the show server) run on a thread of its own
// while the GUI thread goes on turning, behind a modal wait window that
// offers Cancel. One piece of work at a time.
//
// Threading: construction, Start, Cancel, every handler and the destructor
// run on the GUI thread (`dropped` excepted, below). Only the work runs on the
// worker; it must not touch GUI objects (capture values) and should watch its
// cancel flag, which its transfers take. Its result comes back by a queued
// call. Cancel, and a close request on the wait window, end the wait at once:
// the result that comes later goes to `dropped`, never to `done`. Nothing
// waits for a worker: the destructor cancels the work still running and
// returns; that work ends on its own, holding what it uses, and its result
// goes to `dropped` on the worker (no task is left to take it), so `dropped`
// must touch nothing but its result. WaitForWorkers is for the end of the
// program.

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/QmlController.h"

namespace vand::qt {

class BackgroundTask : public QmlController
{
    Q_OBJECT
public:
    using CancelFlag = std::atomic<bool>;

    template <typename Result>
    struct Handlers
    {
        // The result, unless Cancel came first.
        std::function<void(Result)> done;
        // Cancel was pressed; runs at once.
        std::function<void()> cancelled;
        // The result of cancelled work, when it arrives (to clean up); on the
        // worker when the task has gone meanwhile.
        std::function<void(Result)> dropped;
    };

    // The wait window is built hidden, titled `title`, over `parent`'s window
    // (none when null).
    BackgroundTask(QQmlEngine* engine, QObject* parent, const QString& title);
    ~BackgroundTask() override;

    // Runs work on a worker and shows the wait window with `text`; returns at
    // once. False, and nothing started, while other work runs. Throws
    // std::system_error when no thread can be started. An exception that
    // escapes the work is logged and ends the wait with no handler called.
    // With `here`, for work that will not wait (no server to ask), the work
    // runs on the calling thread and `done` follows at once, without the
    // wait window.
    template <typename Result>
    bool Start(const QString& text, std::function<Result(const CancelFlag&)> work, Handlers<Result> handlers,
               bool here = false);

    bool IsRunning() const { return current_ != nullptr; }
    // Ends the wait: the work's flag is set and its result will be dropped.
    void Cancel();

    // Runs work on a thread of its own, without a wait window or a task,
    // counted among the workers WaitForWorkers waits for; nothing else waits
    // for it. Work that throws is logged. Throws std::system_error when no
    // thread can be started.
    static void RunAlone(std::function<void()> work);
    // Workers still running, those of tasks that have gone included.
    static int RunningWorkers();
    // Waits at most `limit` until no worker runs; true when none does. For
    // the end of the program, once its windows have gone.
    static bool WaitForWorkers(std::chrono::milliseconds limit);

signals:
    // The wait ended: `done` or `cancelled` has run (or the work failed).
    void Finished();
    // The result of cancelled work has come and gone to `dropped`.
    void Discarded();

private slots:
    void Cancel_();
    // Delivers the results of the workers that have ended.
    void Collect_();

private:
    struct Job
    {
        CancelFlag cancel{false};
        // Set by the worker, under its link's lock, once the work has
        // returned; its result and failure are written before.
        std::atomic<bool> ended{false};
        std::string failure;
        // The result to `done`, and Cancel's handler: GUI thread only.
        std::function<void()> deliver;
        std::function<void()> cancelled;
        // The result to `dropped`: on the GUI thread, or on the worker once
        // the task has gone before the work ended.
        std::function<void()> discard;
    };
    // How a worker reaches its task: null once the task has started going.
    struct Link
    {
        std::mutex mutex;
        BackgroundTask* task = nullptr;
    };

    // Starts body on a worker for job; job->deliver or job->discard runs on
    // the GUI thread once body has returned.
    void Launch(std::shared_ptr<Job> job, const QString& text, std::function<void()> body);
    void ShowWait(const QString& text);
    void HideWait();

    std::shared_ptr<Link> link_;
    std::shared_ptr<Job> current_;
    std::vector<std::shared_ptr<Job>> workers_;
};

template <typename Result>
bool BackgroundTask::Start(const QString& text, std::function<Result(const CancelFlag&)> work,
                           Handlers<Result> handlers, bool here)
{
    if (current_)
        return false;
    if (here) {
        const CancelFlag never{false};
        Result result = work(never);
        if (handlers.done)
            handlers.done(std::move(result));
        return true;
    }
    auto job = std::make_shared<Job>();
    job->cancelled = std::move(handlers.cancelled);
    // Written by the worker before it marks the job ended, read after.
    auto result = std::make_shared<std::optional<Result>>();
    job->deliver = [result, done = std::move(handlers.done)] {
        if (result->has_value() && done)
            done(std::move(**result));
    };
    job->discard = [result, dropped = std::move(handlers.dropped)] {
        if (result->has_value() && dropped)
            dropped(std::move(**result));
    };
    // The worker holds the job (and so its cancel flag) as long as it runs.
    Launch(job, text, [job, result, work = std::move(work)] { result->emplace(work(job->cancel)); });
    return true;
}

} // namespace vand::qt
