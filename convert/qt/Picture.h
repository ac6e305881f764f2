#pragma once

#include <QImage>
#include <QString>

#include "convert/Raster.h"

namespace kolvara {

// A decoded picture, already drawn on white (transparent parts are white), as
// the preview shows it and a run converts it. An empty picture is 0 × 0.
class Picture {
  public:
    Picture() = default;
    // image must be QImage::Format_RGB32.
    explicit Picture(QImage image);

    int32_t Width() const { return image_.width(); }
    int32_t Height() const { return image_.height(); }
    bool IsEmpty() const { return image_.isNull(); }
    const QImage& Image() const { return image_; }
    RasterView View() const;

  private:
    QImage image_;
};

// Loads a picture file, given by the path's own bytes (the file system's
// encoding, which need not be UTF-8). The decoder is chosen by the file name's
// extension (bmp, ico, emf, wmf, jpg, jpeg, gif, png, webp, tif, tiff, svg,
// svgz, any letter case); a name
// without an extension is recognised by its content. Only regular files are
// read. Throws kolvara::Error with the message to show; nothing else changes
// on failure.
Picture LoadPicture(const QByteArray& path);
// The same for a path as text.
Picture LoadPicture(const QString& path);
// A picture held in memory, such as one pasted from the clipboard: recognised
// by its content, under the same limits as a file. name stands for the path
// in messages.
Picture LoadPictureData(const QByteArray& bytes, const QString& name);

}  // namespace kolvara
