/*
 * Checks a picture's header and structure before it is decoded, and words the refusals, which are
 * all thrown as Error. For a metafile the loader calls MetafileLength first, since its result
 * decides how many bytes are read, and then CheckStructure on the bytes taken. Other formats have
 * their length limited by the loader and meet only CheckStructure here. CheckSize serves both
 * steps, and also PictureLoading::Finish for a size that the helper reports. Nothing is kept
 * between calls.
 */
#include "convert/qt/PictureChecks.h"

#include <algorithm>
#include <optional>

#include "common/Error.h"
#include "common/StrFormat.h"
#include "convert/formats/Bmp.h"
#include "convert/formats/Emf.h"
#include "convert/formats/Jpeg.h"
#include "convert/formats/Png.h"
#include "convert/formats/Wmf.h"
#include "convert/qt/PictureSource.h"
#include "decoder/Protocol.h"

namespace kolvara {
namespace {

std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace

// An empty reason leaves the plain sentence without brackets. The temporary string from Utf8 lives
// until StrFormat has returned, so its c_str() stays valid for the call.
void FailUnreadable(const QString& shown, PictureFormat format, const std::string& reason) {
    std::string message = StrFormat("ファイル %s は %s 画像として読めません", Utf8(shown).c_str(),
                                    PictureFormatName(format));
    if (!reason.empty()) message += "（" + reason + "）";
    throw Error(message);
}

void FailWrongFormat(const QString& shown, PictureFormat format) {
    FailUnreadable(shown, format,
                   StrFormat("内容が %s 形式ではありません", PictureFormatName(format)));
}

void CheckSize(const QString& shown, PixelSize size) {
    if (size.width < 1 || size.height < 1 || PictureSizeAllowed(size)) return;
    // The casts give the variadic call exactly the type that %lld reads, whatever integer types
    // the fields and limits have.
    throw Error(StrFormat(
        "ファイル %s の画像は大きすぎます（幅 %lld x 高さ %lld）。処理できるのは一辺 %lld "
        "ピクセル、合計 %lld ピクセルまでです",
        Utf8(shown).c_str(), static_cast<long long>(size.width),
        static_cast<long long>(size.height), static_cast<long long>(kMaxPictureSide),
        static_cast<long long>(kMaxPicturePixels)));
}

uint64_t MetafileLength(const PictureSource& source, const QString& shown, PictureFormat format,
                        PixelSize* size) {
    const bool emf = format == PictureFormat::Emf;
    const std::string head = source.Head(kHeaderPeekLength);
    const std::optional<PixelSize> found = emf ? EmfPixelSize(head) : WmfPixelSize(head);
    if (!found)
        FailUnreadable(shown, format,
                       emf ? "EMF ヘッダーから大きさを読み取れません"
                           : "配置可能ヘッダーから大きさを読み取れません");
    // Checked before the length, so an oversized picture is reported by its size even if its
    // length is bad too. *size is set only once this has passed.
    CheckSize(shown, *found);
    *size = *found;
    const std::optional<uint64_t> length = MetafileDeclaredLength(head, format);
    if (!length) FailUnreadable(shown, format, "ヘッダーからファイルの長さを読み取れません");
    if (*length > kMaxMetafileBytes)
        FailUnreadable(shown, format,
                       StrFormat("ヘッダーの示す長さ %llu バイトが上限の %llu バイトを超えています",
                                 static_cast<unsigned long long>(*length),
                                 static_cast<unsigned long long>(kMaxMetafileBytes)));
    // A header saying 5000 bytes in a file of 8000 gives 5000, and the tail is not read; in a file
    // of 3000 it gives 3000, and CheckStructure gets what is there.
    return std::min(*length, source.Size());
}

void CheckStructure(std::string_view bytes, const QString& shown, PictureFormat format) {
    switch (format) {
        case PictureFormat::Png:
            if (!PngChunksWithinFile(bytes))
                FailUnreadable(shown, format, "チャンクの長さがファイルの大きさを超えています");
            break;
        case PictureFormat::Jpeg:
            // Exactly kMaxJpegScans scans still pass; the first one above refuses the file.
            if (JpegScanCount(bytes, kMaxJpegScans) > kMaxJpegScans)
                FailUnreadable(shown, format,
                               StrFormat("スキャンが %d を超えています", kMaxJpegScans));
            break;
        case PictureFormat::Bmp:
            // Qt's BMP decoder gives no size for headers it dislikes, huge
            // ones included.
            if (const auto size = BmpHeaderSize(bytes.substr(0, kHeaderPeekLength)))
                CheckSize(shown, *size);
            break;
        case PictureFormat::Emf:
            if (!EmfRecordsWellFormed(bytes))
                FailUnreadable(shown, format, "レコードが壊れているか途中で切れています");
            break;
        case PictureFormat::Heif:
        case PictureFormat::Avif:
        case PictureFormat::Jxl: {
            // HEIF and AVIF, one container, share their decoder.
            const std::optional<PictureFormat> content =
                SniffPictureFormat(bytes.substr(0, kSniffLength));
            // A file named as HEIF that holds AVIF passes, while one named as JPEG XL that holds
            // AVIF does not. Unrecognised content is an empty optional, equal to no format, so it
            // is refused as well.
            const bool fits = format == PictureFormat::Jxl ? content == PictureFormat::Jxl
                                                           : content == PictureFormat::Heif ||
                                                                 content == PictureFormat::Avif;
            if (!fits) FailWrongFormat(shown, format);
            break;
        }
        // WMF also ends here: its header checks were made in MetafileLength.
        default: break;
    }
}

}  // namespace kolvara
