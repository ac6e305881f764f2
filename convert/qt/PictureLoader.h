#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <memory>
#include <optional>

#include "convert/PictureFormat.h"
#include "convert/qt/Picture.h"

namespace kolvara {

// A picture being loaded. Most JPEG pictures are decoded on a second thread,
// from the top, so that a conversion can work on the rows already there; any
// other picture is whole from the start.
class PictureLoading {
  public:
    // Starts loading the opened device; format, when given, is the extension's.
    // Throws what LoadPicture throws, as far as it is known before decoding.
    PictureLoading(std::unique_ptr<QIODevice> device, const QString& shown,
                   std::optional<PictureFormat> format);
    ~PictureLoading();  // waits for the decoding to end
    PictureLoading(const PictureLoading&) = delete;
    PictureLoading& operator=(const PictureLoading&) = delete;

    // The picture's pixels: its size is final, and while rows are still being
    // decoded its progress says which may be read.
    RasterView View() const;
    // Waits for the whole picture. Throws the rest of what LoadPicture throws.
    Picture Finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// What LoadPicture does, up to where a JPEG's rows start coming.
std::unique_ptr<PictureLoading> StartLoadingPicture(const QByteArray& path);

// Loads a picture file, given by the path's own bytes (the file system's
// encoding, which need not be UTF-8). The decoder is chosen by the file name's
// extension (bmp, ico, emf, wmf, jpg, jpeg, gif, png, webp, tif, tiff, svg,
// svgz, any letter case); a name without an extension is recognised by its
// content. Only regular files are read. Throws kolvara::Error with the
// message to show; nothing else changes on failure.
Picture LoadPicture(const QByteArray& path);
// The same for a path as text.
Picture LoadPicture(const QString& path);
// A picture held in memory, such as one pasted from the clipboard: recognised
// by its content, under the same limits as a file. name stands for the path
// in messages.
Picture LoadPictureData(const QByteArray& bytes, const QString& name);

}  // namespace kolvara
