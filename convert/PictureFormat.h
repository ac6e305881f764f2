#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Picture file formats: how a file name picks its decoder and how a file
// without an extension is recognised by its first bytes. Each format's own
// signature, header checks and size are in convert/formats/. No decoding
// happens here.
namespace kolvara {

enum class PictureFormat { Bmp, Ico, Emf, Wmf, Jpeg, Gif, Png, Webp, Tiff, Svg, Heif, Avif, Jxl };

// Pictures larger than this are refused before any pixel memory is allocated.
inline constexpr int64_t kMaxPictureSide = 32767;
inline constexpr int64_t kMaxPicturePixels = 67108864;  // 8192 × 8192

// Metafiles are drawn at their own size, taken at this resolution.
inline constexpr int64_t kMetafileDpi = 96;

// Enough leading bytes for SniffPictureFormat to decide; it never looks
// further. An SVG file's root element has to start within them.
inline constexpr size_t kSniffLength = 1024;

struct PixelSize {
    int64_t width = 0;
    int64_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// True when both sides are at least 1 and within the limits above.
bool PictureSizeAllowed(PixelSize size);

// The decoder for an extension (without its dot), compared without regard to
// ASCII case; std::nullopt for anything outside the table, the empty one too.
std::optional<PictureFormat> FormatForExtension(std::string_view extension);

struct ExtensionFormat {
    std::string_view extension;  // lower case, without the dot
    PictureFormat format;
};
// Every extension FormatForExtension knows, in the order of the table.
std::span<const ExtensionFormat> ReadableExtensions();

// Recognises a format by a file's first bytes (at least kSniffLength of them
// when the file is that long). Metafiles count only with the header that
// gives their size: EMF by its header record, WMF by the placeable header.
// SVG by an <svg root element after an optional byte order mark, XML
// declaration, comments and document type (UTF-8 or ASCII text), or by the
// gzip signature of a compressed SVG file. HEIF and AVIF by the brands of
// their ISO base media file type box (AVIF when an AVIF brand is among them),
// JPEG XL by the signature of its code stream or of its container.
std::optional<PictureFormat> SniffPictureFormat(std::string_view head);

// True for the formats of plain pixels (BMP, ICO, JPEG, GIF, PNG, WebP, TIFF).
bool IsRasterFormat(PictureFormat format);

// A short name for messages: "BMP", "ICO", "EMF", "WMF", "JPEG", "GIF", "PNG",
// "WebP", "TIFF", "SVG", "HEIF", "AVIF", "JPEG XL".
const char* PictureFormatName(PictureFormat format);

// How many bytes of the file a metafile can need, as its header says: the
// size of an EMF (nBytes of its header record) or the placeable header plus
// the size of the Windows metafile that follows it (mtSize, in 16-bit words).
// Bytes after that belong to no record and are never read. std::nullopt when
// bytes do not start with such a header or it gives less than the header itself.
std::optional<uint64_t> MetafileDeclaredLength(std::string_view bytes, PictureFormat format);

}  // namespace kolvara
