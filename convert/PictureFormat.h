#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Picture file formats: how a file name picks its decoder, how a file without
// an extension is recognised by its first bytes, the pixel size of the two
// metafile formats read from their headers, and the size an SVG picture is
// drawn at. No decoding happens here.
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

// A short name for messages: "BMP", "ICO", "EMF", "WMF", "JPEG", "GIF", "PNG",
// "WebP", "TIFF", "SVG", "HEIF", "AVIF", "JPEG XL".
const char* PictureFormatName(PictureFormat format);

// The size of an enhanced metafile in pixels at kMetafileDpi, from the frame
// rectangle of its header (hundredths of a millimetre). std::nullopt when the
// bytes do not start with an EMF header or the frame gives no area.
std::optional<PixelSize> EmfPixelSize(std::string_view bytes);

// True when bytes hold an unbroken chain of EMF records from the header record
// to an end-of-file record, every record at least 8 bytes long, a multiple of 4
// and inside the data. The program refuses an EMF that fails this check
// before anything draws it.
bool EmfRecordsWellFormed(std::string_view bytes);

// The size of a placeable Windows metafile in pixels at kMetafileDpi, from the
// bounding box and the units per inch of its placeable header. std::nullopt
// when there is no placeable header or it gives no area.
std::optional<PixelSize> WmfPixelSize(std::string_view bytes);

// A progressive JPEG decodes the whole picture once per scan; real encoders
// write about ten. Files with more scans are refused before decoding, so that a
// small file cannot keep the decoder busy for minutes.
inline constexpr int kMaxJpegScans = 100;

// True when every chunk length of a PNG file fits both the format's limit
// (2^31 - 1) and the bytes that follow it in the file; a decoder would
// otherwise allocate what a lying length claims. Checked up to IEND or the end
// of the data; a file cut short is left for the decoder to refuse.
bool PngChunksWithinFile(std::string_view bytes);

// The number of scans (start-of-scan markers) of a JPEG file, counting no
// further than stopAfter + 1. Walks the marker segments and skips their
// payloads and the entropy-coded data, so thumbnails in APPn segments do not
// count. A file that ends early gives what was counted so far.
int JpegScanCount(std::string_view bytes, int stopAfter);

// How many bytes of the file a metafile can need, as its header says: the
// size of an EMF (nBytes of its header record) or the placeable header plus
// the size of the Windows metafile that follows it (mtSize, in 16-bit words).
// Bytes after that belong to no record and are never read. std::nullopt when
// bytes do not start with such a header or it gives less than the header itself.
std::optional<uint64_t> MetafileDeclaredLength(std::string_view bytes, PictureFormat format);

// The width and height stored in a BMP file's header (the height's sign only
// gives the row order). std::nullopt when the header is cut short or unknown.
std::optional<PixelSize> BmpHeaderSize(std::string_view bytes);

// An SVG length as a number of pixels at kMetafileDpi: a plain number or one
// in px, in, cm, mm, Q, pt or pc (unit in any letter case, spaces around
// allowed). std::nullopt for a relative length (%, em, ex), a negative one,
// anything else and the empty text.
std::optional<double> SvgLengthInPixels(std::string_view length);

// The largest side SvgPixelSize gives, far beyond the limits but still a
// 32-bit number, as a refused size is reported back.
inline constexpr int64_t kMaxSvgSide = 2147483647;

// The size an SVG picture is drawn at, from the width and height attributes
// of its root element and the size of its view box (the drawing's own
// extent when it declares none; 0 × 0 when there is nothing to draw):
// both lengths when both are absolute; one of them and the view box's
// proportions for the other; else the view box's size in pixels. Sides are
// rounded to the nearest pixel, and may exceed every limit (they stop at
// kMaxSvgSide). std::nullopt when a side comes to less than one pixel.
std::optional<PixelSize> SvgPixelSize(std::string_view width, std::string_view height,
                                      double boxWidth, double boxHeight);

}  // namespace kolvara
