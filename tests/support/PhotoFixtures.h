#pragma once

// Small photo fixtures made in the tests: ICC profiles (made with lcms2),
// EXIF blocks and the containers that carry them (JPEG segments, PNG chunks,
// WebP chunks, TIFF tags), so that each case shows exactly what it tests.

#include <lcms2.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kolvara::test {

// ---- ICC profiles ------------------------------------------------------

inline std::string SaveProfile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    if (!profile || !cmsSaveProfileToMem(profile, nullptr, &size))
        throw std::runtime_error("profile not made");
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

inline std::string SrgbProfile() { return SaveProfile(cmsCreate_sRGBProfile()); }

// Adobe RGB (1998): its primaries, D65 and a pure gamma of 563/256.
inline std::string AdobeRgbProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    std::string bytes = SaveProfile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(gamma);
    return bytes;
}

// A grey profile with the given gamma (1.0: linear light).
inline std::string GreyProfile(double gamma) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    std::string bytes = SaveProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return bytes;
}

// A grey profile with the sRGB tone curve: grey that is sRGB already.
inline std::string SrgbGreyProfile() {
    const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    std::string bytes = SaveProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return bytes;
}

// A CMYK output profile whose inks mix as simple filters over sRGB:
// red = (1 - C)(1 - K), green = (1 - M)(1 - K), blue = (1 - Y)(1 - K).
inline std::string NaiveCmykProfile() {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    struct Cargo {
        cmsHTRANSFORM toLab;
    } cargo{toLab};
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* data) -> cmsInt32Number {
            const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0,
                         k = in[3] / 65535.0;
            const double rgb[3] = {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
            cmsCIELab lab{};
            cmsDoTransform(static_cast<Cargo*>(data)->toLab, rgb, &lab, 1);
            cmsFloat2LabEncoded(out, &lab);
            return 1;
        },
        &cargo, 0);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(pipeline, cmsAT_END, clut);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(pipeline);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return SaveProfile(profile);
}

// ---- Byte builders ---------------------------------------------------

inline void PutBig(std::string& b, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void PutLittle(std::string& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A TIFF structure whose first directory holds the given SHORT tags (tag,
// value), in either byte order, as EXIF data is laid out.
inline std::string TiffWithShorts(bool littleEndian,
                                  const std::vector<std::pair<uint16_t, uint16_t>>& tags) {
    const auto put = [&](std::string& b, uint64_t v, int n) {
        littleEndian ? PutLittle(b, v, n) : PutBig(b, v, n);
    };
    std::string b = littleEndian ? std::string("II*\0", 4) : std::string("MM\0*", 4);
    put(b, 8, 4);
    put(b, tags.size(), 2);
    for (const auto& [tag, value] : tags) {
        put(b, tag, 2);
        put(b, 3, 2);  // SHORT
        put(b, 1, 4);
        put(b, value, 2);
        put(b, 0, 2);
    }
    put(b, 0, 4);  // no next directory
    return b;
}

// EXIF data as a JPEG's APP1 segment holds it: the mark, then the TIFF structure.
inline std::string ExifWithOrientation(int orientation, bool littleEndian = false) {
    return std::string("Exif\0\0", 6) +
           TiffWithShorts(littleEndian,
                          {{0x0100, 16}, {0x0112, static_cast<uint16_t>(orientation)}});
}

// A JPEG file with segments inserted right after its start-of-image marker.
inline std::string JpegSegment(uint8_t marker, std::string_view payload) {
    std::string b("\xFF", 1);
    b += static_cast<char>(marker);
    PutBig(b, payload.size() + 2, 2);
    b += payload;
    return b;
}
inline std::string InsertIntoJpeg(std::string_view jpeg, std::string_view segments) {
    return std::string(jpeg.substr(0, 2)) + std::string(segments) + std::string(jpeg.substr(2));
}

// APP2 segments carrying an ICC profile in pieces of at most pieceSize bytes,
// numbered from 1.
inline std::vector<std::string> IccSegments(std::string_view profile, size_t pieceSize = 65519) {
    std::vector<std::string> segments;
    const size_t count = (profile.size() + pieceSize - 1) / pieceSize;
    for (size_t i = 0; i < count; ++i) {
        std::string payload("ICC_PROFILE\0", 12);
        payload += static_cast<char>(i + 1);
        payload += static_cast<char>(count);
        payload += profile.substr(i * pieceSize, pieceSize);
        segments.push_back(JpegSegment(0xE2, payload));
    }
    return segments;
}

inline uint32_t Crc32Of(std::string_view bytes) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

inline std::string PngChunkOf(std::string_view type, std::string_view data) {
    std::string b;
    PutBig(b, data.size(), 4);
    std::string typed(type);
    typed += data;
    b += typed;
    PutBig(b, Crc32Of(typed), 4);
    return b;
}

// A PNG file with chunks inserted right after its header chunk.
inline std::string InsertIntoPng(std::string_view png, std::string_view chunks) {
    constexpr size_t kAfterHeader = 8 + 25;  // signature, IHDR
    return std::string(png.substr(0, kAfterHeader)) + std::string(chunks) +
           std::string(png.substr(kAfterHeader));
}

inline std::string IccpChunk(std::string_view profile) {
    uLongf length = compressBound(static_cast<uLong>(profile.size()));
    std::string deflated(length, '\0');
    compress(reinterpret_cast<Bytef*>(deflated.data()), &length,
             reinterpret_cast<const Bytef*>(profile.data()), static_cast<uLong>(profile.size()));
    deflated.resize(length);
    return PngChunkOf("iCCP", std::string("profile\0\0", 9) + deflated);
}

// A WebP file in the extended format: the VP8X chunk announcing the EXIF and
// ICC chunks that are given, around the image chunk of a simple WebP file.
inline std::string ExtendedWebp(std::string_view simpleWebp, int width, int height,
                                std::string_view exif, std::string_view icc) {
    const auto chunk = [](std::string_view type, std::string_view data) {
        std::string b(type);
        PutLittle(b, data.size(), 4);
        b += data;
        if (data.size() % 2) b += '\0';
        return b;
    };
    std::string vp8x;
    vp8x += static_cast<char>((icc.empty() ? 0 : 0x20) | (exif.empty() ? 0 : 0x08));
    vp8x += std::string(3, '\0');
    PutLittle(vp8x, width - 1, 3);
    PutLittle(vp8x, height - 1, 3);
    std::string body = "WEBP" + chunk("VP8X", vp8x);
    if (!icc.empty()) body += chunk("ICCP", icc);
    body += std::string(simpleWebp.substr(12));  // the image chunk
    if (!exif.empty()) body += chunk("EXIF", exif);
    std::string file = "RIFF";
    PutLittle(file, body.size(), 4);
    return file + body;
}

}  // namespace kolvara::test
