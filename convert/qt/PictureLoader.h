#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "convert/qt/DecoderProcess.h"
#include "convert/qt/Picture.h"
#include "convert/qt/PictureLoading.h"

namespace kolvara {

// What LoadPicture does, up to where the picture's rows start coming.
std::unique_ptr<PictureLoading> StartLoadingPicture(const QByteArray& path,
                                                    const LoadOptions& options = {});

// Loads a picture file, given by the path's own bytes (the file system's
// encoding, which need not be UTF-8). The decoder is chosen by the file name's
// extension (bmp, ico, emf, wmf, jpg, jpeg, gif, png, webp, tif, tiff, svg,
// svgz, heic, heif, hif, avif, jxl, any letter case); a name without an
// extension is recognised by its content. Only regular files are read.
// Throws kolvara::Error with the message to show, or LoadCancelled once
// options.cancel is cancelled; nothing else changes on failure.
Picture LoadPicture(const QByteArray& path, const LoadOptions& options = {});
// The same for a path as text.
Picture LoadPicture(const QString& path);
// A picture held in memory, such as one pasted from the clipboard: recognised
// by its content, under the same limits as a file. name stands for the path
// in messages.
Picture LoadPictureData(const QByteArray& bytes, const QString& name,
                        const LoadOptions& options = {});

}  // namespace kolvara
