#include "ui/BackgroundTask.h"

#include <QMetaObject>
#include <QUrl>
#include <condition_variable>
#include <exception>
#include <thread>

#include "kit/Log.h"
#include "ui/ViewProperty.h"

namespace vand::qt {

namespace {

const QUrl kViewUrl(QStringLiteral("qrc:/qt/qml/com/tarnwick/vand_ui/qml/WaitWindow.qml"));

// The count of running workers, process-wide. Never freed: a worker may end
// while the program exits.
struct Workers
{
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

Workers& AllWorkers()
{
    static auto* workers = new Workers;
    return *workers;
}

// Runs one of a job's handlers; what it throws is logged.
void RunHandler(const std::function<void()>& handler, const char* what)
{
    if (!handler)
        return;
    try {
        handler();
    } catch (const std::exception& e) {
        kit::Log(kit::LogLevel::Error, "ui", std::string(what) + " failed: " + e.what());
    } catch (...) {
        kit::Log(kit::LogLevel::Error, "ui", std::string(what) + " failed.");
    }
}

void WorkerEnded()
{
    Workers& workers = AllWorkers();
    std::lock_guard lock(workers.mutex);
    --workers.running;
    workers.ended.notify_all();
}

// Runs `run` on a detached thread counted among the running workers until
// `run` and what it captured are gone. Throws when no thread can be made.
void StartWorker(std::function<void()> run)
{
    {
        Workers& workers = AllWorkers();
        std::lock_guard lock(workers.mutex);
        ++workers.running;
    }
    try {
        std::thread([run = std::move(run)]() mutable {
            run();
            run = nullptr;
            WorkerEnded();
        }).detach();
    } catch (...) {
        WorkerEnded();
        throw;
    }
}

} // namespace

BackgroundTask::BackgroundTask(QQmlEngine* engine, QObject* parent, const QString& title)
    : QmlController(engine, kViewUrl, parent, true, {{QStringLiteral("title"), title}})
    , link_(std::make_shared<Link>())
{
    link_->task = this;
    if (rootObject_) {
        connect(rootObject_, SIGNAL(cancel()), this, SLOT(Cancel_()));
        // A close request (a window manager's close, Alt+F4) is a Cancel:
        // the wait never ends with the work still going on unseen.
        connect(rootObject_, SIGNAL(closing(QQuickCloseEvent*)), this, SLOT(Cancel_()));
    }
}

BackgroundTask::~BackgroundTask()
{
    // The window goes after this body; nothing it says may reach us then.
    if (rootObject_)
        disconnect(rootObject_, nullptr, this, nullptr);
    // From here on no worker posts to this task. A job whose worker posted
    // before has its result dropped here; the others drop theirs on their
    // worker when they end.
    std::vector<std::shared_ptr<Job>> posted;
    {
        std::lock_guard lock(link_->mutex);
        link_->task = nullptr;
        for (const auto& job : workers_) {
            job->cancel = true;
            if (job->ended.load(std::memory_order_acquire))
                posted.push_back(job);
        }
    }
    for (const auto& job : workers_) {
        // The GUI's handlers go on the GUI thread.
        job->deliver = nullptr;
        job->cancelled = nullptr;
    }
    for (const auto& job : posted) {
        RunHandler(job->discard, "Handling a background result");
        job->discard = nullptr;
    }
}

void BackgroundTask::RunAlone(std::function<void()> work)
{
    StartWorker([work = std::move(work)] { RunHandler(work, "Running background work"); });
}

int BackgroundTask::RunningWorkers()
{
    Workers& workers = AllWorkers();
    std::lock_guard lock(workers.mutex);
    return workers.running;
}

bool BackgroundTask::WaitForWorkers(std::chrono::milliseconds limit)
{
    Workers& workers = AllWorkers();
    std::unique_lock lock(workers.mutex);
    return workers.ended.wait_for(lock, limit, [&] { return workers.running == 0; });
}

void BackgroundTask::Launch(std::shared_ptr<Job> job, const QString& text, std::function<void()> body)
{
    StartWorker([job, link = link_, body = std::move(body)]() mutable {
        try {
            body();
        } catch (const std::exception& e) {
            job->failure = e.what();
        } catch (...) {
            job->failure = "Unknown error.";
        }
        // What the work captured goes here, on the worker, before its result.
        body = nullptr;
        bool posted = false;
        {
            std::lock_guard lock(link->mutex);
            job->ended.store(true, std::memory_order_release);
            if (link->task) {
                // No arguments: nothing of ours crosses with the call;
                // Collect_ reads the job after the flag.
                QMetaObject::invokeMethod(link->task, "Collect_", Qt::QueuedConnection);
                posted = true;
            }
        }
        if (!posted) {
            // The task has gone: the result goes nowhere but `dropped`.
            if (!job->failure.empty())
                kit::Log(kit::LogLevel::Error, "ui", "Background work failed: " + job->failure);
            RunHandler(job->discard, "Handling a background result");
        }
    });
    workers_.push_back(job);
    current_ = std::move(job);
    ShowWait(text);
}

void BackgroundTask::Collect_()
{
    // Delivery may start new work: take the ended jobs out first.
    std::vector<std::shared_ptr<Job>> ended;
    for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->ended.load(std::memory_order_acquire)) {
            ended.push_back(*it);
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& job : ended) {
        const bool dropped = job != current_;
        if (!dropped)
            current_.reset();
        if (!job->failure.empty())
            kit::Log(kit::LogLevel::Error, "ui", "Background work failed: " + job->failure);
        RunHandler(dropped ? job->discard : job->deliver, "Handling a background result");
        // The handlers go here, on the GUI thread, whoever lets the job go.
        job->deliver = nullptr;
        job->cancelled = nullptr;
        job->discard = nullptr;
        if (dropped) {
            emit Discarded();
            continue;
        }
        // Hidden once the answer is shown (never no window at all), unless
        // the handler started more work.
        if (!current_)
            HideWait();
        emit Finished();
    }
}

void BackgroundTask::Cancel()
{
    if (!current_)
        return;
    const std::shared_ptr<Job> job = std::move(current_);
    current_.reset();
    job->cancel = true;
    RunHandler(job->cancelled, "Handling a cancel");
    job->cancelled = nullptr;
    if (!current_)
        HideWait();
    emit Finished();
}

void BackgroundTask::Cancel_()
{
    Cancel();
}

void BackgroundTask::ShowWait(const QString& text)
{
    if (!rootObject_)
        return;
    SetViewProperty(rootObject_, "text", text);
    SetViewProperty(rootObject_, "visible", true);
}

void BackgroundTask::HideWait()
{
    if (rootObject_)
        SetViewProperty(rootObject_, "visible", false);
}

} // namespace vand::qt
