#include "ads/qt/GetHtmlThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace kolvara {
namespace {

// An abandoned worker may not touch Qt again: at that point the application
// and its statics may be going away under it. It waits for the process to end.
[[noreturn]] void ParkUntilProcessEnds() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

// Every download thread that exists. Never destroyed: the exit handler reads it.
struct Threads {
    std::mutex mutex;
    std::vector<TGetHtmlThread*> all;
};

Threads& Registry() {
    static Threads* const threads = new Threads;
    return *threads;
}

std::vector<TGetHtmlThread*> AllThreads() {
    const std::lock_guard<std::mutex> lock(Registry().mutex);
    return Registry().all;
}

}  // namespace

TGetHtmlThread::TGetHtmlThread(std::string url, std::string caFile)
    : Url(std::move(url)), CaFile(std::move(caFile)) {
    // Registered with the first thread, so after libcurl's set-up (InitWebText
    // runs first in main) and after Qt's own statics of start-up: atexit
    // handlers run in reverse order, and this one must run while both are
    // still there.
    static const bool exitHandler = std::atexit(&TGetHtmlThread::StopAllAtExit) == 0;
    (void)exitHandler;
    {
        const std::lock_guard<std::mutex> lock(Registry().mutex);
        Registry().all.push_back(this);
    }
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { Cancel(); });
    }
    // Also the name of the worker's system thread, as debuggers and top show it.
    setObjectName(QStringLiteral("ListDownload"));
    // Last, now that the object is complete: the worker starts running here.
    start();
}

TGetHtmlThread::~TGetHtmlThread() {
    const std::lock_guard<std::mutex> lock(Registry().mutex);
    std::vector<TGetHtmlThread*>& all = Registry().all;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TGetHtmlThread::run() {
    bool fetched = false;
    try {
        FetchOptions options;
        options.abort = &abort_;
        options.caFile = CaFile;
        html_ = FetchUrlText(Url, false, options);
        fetched = true;
    } catch (...) {
        // Out of memory: end quietly.
    }
    const bool deliver = fetched && !abort_.Aborted();
    Stage expected = Stage::Fetching;
    if (!stage_.compare_exchange_strong(expected, deliver ? Stage::Delivering : Stage::Leaving)) {
        ParkUntilProcessEnds();
    }
    if (deliver) {
        // The GUI thread runs Deliver from its event loop; the worker waits.
        QMetaObject::invokeMethod(
            this, [this] { Deliver(); }, Qt::BlockingQueuedConnection);
    }
}

void TGetHtmlThread::Deliver() {
    // After a cancel the text is no longer wanted.
    if (abort_.Aborted() || !OnComplete) return;
    // A copy, so that a Cancel from inside the callback cannot destroy it
    // while it runs.
    const TNotifyEvent callback = OnComplete;
    delivering_ = true;
    try {
        callback(this);
    } catch (...) {
        // A failure of the callback ends the worker quietly; nobody is told.
    }
    delivering_ = false;
}

void TGetHtmlThread::Cancel() {
    OnComplete = nullptr;
    if (delivering_) {
        // The worker waits for the callback that is running now.
        abort_.Abort();
        return;
    }
    if (StopWorker(true)) delete this;
}

bool TGetHtmlThread::StopWorker(bool drainHandOver) {
    abort_.Abort();
    const QDeadlineTimer deadline(kJoinWaitMs);
    const QDeadlineTimer lastResort(2 * kJoinWaitMs);
    for (;;) {
        // A hand-over that the worker has queued already runs here, as a
        // no-op, so that the worker can leave.
        if (drainHandOver) QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (wait(QDeadlineTimer(5))) return true;
        if (deadline.hasExpired()) {
            Stage expected = Stage::Fetching;
            // Still inside the download: leave it behind. Otherwise it is on
            // its way out and takes a moment only, unless it was left behind
            // before or waits for a hand-over that nobody runs here.
            if (stage_.compare_exchange_strong(expected, Stage::Abandoned)) return false;
            if (expected == Stage::Abandoned || !drainHandOver || lastResort.hasExpired()) {
                return false;
            }
        }
    }
}

void TGetHtmlThread::StopAllAtExit() {
    // The process is exiting without the application having quit, so the
    // threads still exist. They are stopped, not freed: their Qt objects go
    // with the process.
    const std::vector<TGetHtmlThread*> all = AllThreads();
    for (TGetHtmlThread* t : all) t->abort_.Abort();
    for (TGetHtmlThread* t : all) t->StopWorker(QThread::currentThread() == t->thread());
}

}  // namespace kolvara
