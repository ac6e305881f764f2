#include "convert/ColorProfile.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

namespace kolvara {
namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// 0xAARRGGBB words in memory.
constexpr cmsUInt32Number kWordsRgba = kLittleEndian ? TYPE_BGRA_8 : TYPE_ARGB_8;
// The grey of such a word whose three colours are equal: its lowest byte in
// memory, the other three skipped.
constexpr cmsUInt32Number kWordsGray = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) |
                                       EXTRA_SH(3) | (kLittleEndian ? 0 : SWAPFIRST_SH(1));

cmsUInt32Number InputFormat(ProfilePixels pixels) {
    switch (pixels) {
        case ProfilePixels::Rgb: return kWordsRgba;
        case ProfilePixels::Gray: return kWordsGray;
        case ProfilePixels::Cmyk: return TYPE_CMYK_8;
        case ProfilePixels::CmykInverted: return TYPE_CMYK_8_REV;
    }
    return 0;
}

// Read from the header itself: lcms2 gives the class and the colour space as
// enumerations, which cannot hold every value a damaged profile has.
bool ProfileFits(std::string_view iccProfile, ProfilePixels pixels) {
    const ProfilePixels space =
        pixels == ProfilePixels::CmykInverted ? ProfilePixels::Cmyk : pixels;
    if (ProfileColorSpace(iccProfile) != space) return false;  // a whole header, of that space
    // Input, display, output and colour space profiles; links, abstract and
    // named colour profiles describe no picture.
    const std::string_view kind = iccProfile.substr(12, 4);
    return kind == "scnr" || kind == "mntr" || kind == "prtr" || kind == "spac";
}

// True when the profile maps every colour of a coarse grid (every grey, for
// a grey profile) to itself in sRGB, within one step.
bool GivesSrgbAlready(cmsHPROFILE profile, cmsHPROFILE srgb, ProfilePixels pixels) {
    if (pixels != ProfilePixels::Rgb && pixels != ProfilePixels::Gray) return false;
    const bool gray = pixels == ProfilePixels::Gray;
    const Transform check(cmsCreateTransform(profile, gray ? TYPE_GRAY_8 : TYPE_RGB_8, srgb,
                                             TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                             cmsFLAGS_NOCACHE));
    if (!check) return false;
    std::vector<uint8_t> in;
    if (gray) {
        for (int v = 0; v < 256; ++v) in.push_back(static_cast<uint8_t>(v));
    } else {
        for (int r = 0; r < 256; r += 17)
            for (int g = 0; g < 256; g += 17)
                for (int b = 0; b < 256; b += 17)
                    in.insert(in.end(), {static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                         static_cast<uint8_t>(b)});
    }
    const size_t count = gray ? in.size() : in.size() / 3;
    std::vector<uint8_t> out(count * 3);
    cmsDoTransform(check.get(), in.data(), out.data(), static_cast<cmsUInt32Number>(count));
    for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int{out[3 * i + c]} - int{in[gray ? i : 3 * i + c]}) > 1) return false;
    return true;
}

struct CurveDeleter {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};

struct Primaries {
    cmsCIExyYTRIPLE rgb;
    cmsCIExyY white;
};

constexpr cmsCIExyY kD65{0.3127, 0.3290, 1.0};

// H.273 colour primaries.
std::optional<Primaries> PrimariesFor(int code) {
    switch (code) {
        case 1:  // BT.709, as sRGB
        case 2:  // unspecified
            return Primaries{{{0.640, 0.330, 1}, {0.300, 0.600, 1}, {0.150, 0.060, 1}}, kD65};
        case 4:  // BT.470 System M
            return Primaries{{{0.67, 0.33, 1}, {0.21, 0.71, 1}, {0.14, 0.08, 1}},
                             {0.310, 0.316, 1}};
        case 5:  // BT.470 System B, G
            return Primaries{{{0.64, 0.33, 1}, {0.29, 0.60, 1}, {0.15, 0.06, 1}}, kD65};
        case 6:  // SMPTE 170M
        case 7:  // SMPTE 240M
            return Primaries{{{0.630, 0.340, 1}, {0.310, 0.595, 1}, {0.155, 0.070, 1}}, kD65};
        case 9:  // BT.2020
            return Primaries{{{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}}, kD65};
        case 11:  // SMPTE RP 431-2 (DCI-P3)
            return Primaries{{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}},
                             {0.314, 0.351, 1}};
        case 12:  // SMPTE EG 432-1 (Display P3)
            return Primaries{{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, kD65};
        case 22:  // EBU Tech. 3213-E
            return Primaries{{{0.630, 0.340, 1}, {0.295, 0.605, 1}, {0.155, 0.077, 1}}, kD65};
        default: return std::nullopt;
    }
}

// H.273 transfer characteristics, as the parameters of lcms2's curve type 4:
// Y = (aX + b)^g for X >= d, else cX.
std::optional<std::array<double, 5>> TransferFor(int code) {
    switch (code) {
        case 1:   // BT.709
        case 6:   // BT.601
        case 14:  // BT.2020, 10 bits
        case 15:  // BT.2020, 12 bits
            return std::array<double, 5>{1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
        case 2:   // unspecified
        case 13:  // sRGB
            return std::array<double, 5>{2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        case 4: return std::array<double, 5>{2.2, 1, 0, 0, 0};
        case 5: return std::array<double, 5>{2.8, 1, 0, 0, 0};
        case 8:  // linear
            return std::array<double, 5>{1, 1, 0, 0, 0};
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<ProfilePixels> ProfileColorSpace(std::string_view iccProfile) {
    constexpr size_t kHeaderSize = 128;
    if (iccProfile.size() < kHeaderSize) return std::nullopt;
    const std::string_view space = iccProfile.substr(16, 4);
    if (space == "RGB ") return ProfilePixels::Rgb;
    if (space == "GRAY") return ProfilePixels::Gray;
    if (space == "CMYK") return ProfilePixels::Cmyk;
    return std::nullopt;
}

std::string RgbProfileForCodePoints(int primaries, int transfer) {
    if ((primaries == 1 || primaries == 2) && (transfer == 2 || transfer == 13)) return {};
    const std::optional<Primaries> p = PrimariesFor(primaries);
    const std::optional<std::array<double, 5>> t = TransferFor(transfer);
    if (!p || !t) return {};
    const std::unique_ptr<cmsToneCurve, CurveDeleter> curve(
        cmsBuildParametricToneCurve(nullptr, 4, t->data()));
    if (!curve) return {};
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    const Profile profile(cmsCreateRGBProfile(&p->white, &p->rgb, curves));
    cmsUInt32Number size = 0;
    if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size)) return {};
    std::string bytes(size, '\0');
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
    bytes.resize(size);
    return bytes;
}

std::unique_ptr<SrgbConversion> SrgbConversion::ToSrgb(std::string_view iccProfile,
                                                       ProfilePixels pixels) {
    if (iccProfile.empty()) return nullptr;
    const Profile profile(
        cmsOpenProfileFromMem(iccProfile.data(), static_cast<cmsUInt32Number>(iccProfile.size())));
    if (!profile || !ProfileFits(iccProfile, pixels)) return nullptr;
    const Profile srgb(cmsCreate_sRGBProfile());
    if (!srgb || GivesSrgbAlready(profile.get(), srgb.get(), pixels)) return nullptr;
    // Without the cache of the last colour the transform may be used by
    // several threads at once (and it is no slower on photos).
    const cmsUInt32Number flags =
        cmsFLAGS_NOCACHE | (pixels == ProfilePixels::Rgb ? cmsFLAGS_COPY_ALPHA : 0);
    void* transform = cmsCreateTransform(profile.get(), InputFormat(pixels), srgb.get(), kWordsRgba,
                                         INTENT_RELATIVE_COLORIMETRIC, flags);
    if (!transform) return nullptr;
    return std::unique_ptr<SrgbConversion>(new SrgbConversion(transform, pixels));
}

SrgbConversion::SrgbConversion(void* transform, ProfilePixels pixels)
    : transform_(transform), pixels_(pixels) {}

SrgbConversion::~SrgbConversion() { cmsDeleteTransform(transform_); }

void SrgbConversion::Convert(uint32_t* pixels, size_t count) const {
    constexpr size_t kPiece = 4096;
    std::array<uint32_t, kPiece> alpha;
    while (count > 0) {
        const size_t n = std::min(count, kPiece);
        // Every format is four bytes a pixel, so the pixels convert in place;
        // alpha is copied by the transform for RGB only.
        if (pixels_ == ProfilePixels::Gray)
            for (size_t i = 0; i < n; ++i) alpha[i] = pixels[i] & 0xFF000000u;
        cmsDoTransform(transform_, pixels, pixels, static_cast<cmsUInt32Number>(n));
        if (pixels_ == ProfilePixels::Gray) {
            for (size_t i = 0; i < n; ++i) pixels[i] = (pixels[i] & 0x00FFFFFFu) | alpha[i];
        } else if (pixels_ != ProfilePixels::Rgb) {
            for (size_t i = 0; i < n; ++i) pixels[i] |= 0xFF000000u;
        }
        pixels += n;
        count -= n;
    }
}

void SrgbConversion::ConvertRows(uint32_t* first, ptrdiff_t stride, int32_t width,
                                 int32_t height) const {
    if (width <= 0 || height <= 0) return;
    const auto convert = [&](int32_t from, int32_t to) {
        for (int32_t y = from; y < to; ++y) Convert(first + y * stride, static_cast<size_t>(width));
    };
    // A 12-megapixel photo takes about 150 ms on one core.
    constexpr int64_t kPixelsPerThread = int64_t{1} << 21;
    const int64_t wanted = int64_t{width} * height / kPixelsPerThread;
    const auto threads = static_cast<int32_t>(
        std::clamp<int64_t>(std::min<int64_t>(wanted, std::thread::hardware_concurrency()), 1, 4));
    std::vector<std::thread> helpers;
    int32_t done = 0;
    for (int32_t t = 1; t < threads; ++t) {
        const int32_t from = height * (t - 1) / threads, to = height * t / threads;
        try {
            helpers.emplace_back(convert, from, to);
            done = to;
        } catch (const std::system_error&) {
            break;  // the rest on this thread
        }
    }
    convert(done, height);
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace kolvara
