// kolvara-metafile: draws one metafile or SVG picture for the picture loader
// of kolvara and kolvara-convert, in a process of its own, so that whatever a
// hostile file does to the drawing libraries ends as a refusal in the
// program. The request and the answer are described in
// convert/MetafileHelper.h.
#include <errno.h>
#include <unistd.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <charconv>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "common/FileWrite.h"
#include "common/Sandbox.h"
#include "common/qt/ProgramFont.h"
#include "convert/MetafileHelper.h"
#include "convert/PictureFormat.h"
#include "convert/qt/Metafile.h"
#include "convert/qt/OnWhite.h"
#include "convert/qt/PhotoDecoders.h"

#if defined(KOLVARA_ADDRESS_SANITIZER)
// The sanitizer reserves far more address space than any limit would allow;
// its own allocator keeps to this instead.
extern "C" const char* __asan_default_options() { return "hard_rss_limit_mb=3072"; }
#endif

namespace {

using namespace kolvara;

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Ends the process without running destructors or exit handlers: the drawing
// libraries' state is of no further use, and nothing is left to be written.
[[noreturn]] void End(MetafileFailure failure) { _exit(static_cast<int>(failure)); }

bool ReadExactly(int fd, char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = read(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

void DropQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) End(MetafileFailure::kBadRequest);
    const std::string_view formatName = argv[1];
    const bool emf = formatName == "emf";
    const bool wmf = formatName == "wmf";
    const bool svg = formatName == "svg";
    const bool heif = formatName == "heif";
    const bool jxl = formatName == "jxl";
    // Pictures whose size only the helper finds.
    const bool unsized = svg || heif || jxl;
    const auto length = ParseNumber<uint64_t>(argv[2]);
    const auto cpuSeconds = ParseNumber<int>(argv[3]);
    const auto addressSpace = ParseNumber<uint64_t>(argv[4]);
    const uint64_t maxLength = svg ? kMaxSvgBytes : unsized ? kMaxPhotoBytes : kMaxMetafileBytes;
    if ((!emf && !wmf && !unsized) || !length || *length == 0 || *length > maxLength ||
        !cpuSeconds || *cpuSeconds < 1 || !addressSpace)
        End(MetafileFailure::kBadRequest);

    // The limits hold before anything else happens.
    ProcessLimits limits;
    limits.cpuSeconds = *cpuSeconds;
#if !defined(KOLVARA_ADDRESS_SANITIZER)
    limits.addressSpace = *addressSpace;
#endif
    if (!DieWithParent() || !LimitThisProcess(limits)) End(MetafileFailure::kSandbox);

    // Qt draws every picture here and its text; fonts are found before the
    // filter closes the doors, and read (never written) later. No display:
    // the platform is always the offscreen one, whatever the program was
    // given.
    if (qEnvironmentVariableIsEmpty("KOLVARA_DEBUG")) qInstallMessageHandler(DropQtMessages);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    InstallFontSubstitutions();
    QFontDatabase::families();
    if (!RestrictSystemCalls()) End(MetafileFailure::kSandbox);

    // The file's own allocation, exactly as long as the file, so that a
    // library reading past its end reads past the allocation too.
    const auto size = static_cast<size_t>(*length);
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[size]);
    if (!bytes) End(MetafileFailure::kOutOfMemory);
    if (!ReadExactly(STDIN_FILENO, bytes.get(), size)) End(MetafileFailure::kBadRequest);
    const std::string_view view(bytes.get(), size);

    // The program has checked all this already; the helper trusts nobody.
    std::optional<PixelSize> pixels;
    if (!unsized) {
        pixels = emf ? EmfPixelSize(view) : WmfPixelSize(view);
        if (!pixels || !PictureSizeAllowed(*pixels)) End(MetafileFailure::kNoSize);
        if (emf && !EmfRecordsWellFormed(view)) End(MetafileFailure::kEmfBroken);
    }

    MetafileFailure why = MetafileFailure::kBadRequest;
    std::optional<QImage> image;
    try {
        if (unsized) {
            PixelSize found;
            image = svg    ? RenderSvg(view, &found, &why)
                    : heif ? DecodeHeif(view, &found, &why)
                           : DecodeJxl(view, &found, &why);
            pixels = found;
            if (image) ComposeOnWhite(*image);
        } else if (emf) {
            image = RenderEmf(std::span<char>(bytes.get(), size), *pixels, &why);
        } else {
            image = RenderWmf(std::span<const char>(bytes.get(), size), *pixels, &why);
        }
    } catch (const std::bad_alloc&) {
        End(MetafileFailure::kOutOfMemory);
    }
    if (!image && why == MetafileFailure::kTooLarge && pixels && pixels->width > 0 &&
        pixels->height > 0) {
        // The size goes back for the program's message.
        const std::string header = MetafileAnswerHeader(*pixels);
        WriteAll(STDOUT_FILENO, header);
    }
    if (!image) End(why);
    if (image->isNull()) End(MetafileFailure::kOutOfMemory);
    const MetafileFailure wrong = svg   ? MetafileFailure::kSvgRefused
                                  : emf ? MetafileFailure::kEmfRecords
                                  : wmf ? MetafileFailure::kWmfRecords
                                        : MetafileFailure::kPhotoBroken;
    if (image->width() != pixels->width || image->height() != pixels->height ||
        image->format() != QImage::Format_RGB32)
        End(wrong);

    const std::string header = MetafileAnswerHeader(*pixels);
    if (!WriteAll(STDOUT_FILENO, header)) _exit(0);
    const auto rowBytes = static_cast<size_t>(pixels->width) * 4;
    for (int y = 0; y < image->height(); ++y) {
        if (!WriteAll(STDOUT_FILENO,
                      {reinterpret_cast<const char*>(image->constScanLine(y)), rowBytes}))
            break;
    }
    _exit(0);
}
