/*
 * Finds the orientation and the ICC colour profile in the raw bytes of a JPEG, PNG, WebP or TIFF
 * file without decoding the picture. The format picks a walker that steps through the segments or
 * chunks and stops at the first one that does not fit in the bytes left, keeping what it has found
 * so far. EXIF blocks are themselves TIFF structures, so the three container formats and TIFF
 * files share one directory reader for the orientation.
 */
#include "convert/PhotoMetadata.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>

#include "common/LittleEndian.h"

namespace kolvara {
namespace {

// The length is given because the literal holds NULs, at which a view made from the pointer alone
// would end.
constexpr std::string_view kExifMark("Exif\0\0", 6);

// Also works when b is shorter than prefix: substr then yields fewer bytes and the comparison
// fails.
bool StartsWith(std::string_view b, std::string_view prefix) {
    return b.substr(0, prefix.size()) == prefix;
}

// Does no bounds check, so callers test the size first. The cast keeps bytes from 0x80 up from
// turning negative.
uint32_t Byte(std::string_view b, size_t at) { return static_cast<unsigned char>(b[at]); }

uint32_t BigEndian32(std::string_view b, size_t at) {
    return Byte(b, at) << 24 | Byte(b, at + 1) << 16 | Byte(b, at + 2) << 8 | Byte(b, at + 3);
}

// A TIFF structure (a TIFF file, or EXIF data): its byte order and first
// image file directory.
class TiffReader {
  public:
    // std::nullopt when bytes do not start with a TIFF header.
    static std::optional<TiffReader> Open(std::string_view bytes) {
        // The header is the byte order mark and 42 (4 bytes), then the directory's offset (4
        // bytes). Find relies on these 8 bytes being there.
        if (bytes.size() < 8) return std::nullopt;
        bool little = false;
        if (StartsWith(bytes, std::string_view("II*\0", 4))) {
            little = true;
        } else if (!StartsWith(bytes, std::string_view("MM\0*", 4))) {
            return std::nullopt;
        }
        return TiffReader(bytes, little);
    }

    // The value field of a tag of the first directory, as the entry gives it:
    // its type, count and the four bytes of its value or offset.
    struct Entry {
        uint16_t type = 0;
        uint32_t count = 0;
        size_t valueAt = 0;  // where the entry's four value bytes are
    };
    // Searches the entries one after another and does not count on their being sorted by tag.
    std::optional<Entry> Find(uint16_t tag) const {
        const uint32_t directory = U32(4);
        // Open has ensured at least 8 bytes, so the subtraction cannot wrap, and the two bytes of
        // the entry count can be read.
        if (directory < 8 || directory > bytes_.size() - 2) return std::nullopt;
        const uint32_t entries = U16(directory);
        for (uint32_t i = 0; i < entries; ++i) {
            // The count takes 2 bytes and an entry 12, so with the directory at 8 the second entry
            // is at 8 + 2 + 12 = 22.
            const size_t at = size_t{directory} + 2 + size_t{i} * 12;
            if (bytes_.size() < 12 || at > bytes_.size() - 12) return std::nullopt;
            // An entry is the tag (2 bytes), type (2), count (4) and value or offset (4).
            if (U16(at) == tag) return Entry{U16(at + 2), U32(at + 4), at + 8};
        }
        return std::nullopt;
    }

    uint16_t U16(size_t at) const {
        return static_cast<uint16_t>(little_ ? le::U16(bytes_, at)
                                             : Byte(bytes_, at) << 8 | Byte(bytes_, at + 1));
    }
    uint32_t U32(size_t at) const {
        return little_ ? le::U32(bytes_, at) : BigEndian32(bytes_, at);
    }
    std::string_view Bytes() const { return bytes_; }

  private:
    TiffReader(std::string_view bytes, bool little) : bytes_(bytes), little_(little) {}
    std::string_view bytes_;
    bool little_;
};

constexpr uint16_t kTiffOrientation = 0x0112;
constexpr uint16_t kTiffIccProfile = 0x8773;
constexpr uint16_t kTiffShort = 3;

int TiffOrientation(const TiffReader& tiff) {
    const auto entry = tiff.Find(kTiffOrientation);
    if (!entry || entry->type != kTiffShort || entry->count < 1) return kOrientationAsStored;
    // A SHORT fills the first two of the four value bytes in either byte order, so it is read as
    // 16 bits; U32 would give a wrong number in a big-endian file.
    const int value = tiff.U16(entry->valueAt);
    return value >= 1 && value <= 8 ? value : kOrientationAsStored;
}

std::string TiffIccProfile(const TiffReader& tiff) {
    const auto entry = tiff.Find(kTiffIccProfile);
    // UNDEFINED or BYTE; an entry this long never holds its value in place.
    if (!entry || (entry->type != 7 && entry->type != 1) || entry->count <= 4 ||
        entry->count > kMaxIccProfileBytes)
        return {};
    // Too long for the entry itself, the profile lies at this offset, counted from the start of
    // the TIFF structure.
    const uint32_t offset = tiff.U32(entry->valueAt);
    const std::string_view bytes = tiff.Bytes();
    // Compares with the bytes left after offset instead of adding offset and count, a sum that
    // could wrap in 32 bits.
    if (offset > bytes.size() || entry->count > bytes.size() - offset) return {};
    return std::string(bytes.substr(offset, entry->count));
}

// JPEG: the segments before the first scan.
PhotoMetadata JpegMetadata(std::string_view b) {
    PhotoMetadata metadata;
    if (b.size() < 4 || Byte(b, 0) != 0xFF || Byte(b, 1) != 0xD8) return metadata;
    constexpr std::string_view kIccMark("ICC_PROFILE\0", 12);
    bool exifSeen = false;
    // The map puts the pieces in sequence order, whatever their order in the file. The views point
    // into b, so nothing is copied until the profile is known to be complete.
    std::map<int, std::string_view> iccPieces;  // by sequence number, from 1
    int iccPieceCount = -1;
    bool iccBroken = false;
    size_t at = 2;
    // A segment is stepped over only if it fits, so at never passes b.size() and the difference
    // cannot wrap.
    while (b.size() - at >= 4) {
        if (Byte(b, at) != 0xFF) break;
        const uint32_t marker = Byte(b, at + 1);
        if (marker == 0xFF) {  // fill byte
            // Steps one byte only, as the second 0xFF may be the one that introduces the marker.
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;  // scan or end: no more metadata
        // The length counts its own two bytes but not the marker: 16 means 14 bytes of payload,
        // and the next segment starts 18 bytes on.
        const size_t length = Byte(b, at + 2) << 8 | Byte(b, at + 3);
        if (length < 2 || length > b.size() - at - 2) break;
        const std::string_view payload = b.substr(at + 4, length - 2);
        // The mark is tested because APP1 segments also carry other data, such as XMP. Only the
        // first EXIF block counts.
        if (marker == 0xE1 && !exifSeen && StartsWith(payload, kExifMark)) {
            exifSeen = true;
            metadata.orientation = ExifOrientation(payload);
        } else if (marker == 0xE2 && StartsWith(payload, kIccMark) &&
                   payload.size() >= kIccMark.size() + 2) {
            const int sequence = static_cast<unsigned char>(payload[kIccMark.size()]);
            const int count = static_cast<unsigned char>(payload[kIccMark.size() + 1]);
            // Numbers outside 1 to count, a count that differs from the previous piece's, or a
            // number seen twice spoil the whole profile. The orientation is still returned.
            if (sequence < 1 || sequence > count ||
                (iccPieceCount >= 0 && count != iccPieceCount) || iccPieces.count(sequence))
                iccBroken = true;
            iccPieceCount = count;
            iccPieces[sequence] = payload.substr(kIccMark.size() + 2);
        }
        at += 2 + length;
    }
    // A profile counts only when every piece is there, once.
    if (!iccBroken && iccPieceCount > 0 && static_cast<int>(iccPieces.size()) == iccPieceCount) {
        size_t total = 0;
        for (const auto& piece : iccPieces) total += piece.second.size();
        // A profile over the limit is left empty rather than cut.
        if (total <= kMaxIccProfileBytes)
            for (const auto& piece : iccPieces) metadata.iccProfile += piece.second;
    }
    return metadata;
}

// zlib data inflated, when it comes to no more than limit bytes.
std::optional<std::string> Inflate(std::string_view data, size_t limit) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    // zlib's next_in may be declared without const, hence the cast; inflate only reads the input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    int status = Z_OK;
    while (status == Z_OK) {
        const size_t used = out.size();
        // The output has reached the limit and the stream has not ended, so the result is
        // std::nullopt.
        if (used >= limit) break;
        // Grows by 64 KiB at most in each round, so memory follows the real output and not the
        // limit.
        out.resize(std::min(limit, used + (size_t{64} << 10)));
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        stream.avail_out = static_cast<uInt>(out.size() - used);
        status = inflate(&stream, Z_NO_FLUSH);
        // Drops the part of the buffer that inflate did not fill, so that out.size() is the true
        // count in the next round.
        out.resize(out.size() - stream.avail_out);
        if (status == Z_BUF_ERROR && stream.avail_in == 0) break;  // cut short
    }
    inflateEnd(&stream);
    // Output without a proper end of stream is discarded whole, never returned in part.
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

// PNG: every chunk up to IEND (eXIf may follow the image data).
PhotoMetadata PngMetadata(std::string_view b) {
    PhotoMetadata metadata;
    constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    if (!StartsWith(b, kSignature)) return metadata;
    bool exifSeen = false, iccSeen = false;
    size_t at = kSignature.size();
    // 12 bytes surround a chunk's data: length (4) and type (4) before it, CRC (4) after it.
    while (b.size() - at >= 12) {
        const uint32_t length = BigEndian32(b, at);
        const std::string_view type = b.substr(at + 4, 4);
        if (length > b.size() - at - 12) break;
        const std::string_view data = b.substr(at + 8, length);
        if (type == "IEND") break;
        if (type == "eXIf" && !exifSeen) {
            exifSeen = true;
            metadata.orientation = ExifOrientation(data);
        } else if (type == "iCCP" && !iccSeen) {
            // Set before the contents are checked, so a malformed first iCCP is not replaced by a
            // later one.
            iccSeen = true;
            // A name of 1 to 79 bytes, its NUL, the method (0: zlib), the data.
            const size_t end = data.find('\0');
            if (end != std::string_view::npos && end >= 1 && end <= 79 && end + 1 < data.size() &&
                data[end + 1] == 0)
                metadata.iccProfile =
                    Inflate(data.substr(end + 2), kMaxIccProfileBytes).value_or(std::string());
        }
        at += 12 + size_t{length};
    }
    return metadata;
}

// WebP: the chunks of its RIFF container.
PhotoMetadata WebpMetadata(std::string_view b) {
    PhotoMetadata metadata;
    if (b.size() < 12 || !StartsWith(b, "RIFF") || b.substr(8, 4) != "WEBP") return metadata;
    bool exifSeen = false, iccSeen = false;
    size_t at = 12;
    // The padding of the last chunk may be missing: at can pass the end.
    while (at <= b.size() && b.size() - at >= 8) {
        const std::string_view type = b.substr(at, 4);
        const uint32_t length = le::U32(b, at + 4);
        if (length > b.size() - at - 8) break;
        const std::string_view data = b.substr(at + 8, length);
        if (type == "EXIF" && !exifSeen) {
            exifSeen = true;
            metadata.orientation = ExifOrientation(data);
        } else if (type == "ICCP" && !iccSeen && length <= kMaxIccProfileBytes) {
            // A chunk over the limit does not get here, so a later one of allowed length can still
            // be taken.
            iccSeen = true;
            metadata.iccProfile = std::string(data);
        }
        // A length of 5 moves on by 8 + 5 + 1 = 14. Widening to size_t first keeps a length near
        // 2^32 from wrapping.
        at += 8 + size_t{length} + (length & 1);  // chunks are padded to an even length
    }
    return metadata;
}

PhotoMetadata TiffMetadata(std::string_view b) {
    PhotoMetadata metadata;
    const std::optional<TiffReader> tiff = TiffReader::Open(b);
    if (!tiff) return metadata;
    metadata.orientation = TiffOrientation(*tiff);
    metadata.iccProfile = TiffIccProfile(*tiff);
    return metadata;
}

}  // namespace

int ExifOrientation(std::string_view exif) {
    // The mark is optional here: JPEG payloads arrive with it, other blocks may start at the TIFF
    // header. It has to go first because the offsets inside count from that header.
    if (StartsWith(exif, kExifMark)) exif.remove_prefix(kExifMark.size());
    const std::optional<TiffReader> tiff = TiffReader::Open(exif);
    return tiff ? TiffOrientation(*tiff) : kOrientationAsStored;
}

PhotoMetadata ReadPhotoMetadata(PictureFormat format, std::string_view bytes) {
    switch (format) {
        case PictureFormat::Jpeg: return JpegMetadata(bytes);
        case PictureFormat::Png: return PngMetadata(bytes);
        case PictureFormat::Webp: return WebpMetadata(bytes);
        case PictureFormat::Tiff: return TiffMetadata(bytes);
        default: return {};
    }
}

}  // namespace kolvara
