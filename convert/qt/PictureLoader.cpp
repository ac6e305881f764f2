#include "convert/qt/PictureLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "common/Error.h"
#include "common/Path.h"
#include "common/StrFormat.h"
#include "convert/ColorProfile.h"
#include "convert/MetafileHelper.h"
#include "convert/PhotoMetadata.h"
#include "convert/PictureFormat.h"
#include "convert/qt/DecoderReason.h"
#include "convert/qt/JpegDecoder.h"
#include "convert/qt/MetafileProcess.h"
#include "convert/qt/OnWhite.h"
#include "convert/qt/PhotoView.h"

namespace kolvara {
namespace {

// Qt's decoders refuse images above this many megabytes. Our own pixel limit is
// checked first; this only has to let through what that limit admits, even
// for decoders that work at 8 bytes a pixel.
constexpr int kDecoderAllocationLimitMb = 512;

// Enough of the file for every header that is read before decoding.
constexpr qint64 kHeaderPeekLength = 88;

std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }

[[noreturn]] void FailUnreadable(const QString& path, PictureFormat format,
                                 const std::string& reason) {
    std::string message = StrFormat("ファイル %s は %s 画像として読めません", Utf8(path).c_str(),
                                    PictureFormatName(format));
    if (!reason.empty()) message += "（" + reason + "）";
    throw Error(message);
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

const char* QtFormatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::Bmp:
            return "bmp";
        case PictureFormat::Ico:
            return "ico";
        case PictureFormat::Jpeg:
            return "jpeg";
        case PictureFormat::Gif:
            return "gif";
        case PictureFormat::Png:
            return "png";
        case PictureFormat::Webp:
            return "webp";
        case PictureFormat::Tiff:
            return "tiff";
        case PictureFormat::Emf:
        case PictureFormat::Wmf:
        case PictureFormat::Svg:
        case PictureFormat::Heif:
        case PictureFormat::Avif:
        case PictureFormat::Jxl:
            break;
    }
    return "";
}

// Picks the largest image of an icon file (the first of equal ones).
void JumpToLargestIcon(QImageReader& reader) {
    int best = 0;
    int64_t bestArea = -1;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i)) continue;
        const QSize size = reader.size();
        const int64_t area = int64_t{size.width()} * size.height();
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    reader.jumpToImage(best);
}

// The whole content of a picture at once: a file is mapped, bytes already in
// memory are used where they are. Empty when the file cannot be mapped.
class WholeContent {
  public:
    explicit WholeContent(QIODevice& device) {
        if (auto* buffer = qobject_cast<QBuffer*>(&device)) {
            const QByteArray& data = buffer->data();
            bytes_ = std::string_view(data.constData(), static_cast<size_t>(data.size()));
            return;
        }
        auto* file = qobject_cast<QFile*>(&device);
        const qint64 size = file ? file->size() : 0;
        if (size <= 0) return;
        mapped_ = file->map(0, size);
        if (!mapped_) return;
        file_ = file;
        bytes_ =
            std::string_view(reinterpret_cast<const char*>(mapped_), static_cast<size_t>(size));
    }
    ~WholeContent() {
        if (mapped_) file_->unmap(mapped_);
    }
    WholeContent(const WholeContent&) = delete;
    WholeContent& operator=(const WholeContent&) = delete;

    // Empty when there is nothing to read or the file could not be mapped.
    std::string_view Bytes() const { return bytes_; }

  private:
    QFile* file_ = nullptr;
    uchar* mapped_ = nullptr;
    std::string_view bytes_;
};

// Structure checks that cost next to nothing and keep a small file from
// making a decoder allocate or work far beyond what its size suggests.
void CheckRasterStructure(std::string_view bytes, const QString& path, PictureFormat format) {
    if (bytes.empty()) return;
    if (format == PictureFormat::Png && !PngChunksWithinFile(bytes))
        FailUnreadable(path, format, "チャンクの長さがファイルの大きさを超えています");
    if (format == PictureFormat::Jpeg && JpegScanCount(bytes, kMaxJpegScans) > kMaxJpegScans)
        FailUnreadable(path, format, StrFormat("スキャンが %d を超えています", kMaxJpegScans));
}

// A raster picture through Qt's decoder for its format.
QImage LoadRasterWithQt(QIODevice& file, const QString& path, PictureFormat format) {
    // Qt's BMP decoder gives no size for headers it dislikes, huge ones
    // included, so the BMP header is read here.
    if (format == PictureFormat::Bmp) {
        const QByteArray head = file.peek(kHeaderPeekLength);
        if (const auto size = BmpHeaderSize(std::string_view(head.constData(), head.size())))
            CheckSize(path, *size);
    }

    // The decoder is the one the extension names, and no other: content in
    // another format is refused rather than read anyway.
    QImageReader reader(&file, QtFormatName(format));
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    // The orientation the file records is applied afterwards, the same way for
    // every decoder.
    reader.setAutoTransform(false);
    if (!reader.canRead())
        FailUnreadable(path, format,
                       StrFormat("内容が %s 形式ではありません", PictureFormatName(format)));

    if (format == PictureFormat::Ico) JumpToLargestIcon(reader);
    const QSize announced = reader.size();
    if (announced.isValid()) CheckSize(path, {announced.width(), announced.height()});

    QImage image;
    if (!reader.read(&image)) FailUnreadable(path, format, DecoderFailureReason(reader.error()));
    // An icon entry may announce less than its image holds.
    CheckSize(path, {image.width(), image.height()});
    return image;
}

// A file that could not be read to its end says why; bytes in memory always can.
void FailOnReadError(QIODevice& device, const QString& path, PictureFormat format) {
    auto* file = qobject_cast<QFileDevice*>(&device);
    if (file && file->error() != QFileDevice::NoError)
        FailUnreadable(path, format, FileReadFailureReason(file->error()));
}

// Reads up to length bytes from where the file stands; fewer when it ends first.
QByteArray ReadAtMost(QIODevice& file, uint64_t length) {
    constexpr qint64 kPiece = qint64{1} << 20;
    QByteArray bytes;
    while (static_cast<uint64_t>(bytes.size()) < length) {
        const qint64 want = std::min<qint64>(
            kPiece, static_cast<qint64>(length - static_cast<uint64_t>(bytes.size())));
        const QByteArray piece = file.read(want);
        if (piece.isEmpty()) break;
        bytes += piece;
    }
    return bytes;
}

QImage LoadMetafile(QIODevice& file, const QString& path, PictureFormat format) {
    const bool emf = format == PictureFormat::Emf;
    const QByteArray head = file.peek(kHeaderPeekLength);
    const std::string_view headView(head.constData(), static_cast<size_t>(head.size()));
    const std::optional<PixelSize> size = emf ? EmfPixelSize(headView) : WmfPixelSize(headView);
    if (!size)
        FailUnreadable(path, format,
                       emf ? "EMF ヘッダーから大きさを読み取れません"
                           : "配置可能ヘッダーから大きさを読み取れません");
    CheckSize(path, *size);

    // Only what the header says the metafile holds is read, and never more
    // than any metafile needs: a huge (or endless) file costs nothing.
    const std::optional<uint64_t> length = MetafileDeclaredLength(headView, format);
    if (!length) FailUnreadable(path, format, "ヘッダーからファイルの長さを読み取れません");
    if (*length > kMaxMetafileBytes)
        FailUnreadable(path, format,
                       StrFormat("ヘッダーの示す長さ %llu バイトが上限の %llu バイトを超えています",
                                 static_cast<unsigned long long>(*length),
                                 static_cast<unsigned long long>(kMaxMetafileBytes)));
    const QByteArray bytes = ReadAtMost(file, *length);
    FailOnReadError(file, path, format);
    if (emf && !EmfRecordsWellFormed(std::string_view(bytes.constData(), bytes.size())))
        FailUnreadable(path, format, "レコードが壊れているか途中で切れています");

    // The drawing libraries are not safe against hostile files: they run in
    // a helper process, which hands back the pixels or a reason.
    MetafileDrawing drawing = DrawMetafileInHelper(bytes, format, *size);
    if (drawing.outOfResources) throw Error(kOutOfResources);
    if (drawing.image.isNull()) FailUnreadable(path, format, drawing.reason);
    return std::move(drawing.image);
}

// A picture that the helper decodes or draws at the size it finds there: an
// SVG drawing (Qt's SVG renderer is not safe against hostile files either, and
// would read files that the picture names), or a HEIF, AVIF or JPEG XL photo
// (large decoders with a history of security faults). At most maxBytes of the
// file are read; a longer file is refused unread.
QImage LoadInHelper(QIODevice& file, const QString& path, PictureFormat format, uint64_t maxBytes) {
    // One byte past the limit tells a file that is too long.
    const QByteArray bytes = ReadAtMost(file, maxBytes + 1);
    FailOnReadError(file, path, format);
    if (static_cast<uint64_t>(bytes.size()) > maxBytes)
        FailUnreadable(path, format,
                       StrFormat("ファイルが上限の %llu バイトを超えています",
                                 static_cast<unsigned long long>(maxBytes)));
    if (bytes.isEmpty())
        FailUnreadable(path, format,
                       StrFormat("内容が %s 形式ではありません", PictureFormatName(format)));

    MetafileDrawing drawing = DrawUnsizedInHelper(bytes, format);
    if (drawing.tooLarge) CheckSize(path, *drawing.tooLarge);
    if (drawing.outOfResources) throw Error(kOutOfResources);
    if (drawing.image.isNull()) FailUnreadable(path, format, drawing.reason);
    return std::move(drawing.image);
}

// The content of a HEIF, AVIF or JPEG XL file is that format (HEIF and AVIF,
// one container, share their decoder), or it is refused before the helper
// starts.
void CheckPhotoContent(QIODevice& file, const QString& path, PictureFormat format) {
    const QByteArray head = file.peek(static_cast<qint64>(kSniffLength));
    const std::optional<PictureFormat> content =
        SniffPictureFormat(std::string_view(head.constData(), static_cast<size_t>(head.size())));
    const bool fits = format == PictureFormat::Jxl
                          ? content == PictureFormat::Jxl
                          : content == PictureFormat::Heif || content == PictureFormat::Avif;
    if (!fits)
        FailUnreadable(path, format,
                       StrFormat("内容が %s 形式ではありません", PictureFormatName(format)));
}

// Opens a picture for reading, but only a regular file: a FIFO or a device
// would block or never end. The open itself does not wait on a FIFO.
void OpenRegularFile(const QByteArray& path, const QString& shown, QFile& file) {
    const auto cannotOpen = [&] {
        return Error(StrFormat("ファイル %s は開けません", shown.toUtf8().constData()));
    };
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw cannotOpen();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw cannotOpen();
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw cannotOpen();
    }
}

// The format that the extension gave or, without one, the content shows.
PictureFormat FormatOf(QIODevice& device, const QString& shown,
                       std::optional<PictureFormat> format) {
    if (format) return *format;
    const QByteArray head = device.peek(static_cast<qint64>(kSniffLength));
    format =
        SniffPictureFormat(std::string_view(head.constData(), static_cast<size_t>(head.size())));
    if (!format)
        throw Error(
            StrFormat("ファイル %s は画像として認識できません", shown.toUtf8().constData()));
    return *format;
}

Picture OnWhite(QImage image) {
    ComposeOnWhite(image);
    if (image.isNull()) throw Error(kOutOfResources);
    return Picture(std::move(image));
}

// A decoded photo as image viewers show it: in sRGB, upright.
QImage AsViewersShow(QImage image, const PhotoMetadata& metadata) {
    ConvertToSrgb(image, metadata.iccProfile);
    return Upright(std::move(image), metadata.orientation);
}

// The direct JPEG decoder on a thread of its own: rows can be read as soon as
// they are decoded. Their colours are converted to sRGB, when the picture
// embeds a profile that asks for it: before the rows are reported when they
// are to be read while the rest decodes, else all at once at the end, which
// is quicker (on several threads).
class JpegThread : public RowProgress {
  public:
    JpegThread(std::unique_ptr<JpegDecoding> decoding, std::unique_ptr<SrgbConversion> conversion,
               bool rowsReadEarly)
        : decoding_(std::move(decoding)),
          conversion_(std::move(conversion)),
          convertRowByRow_(rowsReadEarly) {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            Run();  // no thread to be had: decoded here and now
        }
    }
    ~JpegThread() override {
        if (thread_.joinable()) thread_.join();
    }
    JpegThread(const JpegThread&) = delete;
    JpegThread& operator=(const JpegThread&) = delete;

    bool WaitForRows(int32_t count) const override {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return decoded_ >= count || ended_; });
        return decoded_ >= count;
    }
    RasterView View() const {
        RasterView view = decoding_->Pixels();
        view.progress = this;
        return view;
    }
    // Waits for the end: the picture, or a null image when decoding failed.
    QImage Join() {
        if (thread_.joinable()) thread_.join();
        if (failed_) return {};
        if (conversion_ && !convertRowByRow_) {
            const RasterView pixels = decoding_->Pixels();
            conversion_->ConvertRows(const_cast<uint32_t*>(pixels.bits), pixels.stride,
                                     pixels.width, pixels.height);
        }
        return decoding_->TakeImage();
    }

  private:
    void Run() {
        int32_t converted = 0;
        const bool decoded = decoding_->DecodeRows([&](int32_t rows) {
            if (conversion_ && convertRowByRow_) {
                const RasterView pixels = decoding_->Pixels();
                for (; converted < rows; ++converted)
                    conversion_->Convert(const_cast<uint32_t*>(pixels.Row(converted)),
                                         static_cast<size_t>(pixels.width));
            }
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                decoded_ = rows;
            }
            changed_.notify_all();
        });
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
            failed_ = !decoded;
        }
        changed_.notify_all();
    }

    std::unique_ptr<JpegDecoding> decoding_;
    std::unique_ptr<SrgbConversion> conversion_;
    bool convertRowByRow_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int32_t decoded_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    std::thread thread_;
};

// The direct decoder for a JPEG, with the conversion of its colours to sRGB.
// Nothing when the picture is left to Qt's decoder.
std::unique_ptr<JpegThread> StartJpegThread(std::string_view bytes, const QString& shown,
                                            const PhotoMetadata& metadata) {
    // A CMYK picture is decoded here only to be converted through its profile.
    const bool cmykProfile = ProfileColorSpace(metadata.iccProfile) == ProfilePixels::Cmyk;
    std::unique_ptr<JpegDecoding> decoding = JpegDecoding::Start(
        bytes,
        [&](int width, int height) {
            CheckSize(shown, {width, height});
        },
        cmykProfile);
    if (!decoding) return nullptr;
    const ProfilePixels pixels = !decoding->IsCmyk()        ? ProfilePixels::Rgb
                                 : decoding->CmykInverted() ? ProfilePixels::CmykInverted
                                                            : ProfilePixels::Cmyk;
    std::unique_ptr<SrgbConversion> conversion =
        SrgbConversion::ToSrgb(metadata.iccProfile, pixels);
    if (decoding->IsCmyk() && !conversion) return nullptr;
    // Only an upright picture's rows are read while the rest decodes.
    return std::make_unique<JpegThread>(std::move(decoding), std::move(conversion),
                                        metadata.orientation == kOrientationAsStored);
}

}  // namespace

struct PictureLoading::State {
    std::unique_ptr<QIODevice> device;
    QString shown;
    PictureFormat format{};
    PhotoMetadata metadata;
    std::unique_ptr<WholeContent> content;  // a JPEG's mapped bytes, while it decodes
    std::unique_ptr<JpegThread> jpeg;       // ended before the bytes go
    Picture picture;                        // every other picture, whole
};

PictureLoading::PictureLoading(std::unique_ptr<QIODevice> device, const QString& shown,
                               std::optional<PictureFormat> format)
    : state_(std::make_unique<State>()) {
    static const bool limitRaised =
        (QImageReader::setAllocationLimit(kDecoderAllocationLimitMb), true);
    (void)limitRaised;

    State& s = *state_;
    s.device = std::move(device);
    s.shown = shown;
    s.format = FormatOf(*s.device, shown, format);
    QIODevice& file = *s.device;
    switch (s.format) {
        case PictureFormat::Emf:
        case PictureFormat::Wmf:
            s.picture = OnWhite(LoadMetafile(file, shown, s.format));
            return;
        case PictureFormat::Svg:
            s.picture = OnWhite(LoadInHelper(file, shown, s.format, kMaxSvgBytes));
            return;
        case PictureFormat::Heif:
        case PictureFormat::Avif:
        case PictureFormat::Jxl:
            // Decoded upright and in sRGB by the helper.
            CheckPhotoContent(file, shown, s.format);
            s.picture = OnWhite(LoadInHelper(file, shown, s.format, kMaxPhotoBytes));
            return;
        case PictureFormat::Png:
        case PictureFormat::Jpeg:
        case PictureFormat::Webp:
        case PictureFormat::Tiff: {
            // Mapped once for the checks, the photo's metadata and the direct
            // JPEG decoder.
            auto content = std::make_unique<WholeContent>(file);
            CheckRasterStructure(content->Bytes(), shown, s.format);
            s.metadata = ReadPhotoMetadata(s.format, content->Bytes());
            if (s.format != PictureFormat::Jpeg || content->Bytes().empty()) break;
            // Most JPEG pictures decode straight into their final pixels; the
            // rest, the damaged ones included, go through Qt's decoder.
            s.jpeg = StartJpegThread(content->Bytes(), shown, s.metadata);
            if (!s.jpeg) break;
            s.content = std::move(content);
            // Rows come in from the top only for an upright picture; one
            // stored sideways is whole before it is turned.
            if (s.metadata.orientation != kOrientationAsStored) {
                QImage image = s.jpeg->Join();
                s.jpeg.reset();
                s.content.reset();
                s.picture =
                    OnWhite(image.isNull()
                                ? AsViewersShow(LoadRasterWithQt(file, shown, s.format), s.metadata)
                                : Upright(std::move(image), s.metadata.orientation));
            }
            return;
        }
        default:
            break;
    }
    s.picture = OnWhite(AsViewersShow(LoadRasterWithQt(file, shown, s.format), s.metadata));
}

PictureLoading::~PictureLoading() = default;

RasterView PictureLoading::View() const {
    return state_->jpeg ? state_->jpeg->View() : state_->picture.View();
}

Picture PictureLoading::Finish() {
    State& s = *state_;
    if (s.jpeg) {
        QImage image = s.jpeg->Join();
        s.jpeg.reset();
        s.content.reset();
        if (image.isNull())
            image = AsViewersShow(LoadRasterWithQt(*s.device, s.shown, s.format), s.metadata);
        s.picture = OnWhite(std::move(image));
    }
    return std::move(s.picture);
}

std::unique_ptr<PictureLoading> StartLoadingPicture(const QByteArray& path) {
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

    auto file = std::make_unique<QFile>();
    OpenRegularFile(path, shown, *file);
    return std::make_unique<PictureLoading>(std::move(file), shown, format);
}

Picture LoadPicture(const QByteArray& path) { return StartLoadingPicture(path)->Finish(); }

Picture LoadPictureData(const QByteArray& bytes, const QString& name) {
    // Held like a file without an extension: recognised by its content, under
    // the same limits.
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return PictureLoading(std::move(buffer), name, std::nullopt).Finish();
}

Picture LoadPicture(const QString& path) { return LoadPicture(QFile::encodeName(path)); }

}  // namespace kolvara
