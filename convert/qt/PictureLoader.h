#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "convert/PictureFormat.h"
#include "convert/qt/DecoderProcess.h"
#include "convert/qt/Picture.h"

namespace kolvara {

struct LoadedPicture {
    Picture picture;
    // The pixels that View() gave were given up part way and the picture was
    // decoded again by another decoder: whatever was read of them is void.
    bool decodedAgain = false;
};

// A picture being loaded. Every picture is decoded by the decoder helper;
// its rows come in from the top, so that a conversion can work on the rows
// already there.
class PictureLoading {
  public:
    // Starts decoding bytes of the format; shown names the picture in messages.
    // expected: the size a metafile's header gives.
    PictureLoading(PictureBytes bytes, const QString& shown, PictureFormat format,
                   std::optional<PixelSize> expected, const LoadCancel* cancel);
    ~PictureLoading();  // kills a helper still running
    PictureLoading(const PictureLoading&) = delete;
    PictureLoading& operator=(const PictureLoading&) = delete;

    // Waits for the picture's size: its pixels, whose progress says which rows
    // may be read. Empty (0 × 0) when the picture cannot be read; Finish then
    // says why.
    RasterView View();
    // Waits for the whole picture. Throws what LoadPicture throws.
    LoadedPicture Finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// What LoadPicture does, up to where the picture's rows start coming.
std::unique_ptr<PictureLoading> StartLoadingPicture(const QByteArray& path,
                                                    const LoadCancel* cancel = nullptr);

// Loads a picture file, given by the path's own bytes (the file system's
// encoding, which need not be UTF-8). The decoder is chosen by the file name's
// extension (bmp, ico, emf, wmf, jpg, jpeg, gif, png, webp, tif, tiff, svg,
// svgz, heic, heif, hif, avif, jxl, any letter case); a name without an
// extension is recognised by its content. Only regular files are read.
// Throws kolvara::Error with the message to show, or LoadCancelled once
// cancel is cancelled; nothing else changes on failure.
Picture LoadPicture(const QByteArray& path, const LoadCancel* cancel = nullptr);
// The same for a path as text.
Picture LoadPicture(const QString& path);
// A picture held in memory, such as one pasted from the clipboard: recognised
// by its content, under the same limits as a file. name stands for the path
// in messages.
Picture LoadPictureData(const QByteArray& bytes, const QString& name,
                        const LoadCancel* cancel = nullptr);

}  // namespace kolvara
