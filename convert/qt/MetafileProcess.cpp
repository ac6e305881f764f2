#include "convert/qt/MetafileProcess.h"

#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstring>
#include <thread>

#include "BuildConfig.h"
#include "common/ChildProcess.h"
#include "common/StrFormat.h"
#include "convert/MetafileHelper.h"

namespace kolvara {
namespace {

QString& ProgramOverride() {
    static QString program;
    return program;
}

// Takes the helper's answer as it arrives: the header, then the rows straight
// into the picture. Runs on the thread that waits for the helper.
class AnswerReader {
  public:
    // expected: the size asked for; std::nullopt takes the size the header
    // announces, where a size outside the limits allocates nothing and may
    // only be followed by the end.
    explicit AnswerReader(std::optional<PixelSize> expected) : expected_(expected) {}

    // False when the answer is not what was asked for (or cannot be held).
    bool Take(std::string_view piece) {
        if (header_.size() < kMetafileAnswerHeaderSize) {
            const size_t part = std::min(piece.size(), kMetafileAnswerHeaderSize - header_.size());
            header_.append(piece.substr(0, part));
            piece.remove_prefix(part);
            if (header_.size() < kMetafileAnswerHeaderSize) return true;
            announced_ = ReadMetafileAnswerHeader(header_);
            if (!announced_ || (expected_ && *announced_ != *expected_)) return false;
            if (!PictureSizeAllowed(*announced_)) return piece.empty();
            image_ = QImage(static_cast<int>(announced_->width),
                            static_cast<int>(announced_->height), QImage::Format_RGB32);
            if (image_.isNull()) {
                outOfMemory_ = true;
                return false;
            }
        }
        if (image_.isNull()) return piece.empty();
        const auto total = static_cast<size_t>(image_.sizeInBytes());
        if (piece.size() > total - filled_) return false;
        std::memcpy(image_.bits() + filled_, piece.data(), piece.size());
        filled_ += piece.size();
        return true;
    }

    bool Complete() const { return !image_.isNull() && filled_ == size_t(image_.sizeInBytes()); }
    bool OutOfMemory() const { return outOfMemory_; }
    // The size of a complete header; std::nullopt before one has come.
    std::optional<PixelSize> Announced() const { return announced_; }
    QImage TakeImage() { return std::move(image_); }

  private:
    std::optional<PixelSize> expected_;
    std::optional<PixelSize> announced_;
    std::string header_;
    QImage image_;
    size_t filled_ = 0;
    bool outOfMemory_ = false;
};

// Runs the helper; on the application's thread from a worker thread, while a
// local event loop keeps the windows painted and the timers going. The window
// that asked for the picture shows the busy pointer meanwhile.
ChildResult RunKeepingEventsGoing(const ChildRequest& request, const ChildOutputSink& onOutput) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return RunChild(request, onOutput);

    ChildResult result;
    QEventLoop loop;
    std::thread worker([&] {
        result = RunChild(request, onOutput);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Keys and clicks wait until the picture is there, as they would if the
    // drawing ran on this thread; the rest of the program goes on.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    return result;
}

// The helper's name for a format: HEIF and AVIF are decoded alike.
const char* HelperFormatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::Emf:
            return "emf";
        case PictureFormat::Wmf:
            return "wmf";
        case PictureFormat::Heif:
        case PictureFormat::Avif:
            return "heif";
        case PictureFormat::Jxl:
            return "jxl";
        default:
            return "svg";
    }
}

bool IsExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

}  // namespace

QString MetafileHelperPath() {
    if (!ProgramOverride().isEmpty()) return ProgramOverride();
    QStringList candidates;
    if (QCoreApplication::instance()) {
        const QString programs = QCoreApplication::applicationDirPath() + QLatin1Char('/');
        candidates << programs + QString::fromLatin1(kMetafileHelperName)
                   << QDir::cleanPath(programs +
                                      QString::fromUtf8(build::kMetafileHelperFromPrograms));
    }
    candidates << QString::fromUtf8(build::kMetafileHelperInstallPath);
    for (const QString& candidate : candidates)
        if (IsExecutableFile(candidate)) return candidate;
    return {};
}

void SetMetafileHelperProgram(const QString& program) { ProgramOverride() = program; }

namespace {

// Runs the helper on bytes of the format; size is what the answer must hold,
// std::nullopt for a picture whose size the helper finds.
MetafileDrawing DrawInHelper(const QByteArray& bytes, PictureFormat format,
                             std::optional<PixelSize> size) {
    MetafileDrawing drawing;
    const QString program = MetafileHelperPath();
    if (program.isEmpty()) {
        drawing.reason =
            StrFormat("描画用の補助プログラム %s が見つかりません", kMetafileHelperName);
        return drawing;
    }

    const auto length = static_cast<uint64_t>(bytes.size());
    const MetafileLimits limits =
        size ? MetafileLimitsFor(*size, length) : UnsizedLimitsFor(length);
    const uint64_t pixels = size ? static_cast<uint64_t>(size->width * size->height)
                                 : static_cast<uint64_t>(kMaxPicturePixels);
    ChildRequest request;
    request.program = QFile::encodeName(program).toStdString();
    const char* name = HelperFormatName(format);
    request.args = {name, std::to_string(length), std::to_string(limits.cpuSeconds),
                    std::to_string(limits.addressSpace)};
    request.input = std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
    request.timeout = limits.wallClock;
    request.maxOutput = kMetafileAnswerHeaderSize + static_cast<size_t>(pixels) * 4;
    request.keepStderr = !qEnvironmentVariableIsEmpty("KOLVARA_DEBUG");

    AnswerReader reader(size);
    const ChildResult result = RunKeepingEventsGoing(
        request, [&reader](std::string_view piece) { return reader.Take(piece); });

    const auto seconds = [](auto duration) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    };
    switch (result.end) {
        case ChildResult::End::kNotStarted:
            drawing.reason =
                StrFormat("描画用の補助プログラム %s を起動できません", kMetafileHelperName);
            break;
        case ChildResult::End::kTimedOut:
            drawing.reason =
                StrFormat("描画が制限時間の %lld 秒以内に終わりません", seconds(limits.wallClock));
            break;
        case ChildResult::End::kTooMuchOutput:
            if (reader.OutOfMemory()) {
                drawing.outOfResources = true;
            } else {
                drawing.reason = "描画用の補助プログラムの応答が正しくありません";
            }
            break;
        case ChildResult::End::kSignalled:
            // SIGXCPU at the soft limit of CPU time, SIGKILL at the hard one.
            if (result.signal == SIGXCPU || result.signal == SIGKILL) {
                drawing.reason =
                    StrFormat("描画が処理時間の上限の %d 秒を超えました", limits.cpuSeconds);
            } else {
                drawing.reason = "描画中に異常終了しました";
            }
            break;
        case ChildResult::End::kExited:
            if (result.exitCode == 0 && reader.Complete()) {
                drawing.image = reader.TakeImage();
            } else if (result.exitCode == 0) {
                drawing.reason = "描画用の補助プログラムの応答が正しくありません";
            } else if (result.exitCode == static_cast<int>(MetafileFailure::kOutOfMemory)) {
                drawing.outOfResources = true;
            } else if (result.exitCode == static_cast<int>(MetafileFailure::kTooLarge) && !size &&
                       reader.Announced() && !PictureSizeAllowed(*reader.Announced())) {
                drawing.tooLarge = reader.Announced();
            } else if (result.exitCode == static_cast<int>(MetafileFailure::kPhotoWrongFormat)) {
                // Named as the program names content of another format.
                drawing.reason =
                    StrFormat("内容が %s 形式ではありません", PictureFormatName(format));
            } else {
                drawing.reason =
                    MetafileFailureReason(result.exitCode).value_or("描画中に異常終了しました");
            }
            break;
    }
    return drawing;
}

}  // namespace

MetafileDrawing DrawMetafileInHelper(const QByteArray& bytes, PictureFormat format,
                                     PixelSize size) {
    return DrawInHelper(bytes, format, size);
}

MetafileDrawing DrawUnsizedInHelper(const QByteArray& bytes, PictureFormat format) {
    return DrawInHelper(bytes, format, std::nullopt);
}

}  // namespace kolvara
