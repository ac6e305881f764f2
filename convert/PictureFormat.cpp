/*
 * Answers questions about picture files before anything is decoded: which format a name or the
 * leading bytes stand for, whether a size is acceptable, and what a format is called. One
 * extension table serves both the lookup and the list handed out, so the two cannot drift apart.
 * Recognition by content asks the per-format checks in turn and takes the first that agrees. The
 * functions keep no state, so they may be called in any order.
 */
#include "convert/PictureFormat.h"

#include "convert/formats/Bmp.h"
#include "convert/formats/Emf.h"
#include "convert/formats/Jpeg.h"
#include "convert/formats/Photo.h"
#include "convert/formats/Png.h"
#include "convert/formats/Signatures.h"
#include "convert/formats/Svg.h"
#include "convert/formats/Wmf.h"

namespace kolvara {
namespace {

// Which decoder each extension names (lower case). Open dialogs offer
// exactly these, so a name the dialog shows is one that loads.
constexpr ExtensionFormat kExtensionFormats[] = {
    {"bmp", PictureFormat::Bmp},
    {"ico", PictureFormat::Ico},
    {"emf", PictureFormat::Emf},
    {"wmf", PictureFormat::Wmf},
    {"jpg", PictureFormat::Jpeg},
    {"jpeg", PictureFormat::Jpeg},
    {"gif", PictureFormat::Gif},
    {"png", PictureFormat::Png},
    // Read besides the classic table, by Qt's own plugins.
    {"webp", PictureFormat::Webp},
    {"tif", PictureFormat::Tiff},
    {"tiff", PictureFormat::Tiff},
    // Drawn by the sandboxed helper, like the metafiles.
    {"svg", PictureFormat::Svg},
    {"svgz", PictureFormat::Svg},
    // Photos of today's phones and the web, decoded by the sandboxed helper.
    {"heic", PictureFormat::Heif},
    {"heif", PictureFormat::Heif},
    {"hif", PictureFormat::Heif},
    {"avif", PictureFormat::Avif},
    {"jxl", PictureFormat::Jxl},
};

}  // namespace

bool PictureSizeAllowed(PixelSize size) {
    // The sides are tested before the product, so the multiplication sees at most 32767 × 32767
    // and cannot overflow. The area limit still matters within the side limits: 32767 × 2048
    // passes, 32767 × 2049 does not.
    return size.width >= 1 && size.height >= 1 && size.width <= kMaxPictureSide &&
           size.height <= kMaxPictureSide && size.width * size.height <= kMaxPicturePixels;
}

std::optional<PictureFormat> FormatForExtension(std::string_view extension) {
    // Folds a copy by hand, whatever the locale: "JPG" becomes "jpg" and finds Jpeg. A leading dot
    // is not stripped, so ".jpg" finds nothing.
    std::string lower(extension);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const ExtensionFormat& entry : kExtensionFormats)
        if (entry.extension == lower) return entry.format;
    return std::nullopt;
}

// The span points at the constant table, which lives as long as the program, so callers may keep
// it.
std::span<const ExtensionFormat> ReadableExtensions() { return kExtensionFormats; }

std::optional<PictureFormat> SniffPictureFormat(std::string_view head) {
    if (IsPngSignature(head)) return PictureFormat::Png;
    if (IsJpegSignature(head)) return PictureFormat::Jpeg;
    if (IsGifSignature(head)) return PictureFormat::Gif;
    if (IsWmfPlaceable(head)) return PictureFormat::Wmf;
    if (IsEmfHeader(head)) return PictureFormat::Emf;
    if (IsIcoSignature(head)) return PictureFormat::Ico;
    if (IsBmpSignature(head)) return PictureFormat::Bmp;
    if (IsWebpSignature(head)) return PictureFormat::Webp;
    if (IsTiffSignature(head)) return PictureFormat::Tiff;
    if (IsSvgContent(head)) return PictureFormat::Svg;
    // This check tells two formats apart, so its own answer is passed on, Heif or Avif; an empty
    // one lets the search go on.
    if (const auto isoMedia = IsoMediaPictureFormat(head)) return isoMedia;
    if (IsJxlSignature(head)) return PictureFormat::Jxl;
    return std::nullopt;
}

bool IsRasterFormat(PictureFormat format) {
    // Every enumerator is listed and there is no default, so a compiler that warns about unhandled
    // enumerators can point here when a format is added.
    switch (format) {
        case PictureFormat::Bmp:
        case PictureFormat::Ico:
        case PictureFormat::Jpeg:
        case PictureFormat::Gif:
        case PictureFormat::Png:
        case PictureFormat::Webp:
        case PictureFormat::Tiff: return true;
        case PictureFormat::Emf:
        case PictureFormat::Wmf:
        case PictureFormat::Svg:
        case PictureFormat::Heif:
        case PictureFormat::Avif:
        case PictureFormat::Jxl: break;
    }
    return false;
}

const char* PictureFormatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::Bmp: return "BMP";
        case PictureFormat::Ico: return "ICO";
        case PictureFormat::Emf: return "EMF";
        case PictureFormat::Wmf: return "WMF";
        case PictureFormat::Jpeg: return "JPEG";
        case PictureFormat::Gif: return "GIF";
        case PictureFormat::Png: return "PNG";
        case PictureFormat::Webp: return "WebP";
        case PictureFormat::Tiff: return "TIFF";
        case PictureFormat::Svg: return "SVG";
        case PictureFormat::Heif: return "HEIF";
        case PictureFormat::Avif: return "AVIF";
        case PictureFormat::Jxl: return "JPEG XL";
    }
    // Reached only by a value outside the enumeration; callers get a printable string, never null.
    return "?";
}

std::optional<uint64_t> MetafileDeclaredLength(std::string_view bytes, PictureFormat format) {
    // The format is the caller's claim. EmfDeclaredLength still checks the header itself, so other
    // bytes passed as Emf give std::nullopt.
    if (format == PictureFormat::Emf) return EmfDeclaredLength(bytes);
    if (format == PictureFormat::Wmf) return WmfDeclaredLength(bytes);
    return std::nullopt;
}

}  // namespace kolvara
