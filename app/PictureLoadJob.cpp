/*
 * Runs one load on a worker thread, which leaves either a picture or an exception in the job and
 * then queues Finished(); TakePicture joins that thread before it reads either.
 */
#include "app/PictureLoadJob.h"

#include <system_error>

#include "convert/qt/PictureLoader.h"

namespace kolvara {

PictureLoadJob::PictureLoadJob(PictureDrop drop, const QString& helper, QObject* parent)
    : QObject(parent), drop_(std::move(drop)), options_{&cancel_, helper} {
    const auto load = [this] {
        try {
            picture_ =
                drop_.files.isEmpty()
                    ? LoadPictureData(drop_.data, QString::fromUtf8(kPastedPictureName), options_)
                    : LoadPicture(drop_.files.at(0), options_);
        } catch (...) {
            error_ = std::current_exception();
        }
        // Delivered only while the job lives.
        QMetaObject::invokeMethod(this, &PictureLoadJob::Finished, Qt::QueuedConnection);
    };
    try {
        thread_ = std::thread(load);
    } catch (const std::system_error&) {
        // Finished() is queued here too, so the creator can still connect to it after the
        // constructor returns.
        load();  // no thread to be had: loaded here and now
    }
}

PictureLoadJob::~PictureLoadJob() {
    // Cancel before joining, or the join would last as long as the decoder does.
    cancel_.Cancel();
    if (thread_.joinable()) thread_.join();
}

Picture PictureLoadJob::TakePicture() {
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    return std::move(picture_);
}

}  // namespace kolvara
