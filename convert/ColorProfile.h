#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Converting a picture's colours from its embedded ICC profile to sRGB, as
// browsers and image viewers show them: relative colorimetric intent, no
// black point compensation. Pictures without a profile are taken as sRGB.
namespace kolvara {

// What the 32-bit pixels handed to a conversion hold. Rgb: 0xAARRGGBB
// words (alpha is kept); Gray: the same with red = green = blue; Cmyk: the
// bytes C, M, Y, K in memory order, 0 for no ink; CmykInverted: the same with
// 255 for no ink, as Adobe applications write CMYK JPEG files.
enum class ProfilePixels { Rgb, Gray, Cmyk, CmykInverted };

// The pixels a profile describes, from its header: Rgb, Gray or Cmyk;
// std::nullopt for other colour spaces and for what is no profile header.
std::optional<ProfilePixels> ProfileColorSpace(std::string_view iccProfile);

// An RGB profile for colour primaries and transfer characteristics given as
// ITU-T H.273 code points, as HEIF and AVIF pictures declare them instead of
// embedding a profile. Empty for those that give sRGB and for those it does
// not know (high dynamic range transfers among them), which are taken as sRGB.
std::string RgbProfileForCodePoints(int primaries, int transfer);

class SrgbConversion {
  public:
    // A conversion from the profile to sRGB. nullptr when there is nothing to
    // convert: the profile cannot be read, is no input, display, output or
    // colour space profile, is for another colour space than the pixels, or
    // gives sRGB already (every colour within one step of itself), so that
    // such pictures keep their exact bytes.
    static std::unique_ptr<SrgbConversion> ToSrgb(std::string_view iccProfile,
                                                  ProfilePixels pixels);
    ~SrgbConversion();
    SrgbConversion(const SrgbConversion&) = delete;
    SrgbConversion& operator=(const SrgbConversion&) = delete;

    // Converts count pixels in place into 0xAARRGGBB sRGB words; CMYK pixels
    // come out opaque. Safe to call from several threads at once.
    void Convert(uint32_t* pixels, size_t count) const;
    // The same for the rows of a picture (stride in pixels), on up to four
    // threads for a large one.
    void ConvertRows(uint32_t* first, ptrdiff_t stride, int32_t width, int32_t height) const;

  private:
    SrgbConversion(void* transform, ProfilePixels pixels);
    void* transform_;
    ProfilePixels pixels_;
};

}  // namespace kolvara
