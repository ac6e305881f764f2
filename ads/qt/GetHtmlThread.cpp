#include "ads/qt/GetHtmlThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <thread>

#include "ads/WebText.h"

namespace kolvara {
namespace {

// An abandoned worker may not touch Qt again: at that point the application
// and its statics may be going away under it. It waits for the process to end.
[[noreturn]] void ParkUntilProcessEnds() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace

TGetHtmlThread::TGetHtmlThread(std::string url) : Url(std::move(url)) {
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { EndAtQuit(); });
    }
    // Last, now that the object is complete: the worker starts running here.
    start();
}

TGetHtmlThread::~TGetHtmlThread() = default;

void TGetHtmlThread::run() {
    bool fetched = false;
    try {
        FetchOptions options;
        options.abort = &abort_;
        html_ = FetchUrlText(Url, false, options);
        fetched = true;
    } catch (...) {
        // Out of memory or a body past the limit: end quietly.
    }
    const bool deliver = fetched && !abort_;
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
    // At quit the text is no longer wanted.
    if (abort_ || !OnComplete) return;
    try {
        OnComplete(this);
    } catch (...) {
        // A failure of the callback ends the worker quietly; nobody is told.
    }
}

void TGetHtmlThread::EndAtQuit() {
    abort_ = true;
    const QDeadlineTimer deadline(kQuitWaitMs);
    for (;;) {
        // A hand-over that was waiting for the event loop that has just ended
        // runs here, as a no-op, so that the worker can leave.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (wait(QDeadlineTimer(10))) {
            delete this;
            return;
        }
        if (deadline.hasExpired()) {
            Stage expected = Stage::Fetching;
            // Still inside the download: leave it behind. Otherwise it is on
            // its way out and takes a moment only.
            if (stage_.compare_exchange_strong(expected, Stage::Abandoned)) return;
        }
    }
}

}  // namespace kolvara
