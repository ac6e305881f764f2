#include "convert/PictureFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kolvara {
namespace {

uint32_t ReadU32(std::string_view b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
int32_t ReadI32(std::string_view b, size_t at) { return static_cast<int32_t>(ReadU32(b, at)); }
uint16_t ReadU16(std::string_view b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                                 static_cast<unsigned char>(b[at + 1]) << 8);
}
int16_t ReadI16(std::string_view b, size_t at) { return static_cast<int16_t>(ReadU16(b, at)); }

bool StartsWith(std::string_view b, std::string_view prefix) {
    return b.substr(0, prefix.size()) == prefix;
}

// value × 96 / unitsPerInch, rounded half up (value and units are positive).
int64_t ToPixels(int64_t value, int64_t unitsPerInch) {
    return (value * kMetafileDpi + unitsPerInch / 2) / unitsPerInch;
}

std::optional<PixelSize> NonEmpty(PixelSize size) {
    if (size.width <= 0 || size.height <= 0) return std::nullopt;
    return size;
}

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view kIcoSignature("\0\0\1\0", 4);
constexpr std::string_view kJpegSignature("\xff\xd8\xff", 3);
constexpr std::string_view kWmfPlaceableKey("\xd7\xcd\xc6\x9a", 4);
constexpr std::string_view kEmfSignature(" EMF", 4);
constexpr size_t kEmfSignatureOffset = 40;
constexpr size_t kWmfPlaceableHeaderSize = 22;
constexpr uint32_t kEmrHeader = 1;

constexpr std::string_view kGzipSignature("\x1f\x8b\x08", 3);

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiLower(x) == AsciiLower(y);
           });
}

// Drops b up to and including the first `end` at or after `from`; false when
// there is none.
bool SkipPast(std::string_view& b, size_t from, std::string_view end) {
    const size_t at = b.find(end, from);
    if (at == std::string_view::npos) return false;
    b.remove_prefix(at + end.size());
    return true;
}

// An <svg root element after what may come before it in an XML document.
bool LooksLikeSvg(std::string_view b) {
    if (StartsWith(b, "\xEF\xBB\xBF")) b.remove_prefix(3);
    for (;;) {
        while (!b.empty() && IsXmlSpace(b.front())) b.remove_prefix(1);
        if (StartsWith(b, "<?")) {
            if (!SkipPast(b, 2, "?>")) return false;
        } else if (StartsWith(b, "<!--")) {
            if (!SkipPast(b, 4, "-->")) return false;
        } else if (StartsWith(b, "<!DOCTYPE")) {
            // The internal subset, between brackets, may hold '>' of its own.
            const size_t close = b.find('>');
            const size_t open = b.find('[');
            if (open != std::string_view::npos && open < close) {
                if (!SkipPast(b, open, "]")) return false;
                if (!SkipPast(b, 0, ">")) return false;
            } else if (!SkipPast(b, 0, ">")) {
                return false;
            }
        } else {
            break;
        }
    }
    return b.size() > 4 && StartsWith(b, "<svg") &&
           (IsXmlSpace(b[4]) || b[4] == '>' || b[4] == '/');
}

bool IsEmfHeader(std::string_view b) {
    return b.size() >= kEmfSignatureOffset + kEmfSignature.size() && ReadU32(b, 0) == kEmrHeader &&
           b.substr(kEmfSignatureOffset, kEmfSignature.size()) == kEmfSignature;
}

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

// The brands of an ISO base media file (the major brand and the compatible
// ones of its leading file type box) that make it a HEIF or an AVIF picture.
std::optional<PictureFormat> IsoMediaPictureFormat(std::string_view b) {
    if (b.size() < 16 || b.substr(4, 4) != "ftyp") return std::nullopt;
    const uint32_t boxSize = static_cast<uint32_t>(static_cast<unsigned char>(b[0])) << 24 |
                             static_cast<uint32_t>(static_cast<unsigned char>(b[1])) << 16 |
                             static_cast<uint32_t>(static_cast<unsigned char>(b[2])) << 8 |
                             static_cast<uint32_t>(static_cast<unsigned char>(b[3]));
    if (boxSize < 16) return std::nullopt;
    // Brands after the sniffed bytes do not count, so that a file is taken
    // the same however much of it is looked at.
    const std::string_view box = b.substr(0, std::min<size_t>(boxSize, kSniffLength));
    bool heif = false;
    for (size_t at = 8; at + 4 <= box.size(); at += at == 8 ? 8 : 4) {  // skips the minor version
        const std::string_view brand = box.substr(at, 4);
        if (brand == "avif" || brand == "avis") return PictureFormat::Avif;
        for (const std::string_view h : {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm",
                                         "hevs", "mif1", "msf1", "mif2"})
            heif = heif || brand == h;
    }
    if (heif) return PictureFormat::Heif;
    return std::nullopt;
}

}  // namespace

bool PictureSizeAllowed(PixelSize size) {
    return size.width >= 1 && size.height >= 1 && size.width <= kMaxPictureSide &&
           size.height <= kMaxPictureSide && size.width * size.height <= kMaxPicturePixels;
}

std::optional<PictureFormat> FormatForExtension(std::string_view extension) {
    std::string lower(extension);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const ExtensionFormat& entry : kExtensionFormats)
        if (entry.extension == lower) return entry.format;
    return std::nullopt;
}

std::span<const ExtensionFormat> ReadableExtensions() { return kExtensionFormats; }

std::optional<PictureFormat> SniffPictureFormat(std::string_view head) {
    if (StartsWith(head, kPngSignature)) return PictureFormat::Png;
    if (StartsWith(head, kJpegSignature)) return PictureFormat::Jpeg;
    if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a")) return PictureFormat::Gif;
    if (StartsWith(head, kWmfPlaceableKey)) return PictureFormat::Wmf;
    if (IsEmfHeader(head)) return PictureFormat::Emf;
    if (StartsWith(head, kIcoSignature)) return PictureFormat::Ico;
    if (StartsWith(head, "BM")) return PictureFormat::Bmp;
    if (head.size() >= 12 && StartsWith(head, "RIFF") && head.substr(8, 4) == "WEBP")
        return PictureFormat::Webp;
    if (StartsWith(head, std::string_view("II*\0", 4)) ||
        StartsWith(head, std::string_view("MM\0*", 4)))
        return PictureFormat::Tiff;
    if (StartsWith(head, kGzipSignature) || LooksLikeSvg(head.substr(0, kSniffLength)))
        return PictureFormat::Svg;
    if (const auto isoMedia = IsoMediaPictureFormat(head)) return isoMedia;
    if (StartsWith(head, "\xff\x0a") ||
        StartsWith(head, std::string_view("\0\0\0\x0cJXL \r\n\x87\n", 12)))
        return PictureFormat::Jxl;
    return std::nullopt;
}

const char* PictureFormatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::Bmp:
            return "BMP";
        case PictureFormat::Ico:
            return "ICO";
        case PictureFormat::Emf:
            return "EMF";
        case PictureFormat::Wmf:
            return "WMF";
        case PictureFormat::Jpeg:
            return "JPEG";
        case PictureFormat::Gif:
            return "GIF";
        case PictureFormat::Png:
            return "PNG";
        case PictureFormat::Webp:
            return "WebP";
        case PictureFormat::Tiff:
            return "TIFF";
        case PictureFormat::Svg:
            return "SVG";
        case PictureFormat::Heif:
            return "HEIF";
        case PictureFormat::Avif:
            return "AVIF";
        case PictureFormat::Jxl:
            return "JPEG XL";
    }
    return "?";
}

std::optional<PixelSize> EmfPixelSize(std::string_view bytes) {
    if (!IsEmfHeader(bytes)) return std::nullopt;
    // rclFrame: left, top, right, bottom in 0.01 mm, 2540 to the inch.
    const int64_t left = ReadI32(bytes, 24);
    const int64_t top = ReadI32(bytes, 28);
    const int64_t right = ReadI32(bytes, 32);
    const int64_t bottom = ReadI32(bytes, 36);
    return NonEmpty(
        {ToPixels(std::llabs(right - left), 2540), ToPixels(std::llabs(bottom - top), 2540)});
}

bool EmfRecordsWellFormed(std::string_view bytes) {
    constexpr uint32_t kEmrEof = 14;
    constexpr uint32_t kMinHeaderSize = 88;
    if (!IsEmfHeader(bytes) || bytes.size() < 8 || ReadU32(bytes, 4) < kMinHeaderSize) return false;
    size_t offset = 0;
    while (bytes.size() - offset >= 8) {
        const uint32_t type = ReadU32(bytes, offset);
        const uint32_t size = ReadU32(bytes, offset + 4);
        if (size < 8 || size % 4 != 0 || size > bytes.size() - offset) return false;
        if (type == kEmrEof) return true;
        if (offset != 0 && type == kEmrHeader) return false;
        offset += size;
    }
    return false;
}

std::optional<PixelSize> WmfPixelSize(std::string_view bytes) {
    if (bytes.size() < kWmfPlaceableHeaderSize || !StartsWith(bytes, kWmfPlaceableKey))
        return std::nullopt;
    const int64_t left = ReadI16(bytes, 6);
    const int64_t top = ReadI16(bytes, 8);
    const int64_t right = ReadI16(bytes, 10);
    const int64_t bottom = ReadI16(bytes, 12);
    const int64_t inch = ReadU16(bytes, 14);
    if (inch == 0) return std::nullopt;
    return NonEmpty(
        {ToPixels(std::llabs(right - left), inch), ToPixels(std::llabs(bottom - top), inch)});
}

std::optional<uint64_t> MetafileDeclaredLength(std::string_view bytes, PictureFormat format) {
    constexpr size_t kEmfHeaderMinimum = 88;
    constexpr size_t kWmfHeaderSize = 18;  // the header after the placeable one
    if (format == PictureFormat::Emf) {
        if (bytes.size() < kEmfHeaderMinimum || !IsEmfHeader(bytes)) return std::nullopt;
        const uint64_t length = ReadU32(bytes, 48);  // nBytes
        if (length < kEmfHeaderMinimum) return std::nullopt;
        return length;
    }
    if (format == PictureFormat::Wmf) {
        if (bytes.size() < kWmfPlaceableHeaderSize + kWmfHeaderSize ||
            !StartsWith(bytes, kWmfPlaceableKey))
            return std::nullopt;
        const uint64_t words = ReadU32(bytes, kWmfPlaceableHeaderSize + 6);  // mtSize
        if (2 * words < kWmfHeaderSize) return std::nullopt;
        return kWmfPlaceableHeaderSize + 2 * words;
    }
    return std::nullopt;
}

std::optional<PixelSize> BmpHeaderSize(std::string_view bytes) {
    constexpr size_t kFileHeader = 14;
    if (bytes.size() < kFileHeader + 4 || !StartsWith(bytes, "BM")) return std::nullopt;
    const uint32_t infoSize = ReadU32(bytes, kFileHeader);
    if (infoSize == 12) {  // OS/2 1.x core header: 16-bit sides
        if (bytes.size() < kFileHeader + 12) return std::nullopt;
        return PixelSize{ReadU16(bytes, kFileHeader + 4), ReadU16(bytes, kFileHeader + 6)};
    }
    if (infoSize < 16 || bytes.size() < kFileHeader + 12) return std::nullopt;
    const int64_t width = ReadI32(bytes, kFileHeader + 4);
    const int64_t height = ReadI32(bytes, kFileHeader + 8);
    if (width < 0) return std::nullopt;
    return PixelSize{width, std::llabs(height)};
}

bool PngChunksWithinFile(std::string_view bytes) {
    if (!StartsWith(bytes, kPngSignature)) return true;
    constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
    size_t at = kPngSignature.size();
    while (bytes.size() - at >= 8) {
        const auto b = [&](size_t i) {
            return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i]));
        };
        const uint32_t length = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
        const std::string_view type = bytes.substr(at + 4, 4);
        if (length > kMaxChunkLength) return false;
        // The length, the type, the data and the CRC.
        const size_t rest = bytes.size() - at - 8;
        if (length > rest) return false;
        if (type == "IEND") return true;
        at += 8 + size_t{length};
        at += std::min<size_t>(4, bytes.size() - at);
    }
    return true;
}

int JpegScanCount(std::string_view bytes, int stopAfter) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() < 2 || byte(0) != 0xFF || byte(1) != 0xD8) return 0;
    int scans = 0;
    size_t at = 2;
    while (at < bytes.size() && scans <= stopAfter) {
        if (byte(at) != 0xFF) {
            ++at;  // garbage between segments: decoders skip it too
            continue;
        }
        while (at < bytes.size() && byte(at) == 0xFF) ++at;  // fill bytes
        if (at >= bytes.size()) break;
        const unsigned char marker = byte(at++);
        if (marker == 0xD9) break;                                           // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (bytes.size() - at < 2) break;
        const size_t length = size_t{byte(at)} << 8 | byte(at + 1);
        if (length < 2) break;
        at += std::min(length, bytes.size() - at);
        if (marker != 0xDA) continue;
        ++scans;
        // Entropy-coded data up to the next marker: 0xFF is followed by a
        // stuffed zero or a restart marker inside it.
        while (at + 1 < bytes.size()) {
            const void* ff = std::memchr(bytes.data() + at, 0xFF, bytes.size() - at - 1);
            if (!ff) {
                at = bytes.size();
                break;
            }
            at = static_cast<size_t>(static_cast<const char*>(ff) - bytes.data());
            const unsigned char next = byte(at + 1);
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                at += next == 0xFF ? 1 : 2;
                continue;
            }
            break;
        }
    }
    return scans;
}

std::optional<double> SvgLengthInPixels(std::string_view length) {
    while (!length.empty() && IsXmlSpace(length.front())) length.remove_prefix(1);
    while (!length.empty() && IsXmlSpace(length.back())) length.remove_suffix(1);
    if (StartsWith(length, "+")) length.remove_prefix(1);
    double value = 0;
    const char* end = length.data() + length.size();
    const auto [unitStart, error] =
        std::from_chars(length.data(), end, value, std::chars_format::general);
    if (error != std::errc() || !std::isfinite(value) || value < 0) return std::nullopt;
    const std::string_view unit(unitStart, static_cast<size_t>(end - unitStart));
    struct Unit {
        std::string_view name;
        double pixels;
    };
    constexpr Unit kUnits[] = {{"", 1},           {"px", 1},         {"in", 96},
                               {"cm", 96 / 2.54}, {"mm", 96 / 25.4}, {"q", 96 / 101.6},
                               {"pt", 96.0 / 72}, {"pc", 16}};
    for (const Unit& u : kUnits)
        if (EqualsIgnoringCase(unit, u.name)) return value * u.pixels;
    return std::nullopt;
}

std::optional<PixelSize> SvgPixelSize(std::string_view width, std::string_view height,
                                      double boxWidth, double boxHeight) {
    const std::optional<double> w = SvgLengthInPixels(width);
    const std::optional<double> h = SvgLengthInPixels(height);
    const bool box =
        std::isfinite(boxWidth) && std::isfinite(boxHeight) && boxWidth > 0 && boxHeight > 0;
    double x = 0, y = 0;
    if (w && h) {
        x = *w;
        y = *h;
    } else if (w && box) {
        x = *w;
        y = *w * boxHeight / boxWidth;
    } else if (h && box) {
        x = *h * boxWidth / boxHeight;
        y = *h;
    } else if (box) {
        x = boxWidth;
        y = boxHeight;
    }
    const auto side = [&](double v) {
        return std::min(static_cast<int64_t>(std::floor(std::min(v, 1e12) + 0.5)), kMaxSvgSide);
    };
    return NonEmpty({side(x), side(y)});
}

}  // namespace kolvara
