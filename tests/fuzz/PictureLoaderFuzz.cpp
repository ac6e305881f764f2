// The picture loader on raster files (BMP, ICO, JPEG, GIF, PNG, WebP, TIFF), as a drop or
// kolvara-convert reaches it: the bytes are written to a file whose extension is the format the
// content announces, so each decoder gets the files meant for it. Content
// that announces no format gets an extension from its first byte, or none.
// Metafiles, SVG, HEIF, AVIF and JPEG XL are only sniffed here: they are drawn
// or decoded by the helper process (the photo decoders have a target of their
// own). The raster files' orientation and colour profile are read and applied
// here, lcms2 reading the profile.
#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "common/Error.h"
#include "convert/PictureFormat.h"
#include "convert/qt/PictureLoader.h"

namespace {

using namespace kolvara;

std::string folder;

void DropQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

void RemoveFolder() {
    for (const char* name :
         {"/in.bmp", "/in.ico", "/in.jpg", "/in.gif", "/in.png", "/in.webp", "/in.tif", "/in"})
        ::unlink((folder + name).c_str());
    ::rmdir(folder.c_str());
}

// The extension of the format the content announces; for content that
// announces no raster format, one picked by its first byte, or none.
const char* ExtensionFor(std::string_view bytes) {
    const std::optional<PictureFormat> format = SniffPictureFormat(bytes.substr(0, kSniffLength));
    if (format) {
        switch (*format) {
            case PictureFormat::Bmp:
                return ".bmp";
            case PictureFormat::Ico:
                return ".ico";
            case PictureFormat::Jpeg:
                return ".jpg";
            case PictureFormat::Gif:
                return ".gif";
            case PictureFormat::Png:
                return ".png";
            case PictureFormat::Webp:
                return ".webp";
            case PictureFormat::Tiff:
                return ".tif";
            case PictureFormat::Emf:
            case PictureFormat::Wmf:
            case PictureFormat::Svg:
            case PictureFormat::Heif:
            case PictureFormat::Avif:
            case PictureFormat::Jxl:
                break;
        }
    }
    static constexpr const char* kOthers[] = {".bmp", ".ico",  ".jpg", ".gif",
                                              ".png", ".webp", ".tif", ""};
    const char* extension = bytes.empty() ? "" : kOthers[static_cast<unsigned char>(bytes[0]) % 8];
    // Content for the helper without an extension would start it.
    return *extension == '\0' && format ? nullptr : extension;
}

bool WriteFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == bytes.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(DropQtMessages);
    static int argc = 1;
    static char name[] = "kolvara-fuzz-picture-loader";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kolvara-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const char* extension = ExtensionFor(bytes);
    if (extension == nullptr) return 0;

    const std::string path = folder + "/in" + extension;
    if (!WriteFile(path, bytes)) std::abort();
    try {
        const Picture picture =
            LoadPicture(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
        FUZZ_CHECK(!picture.IsEmpty());
        FUZZ_CHECK(picture.Image().format() == QImage::Format_RGB32);
        FUZZ_CHECK(PictureSizeAllowed({picture.Width(), picture.Height()}));
        const RasterView view = picture.View();
        FUZZ_CHECK(view.width == picture.Width() && view.height == picture.Height());
        // Every pixel is there to be read. Only the colour counts: the top
        // byte may be anything (Qt's GIF decoder writes 0x00FFFFFF for colour
        // indices beyond the table), and the conversion ignores it.
        uint32_t all = 0;
        for (int32_t y = 0; y < view.height; ++y)
            for (int32_t x = 0; x < view.width; ++x) all |= view.Pixel(x, y);
        [[maybe_unused]] volatile uint32_t sink = all;
    } catch (const Error& e) {
        // A refusal carries the program's message.
        FUZZ_CHECK(*e.what() != '\0');
    }
    ::unlink(path.c_str());
    return 0;
}
