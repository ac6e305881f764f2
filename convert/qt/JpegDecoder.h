#pragma once

#include <QImage>
#include <functional>
#include <memory>
#include <string_view>

#include "convert/Raster.h"

namespace kolvara {

// Decodes a JPEG with three colour components (YCbCr or RGB) straight into
// RGB32 pixels, through the same library and with the same settings as Qt's
// JPEG decoder, so that every pixel is the one Qt's decoder would give; only
// the intermediate RGB888 rows and their conversion are saved, and the pixel
// memory comes from AllocateLarge. It goes a step at a time, so that the rows
// can be read while the ones below them are still being decoded (on another
// thread).
//
// Everything this decoder leaves to Qt's (data that does not start like a
// JPEG, other colour spaces such as grey or CMYK, any decoding error) fails
// here, so that such files fail or succeed exactly as with Qt's decoder.
class JpegDecoding {
  public:
    // Reads the header and sets aside the pixel memory. Nothing for what is
    // left to Qt's decoder. checkSize gets the picture's width and height
    // before any pixel memory is allocated and may throw to refuse it.
    static std::unique_ptr<JpegDecoding> Start(
        std::string_view bytes, const std::function<void(int width, int height)>& checkSize);
    ~JpegDecoding();
    JpegDecoding(const JpegDecoding&) = delete;
    JpegDecoding& operator=(const JpegDecoding&) = delete;

    int Width() const;
    int Height() const;
    // The pixels; a row holds its final value once DecodeRows has reported it.
    RasterView Pixels() const;
    // Decodes the rows from the top, telling rowsDone after each step how many
    // rows are done. False on a decoding error (the file is then Qt's).
    bool DecodeRows(const std::function<void(int32_t rows)>& rowsDone);
    // The decoded picture, which owns the pixels from then on.
    QImage TakeImage();

  private:
    JpegDecoding();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kolvara
