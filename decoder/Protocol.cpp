/*
 * Works out how much of a picture file is read and what its decoding may consume, translates
 * formats to names and back, turns exit statuses into Japanese message texts, and packs and
 * unpacks the fixed-size messages. The functions keep no state between calls. One table serves
 * both directions of the name lookup, and packing and unpacking share the same three tags, so each
 * pair stays in step through a single edit.
 */
#include "decoder/Protocol.h"

#include <algorithm>

#include "common/LittleEndian.h"
#include "decoder/SvgBounds.h"

namespace kolvara {
namespace {

// Each tag must be exactly four characters: the first number is written at offset 4, and decoding
// compares just the first four bytes.
constexpr std::string_view kSizeMagic = "SIZE";
constexpr std::string_view kRowsMagic = "ROWS";
constexpr std::string_view kDoneMagic = "DONE";

// One row ties a name to a format and JPEG route. Lookups take the first matching row, so row
// order matters where a name occurs twice.
struct NamedFormat {
    const char* name;
    PictureFormat format;
    bool jpegThroughQt;
};
// HEIF and AVIF share one container and one decoder.
constexpr NamedFormat kFormatNames[] = {
    {"bmp", PictureFormat::Bmp, false},   {"ico", PictureFormat::Ico, false},
    {"emf", PictureFormat::Emf, false},   {"wmf", PictureFormat::Wmf, false},
    {"jpeg", PictureFormat::Jpeg, false}, {"jpeg-qt", PictureFormat::Jpeg, true},
    {"gif", PictureFormat::Gif, false},   {"png", PictureFormat::Png, false},
    {"webp", PictureFormat::Webp, false}, {"tiff", PictureFormat::Tiff, false},
    {"svg", PictureFormat::Svg, false},   {"heif", PictureFormat::Heif, false},
    {"heif", PictureFormat::Avif, false}, {"jxl", PictureFormat::Jxl, false},
};

}  // namespace

// A format without a case of its own gets the raster limit, so a new format with a different limit
// needs a case here.
uint64_t MaxPictureBytes(PictureFormat format) {
    switch (format) {
        case PictureFormat::Emf:
        case PictureFormat::Wmf: return kMaxMetafileBytes;
        case PictureFormat::Svg: return kMaxSvgBytes;
        case PictureFormat::Heif:
        case PictureFormat::Avif:
        case PictureFormat::Jxl: return kMaxPhotoBytes;
        default: return kMaxRasterBytes;
    }
}

// Both divisions round up, so even one pixel or one byte costs a whole CPU second: a 100 by 100
// picture of 1000 bytes gets 5 + 1 + 1 = 7 seconds and 21 of wall clock. A size outside the limits
// counts as 0 pixels, which leaves the base and the share for the bytes.
DecoderLimits DecoderLimitsFor(PixelSize size, uint64_t bytes) {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    const uint64_t pixels =
        PictureSizeAllowed(size) ? static_cast<uint64_t>(size.width * size.height) : 0;
    // Measured, Release build, one core: start-up 0.1 s; a picture of the
    // largest size 1.5 to 2 s; 0.3 s per MiB of embedded bitmap, 0.7 s per
    // MiB of small records. The CPU time allowed is a few times that.
    const uint64_t cpu = 5 + (pixels + 4 * kMiB - 1) / (4 * kMiB) + (2 * bytes + kMiB - 1) / kMiB;
    DecoderLimits limits;
    // The cap is applied before the narrowing to int, so the value fits. The wall clock derives
    // from the capped figure and thus stays within 360 seconds.
    limits.cpuSeconds = static_cast<int>(std::min<uint64_t>(cpu, kMaxDecoderCpuSeconds));
    // A machine busy with other work gives the helper less than a core.
    limits.wallClock = std::chrono::seconds(3 * limits.cpuSeconds);
    // Measured peaks: 100 MiB to start, 4 bytes a pixel for the page (8 for
    // an EMF), 15 times an embedded bitmap, 50 times the bytes of records.
    limits.addressSpace =
        std::min<uint64_t>(512 * kMiB + 16 * pixels + 64 * bytes, kMaxDecoderAddressSpace);
    return limits;
}

// For 10 MiB this gives 5 + 16 + 20 = 41 CPU seconds and 512 + 1024 + 640 = 2176 MiB of address
// space; from 24 MiB on, the address space sits at its cap of 3 GiB.
DecoderLimits UnsizedLimitsFor(uint64_t bytes) {
    // Stops the build if the largest pixel count changes without the square below.
    // PictureSizeAllowed must accept that square too, or it would count as 0 pixels.
    static_assert(int64_t{8192} * 8192 == kMaxPicturePixels);
    return DecoderLimitsFor({8192, 8192}, bytes);
}

const char* DecoderFormatName(PictureFormat format, bool jpegThroughQt) {
    for (const NamedFormat& named : kFormatNames)
        if (named.format == format && named.jpegThroughQt == jpegThroughQt) return named.name;
    // Reached when no row has both values, such as PNG with jpegThroughQt set.
    return "";
}

// The whole name must match, case included. "heif" yields Heif even when it was made from Avif,
// because the Heif row comes first; DecoderModuleFor and MaxPictureBytes treat the two alike.
std::optional<DecoderFormat> DecoderFormatNamed(std::string_view name) {
    for (const NamedFormat& named : kFormatNames)
        if (name == named.name) return DecoderFormat{named.format, named.jpegThroughQt};
    return std::nullopt;
}

// The cast is defined for any int because the enum has a fixed underlying type; a status such as 0
// or 1 matches no case and ends at std::nullopt.
std::optional<std::string> DecoderFailureReason(int exitStatus) {
    switch (static_cast<DecoderFailure>(exitStatus)) {
        case DecoderFailure::kBadRequest: return "描画用の補助プログラムに正しく渡せません";
        case DecoderFailure::kSandbox: return "描画用の補助プログラムの制限を設定できません";
        case DecoderFailure::kNoSize: return "ヘッダーから大きさを読み取れません";
        case DecoderFailure::kEmfBroken: return "レコードが壊れているか途中で切れています";
        case DecoderFailure::kEmfRecords: return "EMF のレコードを解釈できません";
        case DecoderFailure::kWmfRecords: return "WMF のレコードを解釈できません";
        case DecoderFailure::kSvgCompressed:
            // The 64 is spelled out in the text, so it has to change together with
            // kMaxSvgInflatedBytes.
            return "圧縮されたデータが壊れているか、展開すると 64 メビバイトを超えます";
        case DecoderFailure::kSvgXml: return "XML として正しくありません";
        case DecoderFailure::kSvgNotSvg: return "内容が SVG 形式ではありません";
        case DecoderFailure::kSvgExternalFile: return "外部のファイルを参照しています";
        case DecoderFailure::kSvgRefused: return "SVG を解釈できません";
        case DecoderFailure::kSvgNoSize:
            return "大きさが決まらないか、1 ピクセルに満たない辺があります";
        case DecoderFailure::kBroken: return "データが壊れているか途中で切れています";
        case DecoderFailure::kUnsupported: return "この種類の画像には対応していません";
        case DecoderFailure::kNoImage: return "画像が含まれていません";
        case DecoderFailure::kSvgStyleSheet: return "外部のスタイルシートを読み込もうとしています";
        case DecoderFailure::kSvgExternalEntity:
            return "外部の実体かパラメーター実体を宣言しています";
        case DecoderFailure::kSvgEntityExpansion:
            return "実体参照を展開すると " + std::to_string(kMaxSvgEntityExpansion) +
                   " 文字を超えます";
        case DecoderFailure::kSvgEmbeddedImage: return "埋め込まれた画像の形式に対応していません";
        case DecoderFailure::kSvgNestedDocuments:
            return "画像に埋め込まれた SVG の入れ子が " + std::to_string(kMaxSvgDocumentNesting) +
                   " 段を超えています";
        case DecoderFailure::kSvgNesting:
            return "要素の入れ子が参照先を含めて " + std::to_string(kMaxSvgNesting) +
                   " 段を超えています";
        case DecoderFailure::kSvgReferenceChain:
            return "参照が循環しているか、" + std::to_string(kMaxSvgReferenceChain) +
                   " 段を超えて連なっています";
        case DecoderFailure::kSvgDrawnElements:
            return "描く要素が参照先の繰り返しを含めて " + std::to_string(kMaxSvgDrawnElements) +
                   " 個を超えています";
        case DecoderFailure::kSvgPoints:
            return "図形の点が一つで " + std::to_string(kMaxSvgShapePoints) + " 個か、全体で " +
                   std::to_string(kMaxSvgPoints) + " 個を超えています";
        case DecoderFailure::kSvgDashes:
            return "破線の区切りが全体で " + std::to_string(kMaxSvgDashes) + " 個を超えます";
        // An empty text is still a value, distinct from the std::nullopt below, so callers must
        // tell the two apart.
        case DecoderFailure::kUnreadable: return "";
        case DecoderFailure::kTooLarge:  // when the decoder cannot say which size
            return "大きさが上限を超えています";
        case DecoderFailure::kOutOfMemory:
        case DecoderFailure::kWrongFormat:
        case DecoderFailure::kJpegForQt: break;
    }
    return std::nullopt;
}

std::string EncodeDecoderMessage(const DecoderMessage& message) {
    std::string bytes(kDecoderMessageSize, '\0');
    const std::string_view magic = message.kind == DecoderMessageKind::kSize   ? kSizeMagic
                                   : message.kind == DecoderMessageKind::kRows ? kRowsMagic
                                                                               : kDoneMagic;
    // Bytes 0 to 3 take the tag, 4 to 7 the first number and 8 to 11 the second, filling the 12
    // bytes exactly.
    bytes.replace(0, magic.size(), magic);
    le::PutU32(bytes.data() + 4, message.first);
    le::PutU32(bytes.data() + 8, message.second);
    return bytes;
}

std::optional<DecoderMessage> DecodeDecoderMessage(std::string_view bytes) {
    // Checking the length first keeps the reads at offsets 4 and 8 within the bytes. The caller
    // must pass one whole message, neither a part nor two joined.
    if (bytes.size() != kDecoderMessageSize) return std::nullopt;
    const std::string_view magic = bytes.substr(0, 4);
    DecoderMessage message{};
    if (magic == kSizeMagic) {
        message.kind = DecoderMessageKind::kSize;
    } else if (magic == kRowsMagic) {
        message.kind = DecoderMessageKind::kRows;
    } else if (magic == kDoneMagic) {
        message.kind = DecoderMessageKind::kDone;
    } else {
        return std::nullopt;
    }
    // The numbers are returned as they arrive, without comparison to the picture limits or to
    // earlier messages.
    message.first = le::U32(bytes, 4);
    message.second = le::U32(bytes, 8);
    return message;
}

}  // namespace kolvara
