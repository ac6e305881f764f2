#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>
#include <string>

#include "convert/PictureFormat.h"

// Metafiles are drawn by their libraries at the size that their headers give,
// on white.
namespace kolvara {

// Draws an enhanced metafile: libemf2svg turns it into SVG, which Qt draws.
// bytes must have passed EmfRecordsWellFormed. std::nullopt with the reason in
// *why when the library refuses the records.
std::optional<QImage> RenderEmf(QByteArray bytes, PixelSize size, std::string* why);

// Draws a placeable Windows metafile with libwmf's raster device, which keeps
// colours exact. std::nullopt with the reason in *why when libwmf refuses it.
std::optional<QImage> RenderWmf(const QByteArray& bytes, PixelSize size, std::string* why);

}  // namespace kolvara
