#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "convert/PictureFormat.h"
#include "convert/qt/DecoderProcess.h"

// Where a picture's bytes come from: a file, read by pread, or bytes in memory.
namespace kolvara {

class PictureSource {
  public:
    virtual ~PictureSource() = default;
    virtual uint64_t Size() const = 0;
    // Up to n leading bytes.
    virtual std::string Head(size_t n) const = 0;
    // Up to length leading bytes, held for the helper; throws on failure
    // (format names the picture's format in the message).
    virtual PictureBytes Take(uint64_t length, PictureFormat format) const = 0;
};

// Opens a picture file, given by the path's own bytes, but only a regular
// file: a FIFO or a device would block or never end. The open itself does not
// wait on a FIFO. shown names it in messages; throws kolvara::Error.
std::unique_ptr<PictureSource> OpenPictureFile(const QByteArray& path, const QString& shown,
                                               const LoadCancel* cancel);

// Bytes held in memory, which must outlive the source.
std::unique_ptr<PictureSource> PictureDataSource(const QByteArray& bytes);

}  // namespace kolvara
