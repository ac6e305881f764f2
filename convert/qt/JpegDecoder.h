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
// JPEG, other colour spaces such as grey, any decoding error) fails here, so
// that such files fail or succeed exactly as with Qt's decoder. CMYK pictures
// are decoded here only when asked for (to convert them through their colour
// profile): their pixels are then the bytes C, M, Y, K.
class JpegDecoding {
  public:
    // Reads the header and sets aside the pixel memory. Nothing for what is
    // left to Qt's decoder. checkSize gets the picture's width and height
    // before any pixel memory is allocated and may throw to refuse it.
    // cmyk: decode a CMYK (or YCCK) picture as CMYK instead of leaving it.
    static std::unique_ptr<JpegDecoding> Start(
        std::string_view bytes, const std::function<void(int width, int height)>& checkSize,
        bool cmyk = false);
    ~JpegDecoding();
    JpegDecoding(const JpegDecoding&) = delete;
    JpegDecoding& operator=(const JpegDecoding&) = delete;

    int Width() const;
    int Height() const;
    // True for CMYK pixels, and then whether they are stored inverted (255 for
    // no ink), as files with an Adobe marker hold them.
    bool IsCmyk() const;
    bool CmykInverted() const;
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
