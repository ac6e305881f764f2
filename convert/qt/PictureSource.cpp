/*
 * Gives the loader one way to read a picture, whether it lies in a file or in memory. The loader
 * asks for Size and Head to choose the format and the length, then calls Take once for the bytes
 * that the helper gets. Both sources leave their data as it is, so Head can be repeated and does
 * not affect Take. Failures come out as exceptions with the message to show.
 */
#include "convert/qt/PictureSource.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "common/Error.h"
#include "common/RegularFile.h"
#include "common/StrFormat.h"
#include "common/SystemError.h"
#include "common/UniqueFd.h"
#include "convert/qt/PictureChecks.h"

namespace kolvara {
namespace {

class FileSource : public PictureSource {
  public:
    FileSource(UniqueFd fd, uint64_t size, QString shown, const LoadCancel* cancel)
        : fd_(std::move(fd)), size_(size), shown_(std::move(shown)), cancel_(cancel) {}
    uint64_t Size() const override { return size_; }
    std::string Head(size_t n) const override {
        // Starts at the most that can come, so a file of 50 bytes asked for 88 gives at most 50.
        std::string head(std::min<uint64_t>(n, size_), '\0');
        size_t done = 0;
        while (done < head.size()) {
            // pread may return fewer bytes than asked, hence the loop, and it leaves the
            // descriptor's offset alone.
            const ssize_t got =
                pread(fd_.get(), head.data() + done, head.size() - done, static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) continue;
            // An error or an early end, as when the file has shrunk since it was opened, is no
            // failure here: the caller gets a shorter head.
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        // Cuts off the zero bytes that were never filled, which could otherwise pass for content.
        head.resize(done);
        return head;
    }
    PictureBytes Take(uint64_t length, PictureFormat format) const override {
        std::optional<PictureBytes> bytes = PictureBytes::Read(fd_.get(), length, cancel_);
        if (bytes) return std::move(*bytes);
        // The cause is read from errno, so no call that could change it may come between Read and
        // these tests.
        if (errno == ECANCELED) throw LoadCancelled();
        if (errno == ENOMEM || errno == ENOSPC || errno == EMFILE) throw Error(kOutOfResources);
        // A picture that cannot be read whole for its checks is refused.
        FailUnreadable(shown_, format, SystemErrorReason(errno));
    }

  private:
    UniqueFd fd_;
    uint64_t size_;
    QString shown_;
    // Not owned: it must outlive the source.
    const LoadCancel* cancel_;
};

class DataSource : public PictureSource {
  public:
    explicit DataSource(const QByteArray& bytes)
        : bytes_(bytes.constData(), static_cast<size_t>(bytes.size())) {}
    uint64_t Size() const override { return bytes_.size(); }
    std::string Head(size_t n) const override { return std::string(bytes_.substr(0, n)); }
    PictureBytes Take(uint64_t length, PictureFormat) const override {
        std::optional<PictureBytes> bytes =
            PictureBytes::Copy(bytes_.substr(0, static_cast<size_t>(length)));
        if (!bytes) throw Error(kOutOfResources);
        return std::move(*bytes);
    }

  private:
    std::string_view bytes_;
};

}  // namespace

std::unique_ptr<PictureSource> OpenPictureFile(const QByteArray& path, const QString& shown,
                                               const LoadCancel* cancel) {
    const auto cannotOpen = [&] {
        return Error(StrFormat("ファイル %s は開けません", shown.toUtf8().constData()));
    };
    std::optional<RegularFile> file = OpenRegularFile(path.constData());
    if (!file) throw cannotOpen();
    // The source takes over the descriptor and keeps the size found at opening; later growth of
    // the file is not seen by Size.
    return std::make_unique<FileSource>(std::move(file->fd), file->size, shown, cancel);
}

std::unique_ptr<PictureSource> PictureDataSource(const QByteArray& bytes) {
    return std::make_unique<DataSource>(bytes);
}

}  // namespace kolvara
