#include "convert/qt/PictureLoader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Error.h"
#include "common/Path.h"
#include "common/StrFormat.h"
#include "common/SystemError.h"
#include "common/UniqueFd.h"
#include "convert/PictureFormat.h"
#include "convert/formats/Bmp.h"
#include "convert/formats/Emf.h"
#include "convert/formats/Jpeg.h"
#include "convert/formats/Png.h"
#include "convert/formats/Wmf.h"
#include "decoder/Protocol.h"

namespace kolvara {
namespace {

// Enough of the file for every header that is read before decoding.
constexpr size_t kHeaderPeekLength = 88;

std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }

[[noreturn]] void FailUnreadable(const QString& path, PictureFormat format,
                                 const std::string& reason) {
    std::string message = StrFormat("ファイル %s は %s 画像として読めません", Utf8(path).c_str(),
                                    PictureFormatName(format));
    if (!reason.empty()) message += "（" + reason + "）";
    throw Error(message);
}

[[noreturn]] void FailWrongFormat(const QString& path, PictureFormat format) {
    FailUnreadable(path, format, StrFormat("内容が %s 形式ではありません", PictureFormatName(format)));
}

// Refuses a size above the limit. An empty size is left for the decoder to refuse.
void CheckSize(const QString& path, PixelSize size) {
    if (size.width < 1 || size.height < 1 || PictureSizeAllowed(size)) return;
    throw Error(StrFormat(
        "ファイル %s の画像は大きすぎます（幅 %lld x 高さ %lld）。処理できるのは一辺 %lld "
        "ピクセル、合計 %lld ピクセルまでです",
        Utf8(path).c_str(), static_cast<long long>(size.width), static_cast<long long>(size.height),
        static_cast<long long>(kMaxPictureSide), static_cast<long long>(kMaxPicturePixels)));
}

// Where a picture's bytes come from: a file, read by pread, or bytes in memory.
class Source {
  public:
    virtual ~Source() = default;
    virtual uint64_t Size() const = 0;
    // Up to n leading bytes.
    virtual std::string Head(size_t n) const = 0;
    // Up to length leading bytes, held for the helper; throws on failure.
    virtual PictureBytes Take(uint64_t length, PictureFormat format) const = 0;
};

class FileSource : public Source {
  public:
    FileSource(UniqueFd fd, uint64_t size, QString shown, const LoadCancel* cancel)
        : fd_(std::move(fd)), size_(size), shown_(std::move(shown)), cancel_(cancel) {}
    uint64_t Size() const override { return size_; }
    std::string Head(size_t n) const override {
        std::string head(std::min<uint64_t>(n, size_), '\0');
        size_t done = 0;
        while (done < head.size()) {
            const ssize_t got =
                pread(fd_.get(), head.data() + done, head.size() - done, static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        head.resize(done);
        return head;
    }
    PictureBytes Take(uint64_t length, PictureFormat format) const override {
        std::optional<PictureBytes> bytes = PictureBytes::Read(fd_.get(), length, cancel_);
        if (bytes) return std::move(*bytes);
        if (errno == ECANCELED) throw LoadCancelled();
        if (errno == ENOMEM || errno == ENOSPC || errno == EMFILE) throw Error(kOutOfResources);
        // A picture that cannot be read whole for its checks is refused.
        FailUnreadable(shown_, format, SystemErrorReason(errno));
    }

  private:
    UniqueFd fd_;
    uint64_t size_;
    QString shown_;
    const LoadCancel* cancel_;
};

class DataSource : public Source {
  public:
    explicit DataSource(const QByteArray& bytes)
        : bytes_(bytes.constData(), static_cast<size_t>(bytes.size())) {}
    uint64_t Size() const override { return bytes_.size(); }
    std::string Head(size_t n) const override { return std::string(bytes_.substr(0, n)); }
    PictureBytes Take(uint64_t length, PictureFormat) const override {
        std::optional<PictureBytes> bytes =
            PictureBytes::Copy(bytes_.substr(0, static_cast<size_t>(length)));
        if (!bytes) throw Error(kOutOfResources);
        return std::move(*bytes);
    }

  private:
    std::string_view bytes_;
};

// Opens a picture for reading, but only a regular file: a FIFO or a device
// would block or never end. The open itself does not wait on a FIFO.
std::unique_ptr<Source> OpenRegularFile(const QByteArray& path, const QString& shown,
                                        const LoadCancel* cancel) {
    const auto cannotOpen = [&] {
        return Error(StrFormat("ファイル %s は開けません", shown.toUtf8().constData()));
    };
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) throw cannotOpen();
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw cannotOpen();
    return std::make_unique<FileSource>(std::move(fd), static_cast<uint64_t>(st.st_size), shown,
                                        cancel);
}

// The format that the extension gave or, without one, the content shows.
PictureFormat FormatOf(const Source& source, const QString& shown,
                       std::optional<PictureFormat> format) {
    if (format) return *format;
    format = SniffPictureFormat(source.Head(kSniffLength));
    if (!format)
        throw Error(
            StrFormat("ファイル %s は画像として認識できません", shown.toUtf8().constData()));
    return *format;
}

// A metafile: its size from its header, checked before anything else; only
// as many bytes as the header says it holds are read, and never more than
// any metafile needs, so that a huge (or endless) file costs nothing.
uint64_t MetafileLength(const Source& source, const QString& shown, PictureFormat format,
                        PixelSize* size) {
    const bool emf = format == PictureFormat::Emf;
    const std::string head = source.Head(kHeaderPeekLength);
    const std::optional<PixelSize> found = emf ? EmfPixelSize(head) : WmfPixelSize(head);
    if (!found)
        FailUnreadable(shown, format,
                       emf ? "EMF ヘッダーから大きさを読み取れません"
                           : "配置可能ヘッダーから大きさを読み取れません");
    CheckSize(shown, *found);
    *size = *found;
    const std::optional<uint64_t> length = MetafileDeclaredLength(head, format);
    if (!length) FailUnreadable(shown, format, "ヘッダーからファイルの長さを読み取れません");
    if (*length > kMaxMetafileBytes)
        FailUnreadable(shown, format,
                       StrFormat("ヘッダーの示す長さ %llu バイトが上限の %llu バイトを超えています",
                                 static_cast<unsigned long long>(*length),
                                 static_cast<unsigned long long>(kMaxMetafileBytes)));
    return std::min(*length, source.Size());
}

// Structure checks that cost next to nothing and keep a small file from
// making a decoder allocate or work far beyond what its size suggests, or
// refuse content of another format before the helper starts.
void CheckStructure(std::string_view bytes, const QString& shown, PictureFormat format) {
    switch (format) {
        case PictureFormat::Png:
            if (!PngChunksWithinFile(bytes))
                FailUnreadable(shown, format, "チャンクの長さがファイルの大きさを超えています");
            break;
        case PictureFormat::Jpeg:
            if (JpegScanCount(bytes, kMaxJpegScans) > kMaxJpegScans)
                FailUnreadable(shown, format, StrFormat("スキャンが %d を超えています", kMaxJpegScans));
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
            const bool fits = format == PictureFormat::Jxl
                                  ? content == PictureFormat::Jxl
                                  : content == PictureFormat::Heif || content == PictureFormat::Avif;
            if (!fits) FailWrongFormat(shown, format);
            break;
        }
        default:
            break;
    }
}

std::unique_ptr<PictureLoading> StartLoading(const Source& source, const QString& shown,
                                             std::optional<PictureFormat> extensionFormat,
                                             const LoadCancel* cancel) {
    const PictureFormat format = FormatOf(source, shown, extensionFormat);
    std::optional<PixelSize> size;
    uint64_t length = 0;
    if (format == PictureFormat::Emf || format == PictureFormat::Wmf) {
        PixelSize found;
        length = MetafileLength(source, shown, format, &found);
        size = found;
    } else {
        // One byte past the limit is enough to tell a file that is too long.
        const uint64_t limit = MaxPictureBytes(format);
        if (source.Size() > limit)
            FailUnreadable(shown, format,
                           StrFormat("ファイルが上限の %llu バイトを超えています",
                                     static_cast<unsigned long long>(limit)));
        length = source.Size();
    }
    PictureBytes bytes = source.Take(length, format);
    if (bytes.View().empty()) FailWrongFormat(shown, format);
    CheckStructure(bytes.View(), shown, format);
    return std::make_unique<PictureLoading>(std::move(bytes), shown, format, size, cancel);
}

}  // namespace

struct PictureLoading::State {
    PictureBytes bytes;
    QString shown;
    PictureFormat format{};
    std::optional<PixelSize> expected;
    const LoadCancel* cancel = nullptr;
    std::unique_ptr<DecoderRun> run;
    // Runs given up on, kept while a view of their pixels may be in use.
    std::vector<std::unique_ptr<DecoderRun>> retired;
    std::optional<DecoderOutcome> outcome;  // of run, once it has ended
    bool viewGiven = false;                 // View() gave run's pixels
    bool decodedAgain = false;

    // After the direct JPEG decoder has left the picture: Qt's decoder once.
    bool DecodeAgainWithQt() {
        if (!outcome || !outcome->jpegForQt || retired.size() > 0) return false;
        decodedAgain = viewGiven;
        retired.push_back(std::move(run));
        run = std::make_unique<DecoderRun>(bytes, DecoderFormat{PictureFormat::Jpeg, true},
                                           std::nullopt, cancel);
        outcome.reset();
        viewGiven = false;
        return true;
    }
};

PictureLoading::PictureLoading(PictureBytes bytes, const QString& shown, PictureFormat format,
                               std::optional<PixelSize> expected, const LoadCancel* cancel)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.bytes = std::move(bytes);
    s.shown = shown;
    s.format = format;
    s.expected = expected;
    s.cancel = cancel;
    s.run = std::make_unique<DecoderRun>(s.bytes, DecoderFormat{format, false}, expected, cancel);
}

PictureLoading::~PictureLoading() = default;

RasterView PictureLoading::View() {
    State& s = *state_;
    for (;;) {
        if (const std::optional<RasterView> pixels = s.run->WaitForPixels()) {
            s.viewGiven = true;
            return *pixels;
        }
        s.outcome = s.run->Finish();
        if (!s.DecodeAgainWithQt()) return {};
    }
}

LoadedPicture PictureLoading::Finish() {
    State& s = *state_;
    for (;;) {
        if (!s.outcome) s.outcome = s.run->Finish();
        if (!s.DecodeAgainWithQt()) break;
    }
    DecoderOutcome& outcome = *s.outcome;
    if (outcome.cancelled) throw LoadCancelled();
    if (outcome.tooLarge) CheckSize(s.shown, *outcome.tooLarge);
    if (outcome.outOfResources) throw Error(kOutOfResources);
    if (outcome.wrongFormat) FailWrongFormat(s.shown, s.format);
    if (outcome.image.isNull()) FailUnreadable(s.shown, s.format, outcome.reason);
    return {Picture(std::move(outcome.image)), s.decodedAgain};
}

std::unique_ptr<PictureLoading> StartLoadingPicture(const QByteArray& path,
                                                    const LoadCancel* cancel) {
    // Messages show the path as text; the file is opened by its own bytes,
    // which need not be valid UTF-8.
    const QString shown = QFile::decodeName(path);
    // The extension table and the message take it without its dot.
    std::string_view extension =
        ExtractFileExt(std::string_view(path.constData(), static_cast<size_t>(path.size())));
    if (!extension.empty()) extension.remove_prefix(1);
    std::optional<PictureFormat> format;
    if (!extension.empty()) {
        format = FormatForExtension(extension);
        if (!format)
            throw Error(
                StrFormat("拡張子 .%s の画像形式は処理できません",
                          QFile::decodeName(QByteArray(extension.data(),
                                                       static_cast<qsizetype>(extension.size())))
                              .toUtf8()
                              .constData()));
    }
    const std::unique_ptr<Source> file = OpenRegularFile(path, shown, cancel);
    return StartLoading(*file, shown, format, cancel);
}

Picture LoadPicture(const QByteArray& path, const LoadCancel* cancel) {
    return StartLoadingPicture(path, cancel)->Finish().picture;
}

Picture LoadPictureData(const QByteArray& bytes, const QString& name, const LoadCancel* cancel) {
    // Held like a file without an extension: recognised by its content, under
    // the same limits.
    const DataSource source(bytes);
    return StartLoading(source, name, std::nullopt, cancel)->Finish().picture;
}

Picture LoadPicture(const QString& path) { return LoadPicture(QFile::encodeName(path)); }

}  // namespace kolvara
