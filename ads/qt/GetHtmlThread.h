#pragma once

#include <QThread>
#include <atomic>
#include <string>

#include "ads/WebText.h"
#include "common/qt/NotifyEvent.h"

namespace kolvara {

// Downloads one text off the GUI thread and hands it over on the GUI thread.
// It starts at once, calls OnComplete there through one blocking queued call,
// then ends and frees itself. A download that does not count (see
// FetchUrlChunks: not https all the way, a status other than 200, a transfer
// cut short, a body past the size limit) hands over an empty Html; a failure
// inside (memory, OnComplete throwing) ends the worker quietly with nothing
// handed over.
//
// The worker never outlives the program: when the application quits, when its
// owner cancels it and when the process exits without quitting (exit() called
// by the windowing system when its display is gone), the download is ended at
// once and the worker waited for. Must be created on the GUI thread, with new,
// after InitWebText.
class TGetHtmlThread final : public QThread {
    Q_OBJECT
  public:
    // caFile: see FetchOptions::caFile; empty, the system's certificate store.
    explicit TGetHtmlThread(std::string url, std::string caFile = {});

    // The address to download, as handed to the constructor.
    const std::string Url;
    const std::string CaFile;
    // The downloaded text; read it from OnComplete only.
    const std::string& Html() const { return html_; }
    // Assigned on the GUI thread right after construction; run on the GUI
    // thread with this thread as sender. Unassigned, it is skipped.
    TNotifyEvent OnComplete;

    // For an owner that goes away: ends the download without hand-over, waits
    // for the worker and frees the thread, which is gone when this returns.
    // Called from inside OnComplete, it only makes sure that nothing more is
    // called; the thread then frees itself as usual. GUI thread only.
    void Cancel();

    // How long the GUI thread waits for a worker whose download it ended. An
    // ended download comes back within milliseconds, or once the step it is
    // computing is done (loading the certificate store takes the longest); a
    // worker that has not come back by then is left behind and never touches
    // Qt again.
    static constexpr int kJoinWaitMs = 2000;

  protected:
    void run() override;

  private:
    // Runs on the GUI thread while the worker waits.
    void Deliver();
    // Ends the download and waits for the worker; true once it has ended.
    // drainHandOver: also run (as a no-op) a hand-over that the worker waits
    // for, which only the thread this object lives in may do.
    bool StopWorker(bool drainHandOver);
    static void StopAllAtExit();
    // Frees itself only.
    ~TGetHtmlThread() override;

    enum class Stage { Fetching, Delivering, Leaving, Abandoned };

    std::string html_;
    FetchAbort abort_;
    bool delivering_ = false;
    // Who gets to decide the worker's end: the worker moves on from Fetching,
    // or the GUI thread gives up on it. Whichever comes first wins.
    std::atomic<Stage> stage_{Stage::Fetching};
};

}  // namespace kolvara
