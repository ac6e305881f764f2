/*
 * Works out how much time and memory the drawing helper gets, turns its exit status into a
 * Japanese reason, and writes and reads the header of its answer. The limits are computed from the
 * pixels and bytes to handle, then capped. The header's writer and reader share the magic and the
 * little-endian helpers, so a change to the layout has to be made in both.
 */
#include "convert/MetafileHelper.h"

#include <algorithm>

#include "convert/SvgBounds.h"

namespace kolvara {
namespace {

constexpr std::string_view kAnswerMagic = "KMF1";

// Stores the lowest byte first whatever the machine's own order. It overwrites, so b must already
// reach to at + 4.
void PutU32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t GetU32(std::string_view b, size_t at) {
    uint32_t v = 0;
    // Goes through unsigned char because a plain char may be signed, and a byte from 0x80 up would
    // then spread ones over the higher bits.
    for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(b[at + i])} << (8 * i);
    return v;
}

}  // namespace

// For example, 8192 × 8192 pixels and a file of 1 MiB give 5 + 16 + 2 = 23 CPU seconds, 69 seconds
// of wall clock and 512 + 1024 + 64 = 1600 MiB of address space.
MetafileLimits MetafileLimitsFor(PixelSize size, uint64_t bytes) {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    // A size that is not allowed counts as no pixels, so its product is not computed and the
    // limits rest on the bytes alone.
    const uint64_t pixels =
        PictureSizeAllowed(size) ? static_cast<uint64_t>(size.width * size.height) : 0;
    // Measured, Release build, one core: start-up 0.1 s; a picture of the
    // largest size 1.5 to 2 s; 0.3 s per MiB of embedded bitmap, 0.7 s per
    // MiB of small records. The CPU time allowed is a few times that.
    const uint64_t cpu = 5 + (pixels + 4 * kMiB - 1) / (4 * kMiB) + (2 * bytes + kMiB - 1) / kMiB;
    MetafileLimits limits;
    // The cap is applied while the value is still 64 bits wide, so the cast to int cannot cut it.
    limits.cpuSeconds = static_cast<int>(std::min<uint64_t>(cpu, kMaxMetafileCpuSeconds));
    // A machine busy with other work gives the helper less than a core.
    limits.wallClock = std::chrono::seconds(3 * limits.cpuSeconds);
    // Measured peaks: 100 MiB to start, 4 bytes a pixel for the page (8 for
    // an EMF), 15 times an embedded bitmap, 50 times the bytes of records.
    limits.addressSpace =
        std::min<uint64_t>(512 * kMiB + 16 * pixels + 64 * bytes, kMaxMetafileAddressSpace);
    return limits;
}

MetafileLimits UnsizedLimitsFor(uint64_t bytes) {
    // Stops the build if kMaxPicturePixels changes without the sides passed below.
    static_assert(int64_t{8192} * 8192 == kMaxPicturePixels);
    return MetafileLimitsFor({8192, 8192}, bytes);
}

std::optional<std::string> MetafileFailureReason(int exitStatus) {
    // The enum's underlying type is int, so casting an arbitrary exit status is well defined; one
    // that matches no case falls through to std::nullopt. With no default, a compiler that checks
    // switches can point out a new enumerator left out here.
    switch (static_cast<MetafileFailure>(exitStatus)) {
        case MetafileFailure::kBadRequest:
            return "描画用の補助プログラムに正しく渡せません";
        case MetafileFailure::kSandbox:
            return "描画用の補助プログラムの制限を設定できません";
        case MetafileFailure::kNoSize:
            return "ヘッダーから大きさを読み取れません";
        case MetafileFailure::kEmfBroken:
            return "レコードが壊れているか途中で切れています";
        case MetafileFailure::kEmfRecords:
            return "EMF のレコードを解釈できません";
        case MetafileFailure::kEmfSvg:
            return "EMF から変換した SVG を解釈できません";
        case MetafileFailure::kWmfLibrary:
            return "描画ライブラリを初期化できません";
        case MetafileFailure::kWmfRecords:
            return "WMF のレコードを解釈できません";
        case MetafileFailure::kWmfEmpty:
            return "WMF に描画がありません";
        case MetafileFailure::kSvgCompressed:
            // The 64 is written out in the text, so it has to follow kMaxSvgInflatedBytes by hand.
            return "圧縮されたデータが壊れているか、展開すると 64 メビバイトを超えます";
        case MetafileFailure::kSvgXml:
            return "XML として正しくありません";
        case MetafileFailure::kSvgNotSvg:
            return "内容が SVG 形式ではありません";
        case MetafileFailure::kSvgExternalFile:
            return "外部のファイルを参照しています";
        case MetafileFailure::kSvgRefused:
            return "SVG を解釈できません";
        case MetafileFailure::kSvgNoSize:
            return "大きさが決まらないか、1 ピクセルに満たない辺があります";
        case MetafileFailure::kTooLarge:
            return "大きさが上限を超えています";
        case MetafileFailure::kPhotoBroken:
            return "データが壊れているか途中で切れています";
        case MetafileFailure::kPhotoUnsupported:
            return "この種類の画像には対応していません";
        case MetafileFailure::kPhotoNoImage:
            return "画像が含まれていません";
        case MetafileFailure::kPhotoWrongFormat:
            return "内容がこの形式ではありません";
        case MetafileFailure::kSvgStyleSheet:
            return "外部のスタイルシートを読み込もうとしています";
        case MetafileFailure::kSvgExternalEntity:
            return "外部の実体かパラメーター実体を宣言しています";
        case MetafileFailure::kSvgEntityExpansion:
            // Here and below the numbers come from the constants, so the messages follow a changed
            // limit.
            return "実体参照を展開すると " + std::to_string(kMaxSvgEntityExpansion) + " 文字を超えます";
        case MetafileFailure::kSvgEmbeddedImage:
            return "埋め込まれた画像の形式に対応していません";
        case MetafileFailure::kSvgNestedDocuments:
            return "画像に埋め込まれた SVG の入れ子が " + std::to_string(kMaxSvgDocumentNesting) +
                   " 段を超えています";
        case MetafileFailure::kSvgNesting:
            return "要素の入れ子が参照先を含めて " + std::to_string(kMaxSvgNesting) + " 段を超えています";
        case MetafileFailure::kSvgReferenceChain:
            return "参照が循環しているか、" + std::to_string(kMaxSvgReferenceChain) +
                   " 段を超えて連なっています";
        case MetafileFailure::kSvgDrawnElements:
            return "描く要素が参照先の繰り返しを含めて " + std::to_string(kMaxSvgDrawnElements) +
                   " 個を超えています";
        case MetafileFailure::kSvgPoints:
            return "図形の点が一つで " + std::to_string(kMaxSvgShapePoints) + " 個か、全体で " +
                   std::to_string(kMaxSvgPoints) + " 個を超えています";
        case MetafileFailure::kSvgDashes:
            return "破線の区切りが全体で " + std::to_string(kMaxSvgDashes) + " 個を超えます";
        case MetafileFailure::kOutOfMemory:
            break;
    }
    return std::nullopt;
}

std::string MetafileAnswerHeader(PixelSize size) {
    // Given its full length first, since the writes below only replace bytes: magic at 0, width at
    // 4, height at 8. A width of 640 becomes 80 02 00 00 in hexadecimal.
    std::string header(kMetafileAnswerHeaderSize, '\0');
    header.replace(0, kAnswerMagic.size(), kAnswerMagic);
    PutU32(header, 4, static_cast<uint32_t>(size.width));
    PutU32(header, 8, static_cast<uint32_t>(size.height));
    return header;
}

std::optional<PixelSize> ReadMetafileAnswerHeader(std::string_view header) {
    // The exact length is tested first, which keeps the reads at 4 and 8 inside the header.
    if (header.size() != kMetafileAnswerHeaderSize || header.substr(0, 4) != kAnswerMagic)
        return std::nullopt;
    // The size is not held to the limits here, because a kTooLarge answer announces one beyond
    // them.
    return PixelSize{GetU32(header, 4), GetU32(header, 8)};
}

}  // namespace kolvara
