/*
 * Runs a show download on one worker thread and drives a QML window with its status, progress and
 * errors. Download joins any previous worker, clears the last run's lists and starts Work, which
 * calls RunDownload. RunDownload routes each DownloadCallbacks entry to this controller's
 * reporting methods and runs vand_download::PerformShowDownload. The results (identity, kept
 * copies, skipped files) are stored under mutex_ before the completion or cancel signal goes out.
 * ReportDownloadError parks the worker on errorMutex_/errorHandled_ until the GUI thread has
 * emitted the error; StopWorker can release that wait before it joins.
 */
#include "show/ShowDownloaderController.h"

#include <QMetaObject>
#include <QThread>
#include <QUrl>

#include <filesystem>

#include "CL/ChangeLog.h"
#include "kit/Log.h"

namespace vand::qt {

namespace {

// The QML resource that QmlController loads as this window's view.
const QUrl kViewUrl(QStringLiteral("qrc:/qt/qml/com/tarnwick/musical_ui/qml/ShowDownloader.qml"));

// How a sentence names the plan's change log at `path`: "Version 2.0" by
// its listed version, or the one its name carries; "It" without either.
std::string VersionWords(const std::string& path, const vand::networking::DownloadPlan& plan)
{
    // A LOG entry of the plan with this exact path wins, e.g. major 2 and minor 0 give "Version
    // 2.0".
    for (const vand::networking::ShowFile& file : plan.files) {
        if (file.path == path && file.kind == "LOG")
            return "Version " + std::to_string(file.major) + "." + std::to_string(file.minor);
    }
    // Otherwise only the file name (directories dropped) is searched for a version; when that
    // yields none, the sentence starts with "It".
    const auto named = CL::ChangeLog::VersionOfLogFileName(std::filesystem::u8path(path).filename().string());
    return named ? "Version " + named->GetAsString() : std::string("It");
}

} // namespace

// An empty clock falls back to steady_clock::now, so only tests need to pass one.
ShowDownloaderController::ShowDownloaderController(QQmlEngine* engine, QObject* parent, vand::ProductType productType,
                                                   Clock clock)
    : QmlController(engine, kViewUrl, parent, true)
    , productType_(productType)
    , clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now))
{
    // Registers the core types with Qt's meta-type system, which queued signals such as
    // DownloadFinishedSignal need to carry a ShowIdentity across threads.
    vand::core::RegisterQtMetaTypes();
    // The throttle starts at construction, so progress reports within the first kProgressInterval
    // are counted but not forwarded.
    lastForward_ = clock_();
    PostVisible(true);
    // Without a root object, nothing is wired and the controller's signals reach no view;
    // PostVisible's lambda checks for this on its own.
    if (!rootObject_)
        return;
    // String-based connections are resolved at run time, so a misspelt signal or slot name fails
    // only then, with a warning, and leaves that link unmade.
    connect(rootObject_, SIGNAL(cancel()), this, SLOT(Cancel_()));
    // Acknowledging the error dialog re-emits DownloadFinishedSignal with the identity RunDownload
    // last stored, which on a failed run is not updated.
    connect(rootObject_, SIGNAL(downloadErrorAcknowledged()), this, SLOT(DownloadFinished_()));
    connect(rootObject_, SIGNAL(closing(QQuickCloseEvent*)), this, SIGNAL(Closing()));
    // Signal-to-signal links: each emit from C++ is re-emitted by the QML root object.
    connect(this, SIGNAL(statusChanged(QString)), rootObject_, SIGNAL(statusChanged(QString)));
    connect(this, SIGNAL(downloadError(QString)), rootObject_, SIGNAL(downloadError(QString)));
    connect(this, SIGNAL(totalProgressChanged(double, double)), rootObject_,
            SIGNAL(totalProgressChanged(double, double)));
    connect(this, SIGNAL(progressChanged(double, double)), rootObject_, SIGNAL(progressChanged(double, double)));
}

ShowDownloaderController::~ShowDownloaderController()
{
    // cancel_ is the flag handed to PerformShowDownload, so it is set before the join to let a
    // running download stop early.
    cancel_ = true;
    StopWorker();
}

void ShowDownloaderController::StopWorker()
{
    // No worker was started, or it has already been joined.
    if (!worker_.joinable())
        return;
    {
        std::lock_guard lock(errorMutex_);
        // Set under errorMutex_ so the wait predicate in ReportDownloadError cannot miss it
        // between its check and its sleep.
        releaseWaits_ = true;
    }
    errorHandled_.notify_all();
    // Download does not set cancel_, so from there this join waits for the previous download to
    // run to its end.
    worker_.join();
    std::lock_guard lock(errorMutex_);
    // Cleared again so the next worker's error waits block as usual.
    releaseWaits_ = false;
}

void ShowDownloaderController::Download(vand::ShowIdentity identity,
                                        std::unique_ptr<vand::networking::DownloadPlan> plan)
{
    // The old worker must be joined before worker_ is reassigned, because assigning to a joinable
    // std::thread calls std::terminate.
    StopWorker();
    {
        // Only these four lists are reset; the status text and identity keep their last values
        // until the new run replaces them.
        std::lock_guard lock(mutex_);
        kept_.clear();
        skipped_.clear();
        asideWhy_.clear();
        keptInstead_.clear();
    }
    // The parameters move into the thread, so the plan lives exactly as long as Work runs.
    auto parameters = std::make_unique<WorkerParameters>();
    parameters->controller = this;
    parameters->identity = std::move(identity);
    parameters->plan = std::move(plan);
    worker_ = std::thread(&ShowDownloaderController::Work, std::move(parameters));
}

void ShowDownloaderController::SetStagedShowCheck(StagedShowCheck check)
{
    checkStaged_ = std::move(check);
}

void ShowDownloaderController::Work(std::unique_ptr<WorkerParameters> parameters)
{
    ShowDownloaderController* self = parameters->controller;
    // Catches anything derived from std::exception that RunDownload lets through, including throws
    // from the callbacks or the staged check.
    try {
        self->RunDownload(*parameters);
    } catch (const std::exception& e) {
        kit::Log(kit::LogLevel::Error, "show", std::string("An error occured: ") + e.what());
        self->ReportDownloadError(e.what());
        // Because ReportDownloadError waits for the GUI thread, "Error!" is set only after the
        // dialog has been raised or the wait released.
        self->SetStatus("Error!");
    }
}

void ShowDownloaderController::RunDownload(WorkerParameters& parameters)
{
    // Every lambda captures this; the destructor joins the worker before any member goes away.
    auto callbacks = std::make_shared<vand::networking::DownloadCallbacks>();
    callbacks->statusText = [this](const std::string& text) { SetStatus(text); };
    // Called through the interface, so an override of ReportStatus or ReportProgress is reached by
    // virtual dispatch.
    callbacks->status = [this](const std::string& text) {
        static_cast<vand::networking::IReportProgressCallback*>(this)->ReportStatus(text);
    };
    callbacks->progress = [this](const std::string& file, std::int64_t done, std::int64_t total) {
        static_cast<vand::networking::IReportProgressCallback*>(this)->ReportProgress(file, done, total);
    };
    callbacks->total = [this](std::int64_t total) { SetOverallTotal(total); };
    callbacks->error = [this](const std::string& message) { ReportDownloadError(message); };
    // With no check set, checkStaged stays empty and skipped_ and asideWhy_ stay as Download
    // cleared them.
    if (checkStaged_) {
        callbacks->checkStaged = [this](const vand::networking::StagedShow& show) {
            StagedShowVerdict verdict = checkStaged_(show);
            std::vector<std::string> aside;
            // Only the paths go back to the download; the reasons stay in asideWhy_ for the
            // keptInstead callback to quote.
            for (const SkippedFile& file : verdict.keptAside)
                aside.push_back(file.path);
            std::lock_guard lock(mutex_);
            skipped_ = std::move(verdict.skipped);
            asideWhy_ = std::move(verdict.keptAside);
            return aside;
        };
    }
    callbacks->keptAside = [this](const std::vector<CL::KeptCopy>& kept) {
        std::lock_guard lock(mutex_);
        kept_ = kept;
    };
    // The raw plan pointer stays valid because parameters, which owns the plan, outlives
    // RunDownload.
    callbacks->keptInstead = [this, plan = parameters.plan.get()](const std::vector<CL::KeptCopy>& kept) {
        std::lock_guard lock(mutex_);
        keptInstead_.clear();
        for (const CL::KeptCopy& copy : kept) {
            std::string why;
            // Looks up the check's reason for this file; with duplicate paths the last one wins,
            // and with none `why` stays empty.
            for (const SkippedFile& file : asideWhy_) {
                if (file.path == copy.fileName)
                    why = file.text;
            }
            // Ends the reason with a period before the next sentence, e.g. "Unreadable" plus a LOG
            // entry at 2.0 kept as "x" gives: Unreadable. Version 2.0 was downloaded and is kept
            // in the show folder as "x", where the show does not load it. With no reason, the text
            // starts with a space.
            if (!why.empty() && !why.ends_with('.'))
                why += '.';
            keptInstead_.push_back({copy.fileName, why + " " + VersionWords(copy.fileName, *plan)
                                                       + " was downloaded and is kept in the show folder as \""
                                                       + copy.keptAs + "\", where the show does not load it."});
        }
    };

    vand::ShowIdentity result;
    try {
        result = vand_download::PerformShowDownload(parameters.identity, callbacks, &cancel_, std::string(),
                                                    productType_, parameters.plan.get());
    } catch (const vand_download::DownloadException& e) {
        kit::Log(kit::LogLevel::Error, "show", std::string("The show download failed: ") + e.what());
        ReportDownloadError(e.what());
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Stored before any signal, so slots calling GetIdentity see this run's result.
        identity_ = result;
    }
    // An empty identifier is handled as a cancellation: the window is hidden, Cancelled is
    // emitted, and no completion signal follows.
    if (result.identifier.empty()) {
        Cancel_();
        return;
    }
    emit DownloadFinishedSignal(result);
}

void ShowDownloaderController::PostVisible(bool visible)
{
    // Posted onto the controller, which lives on the GUI thread, so the view
    // is only ever touched there.
    QMetaObject::invokeMethod(
        this,
        [this, visible] {
            if (rootObject_)
                rootObject_->setProperty("visible", visible);
        },
        Qt::QueuedConnection);
}

void ShowDownloaderController::SetStatus(const std::string& status)
{
    {
        std::lock_guard lock(mutex_);
        status_ = status;
    }
    // Converted with an explicit length, so the whole UTF-8 string is taken as it is.
    emit statusChanged(QString::fromUtf8(status.data(), static_cast<qsizetype>(status.size())));
}

std::string ShowDownloaderController::GetStatus() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

vand::ShowIdentity ShowDownloaderController::GetIdentity() const
{
    std::lock_guard lock(mutex_);
    return identity_;
}

std::vector<CL::KeptCopy> ShowDownloaderController::GetKeptCopies() const
{
    std::lock_guard lock(mutex_);
    return kept_;
}

std::vector<ShowDownloaderController::SkippedFile> ShowDownloaderController::GetSkippedFiles() const
{
    std::lock_guard lock(mutex_);
    return skipped_;
}

std::vector<ShowDownloaderController::SkippedFile> ShowDownloaderController::GetKeptInstead() const
{
    std::lock_guard lock(mutex_);
    return keptInstead_;
}

void ShowDownloaderController::ReportDownloadError(const std::string& message)
{
    const QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    // On the GUI thread the error is emitted directly; waiting here would deadlock, because the
    // queued lambda could only run on this same thread.
    if (QThread::currentThread() == thread()) {
        emit downloadError(text);
        PostVisible(false);
        return;
    }
    // The lock is held while posting, so the GUI lambda cannot clear errorPending_ until wait has
    // released the mutex.
    std::unique_lock lock(errorMutex_);
    errorPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            emit downloadError(text);
            PostVisible(false);
            {
                std::lock_guard handled(errorMutex_);
                errorPending_ = false;
            }
            errorHandled_.notify_all();
        },
        Qt::QueuedConnection);
    // The predicate guards against spurious wake-ups; the wait ends when the GUI thread has
    // emitted the error or StopWorker sets releaseWaits_.
    errorHandled_.wait(lock, [this] { return !errorPending_ || releaseWaits_; });
    // Also cleared on the release path, so IsWaitingForErrorDialog reads false once the worker
    // goes on.
    errorPending_ = false;
}

bool ShowDownloaderController::IsWaitingForErrorDialog() const
{
    std::lock_guard lock(errorMutex_);
    return errorPending_;
}

void ShowDownloaderController::SetOverallTotal(std::int64_t total)
{
    // Until this is non-zero, ReportProgress forwards per-file progress only.
    overallTotal_ = total;
}

void ShowDownloaderController::ReportStatus(const std::string& status)
{
    SetStatus(status);
}

void ShowDownloaderController::ReportProgress(const std::string& fileName, std::int64_t done, std::int64_t total)
{
    // Reports with a zero total are dropped entirely: they are neither counted nor forwarded.
    if (total == 0)
        return;
    // Every report is counted; only the signals are throttled. (Counting only
    // forwarded reports would lose the last bytes of each file whose final
    // report falls inside the interval.)
    auto& last = fileProgress_[fileName];
    // Adds only what is new for this file: reports of 400 and then 1000 bytes add 400 and then
    // 600.
    overallDone_ += done - last.first;
    last = {done, total};
    const auto now = clock_();
    // With the last forward at 0 ms, a report at 60 ms is counted but not sent; one at 100 ms is
    // sent, because the test is strict.
    if (now < lastForward_ + kProgressInterval)
        return;
    // The time stamp moves before the overall total is known too, so those
    // reports are throttled as well.
    lastForward_ = now;
    // The per-file signal carries the numbers of the report that passed the throttle, not an
    // aggregate.
    emit progressChanged(static_cast<double>(done), static_cast<double>(total));
    const std::int64_t overallTotal = overallTotal_;
    if (overallTotal == 0)
        return;
    emit totalProgressChanged(static_cast<double>(overallDone_.load()), static_cast<double>(overallTotal));
}

void ShowDownloaderController::Cancel_()
{
    // Reached from the QML cancel slot and from the worker after an empty result; the window is
    // hidden through a queued call in both cases.
    PostVisible(false);
    cancel_ = true;
    emit Cancelled();
}

void ShowDownloaderController::DownloadFinished_()
{
    // Emits whatever identity is stored under mutex_, read through GetIdentity.
    emit DownloadFinishedSignal(GetIdentity());
}

} // namespace vand::qt
