#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <string>

#include "ads/StringList.h"
#include "ads/Ticker.h"
#include "ads/qt/GetHtmlThread.h"
#include "app/TfrmMain.h"
#include "convert/qt/Picture.h"

namespace kolvara {

// What the main window holds, read by the tests without widening its interface.
class MainWindowState {
  public:
    explicit MainWindowState(const TfrmMain& window) : window_(window) {}

    // True while a dropped picture is being loaded.
    bool Loading() const { return window_.loading_ != nullptr; }
    // The name shown: a file's path, or the pasted picture's name.
    const QString& CurrentPictureFile() const { return window_.currentPictureFile_; }
    const Picture& CurrentPicture() const { return window_.picture_; }
    const StringList& AdList() const { return window_.ticker_->List(); }
    int32_t AdIndex() const { return window_.ticker_->Index(); }
    const std::string& CurrentAdLink() const { return window_.ticker_->Link(); }
    // The running download, until it has handed over its text.
    TGetHtmlThread* FetchThread() const { return window_.fetchThread_.data(); }

  private:
    const TfrmMain& window_;
};

// True once a download thread has no worker left: it has freed itself, or
// its worker has ended.
inline bool DownloadEnded(const QPointer<TGetHtmlThread>& thread) {
    return thread.isNull() || thread->isFinished();
}

}  // namespace kolvara
