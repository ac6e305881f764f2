#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

// Decodes a JPEG straight into 32-bit 0xFFRRGGBB pixels (RGB32), through the
// same library and with the same settings as Qt's JPEG decoder, so that every
// pixel is the one Qt's decoder would give; only the intermediate rows and
// their conversion are saved. It goes a step at a time, so that the rows can
// be read while the ones below them are still being decoded.
//
// What this decoder leaves to Qt's (data that does not start like a JPEG,
// colour spaces other than grey, YCbCr and RGB, any decoding error) fails
// here, so that such files fail or succeed exactly as with Qt's decoder.
// CMYK pictures are decoded here only when asked for (to convert them through
// their colour profile): their pixels are then the bytes C, M, Y, K.
namespace kolvara {

class JpegDecoding {
  public:
    // Reads the header. Nothing for what is left to Qt's decoder.
    // cmyk: decode a CMYK (or YCCK) picture as CMYK instead of leaving it.
    static std::unique_ptr<JpegDecoding> Start(std::string_view bytes, bool cmyk = false);
    ~JpegDecoding();
    JpegDecoding(const JpegDecoding&) = delete;
    JpegDecoding& operator=(const JpegDecoding&) = delete;

    int Width() const;
    int Height() const;
    // True for CMYK pixels, and then whether they are stored inverted (255 for
    // no ink), as files with an Adobe marker hold them.
    bool IsCmyk() const;
    bool CmykInverted() const;
    // True for a grey picture (decoded with red = green = blue).
    bool IsGrey() const;
    // Decodes the rows from the top into pixels (stride in pixels, Width() at
    // least), telling rowsDone after each step how many rows are done. False
    // on a decoding error (the file is then Qt's).
    bool DecodeRows(uint32_t* pixels, ptrdiff_t stride,
                    const std::function<void(int32_t rows)>& rowsDone);

  private:
    JpegDecoding();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kolvara
