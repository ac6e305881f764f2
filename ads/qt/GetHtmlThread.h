#pragma once

#include <QThread>
#include <atomic>
#include <functional>
#include <string>

namespace kolvara {

// A notification event: receives the object that raises it.
using TNotifyEvent = std::function<void(QObject* sender)>;

// Downloads one text off the GUI thread and hands it over on the GUI thread.
// It starts at once, calls OnComplete there through one blocking queued call,
// then ends and frees itself. A failed download hands over an empty Html; a
// failure inside (memory, a body past the size limit, OnComplete throwing)
// ends the worker quietly with nothing handed over.
//
// When the application quits while the download still runs, the download is
// aborted and the GUI thread waits a short while for the worker; one that has
// not come back by then is left to end with the process and never touches Qt
// again. Must be created on the GUI thread, with new.
class TGetHtmlThread final : public QThread {
    Q_OBJECT
  public:
    explicit TGetHtmlThread(std::string url);

    // The address to download, as handed to the constructor.
    const std::string Url;
    // The downloaded text; read it from OnComplete only.
    const std::string& Html() const { return html_; }
    // Assigned on the GUI thread right after construction; run on the GUI
    // thread with this thread as sender. Unassigned, it is skipped.
    TNotifyEvent OnComplete;

    // How long the GUI thread waits at quit for a worker still downloading.
    static constexpr int kQuitWaitMs = 800;

  protected:
    void run() override;

  private:
    // Runs on the GUI thread while the worker waits.
    void Deliver();
    void EndAtQuit();
    // Frees itself only.
    ~TGetHtmlThread() override;

    enum class Stage { Fetching, Delivering, Leaving, Abandoned };

    std::string html_;
    std::atomic<bool> abort_{false};
    // Who gets to decide the worker's end: the worker moves on from Fetching,
    // or the GUI thread gives up on it at quit. Whichever comes first wins.
    std::atomic<Stage> stage_{Stage::Fetching};
};

}  // namespace kolvara
