#pragma once

#include <QObject>
#include <exception>
#include <thread>

#include "app/PictureDrop.h"
#include "convert/qt/DecoderProcess.h"
#include "convert/qt/Picture.h"

namespace kolvara {

// Loads a dropped picture on a thread of its own, so that the window stays
// responsive however long the decoder takes; Finished() comes on the
// window's thread. Destroying the job cancels it: a decoder still running is
// killed and reaped before the destructor returns.
class PictureLoadJob : public QObject {
    Q_OBJECT
  public:
    // helper: the decoder helper program; empty: the installed one.
    PictureLoadJob(PictureDrop drop, const QString& helper, QObject* parent = nullptr);
    ~PictureLoadJob() override;

    const PictureDrop& Drop() const { return drop_; }
    // After Finished(): the picture, or rethrows why there is none
    // (kolvara::Error, LoadCancelled).
    Picture TakePicture();

  signals:
    void Finished();

  private:
    PictureDrop drop_;
    LoadCancel cancel_;
    LoadOptions options_;
    Picture picture_;
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace kolvara
