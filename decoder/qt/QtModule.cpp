// The helper's module for the pictures that Qt decodes or draws: the raster
// formats through Qt's decoders, SVG through Qt's renderer, EMF and WMF
// through our own player on a QPainter.
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <memory>

#include "common/qt/ProgramFont.h"
#include "common/qt/QtMessages.h"
#include "convert/formats/Emf.h"
#include "convert/formats/Wmf.h"
#include "decoder/Module.h"
#include "decoder/metafile/TextCodec.h"
#include "decoder/qt/ImageOutput.h"
#include "decoder/qt/Metafile.h"
#include "decoder/qt/OnWhite.h"
#include "decoder/qt/RasterDecoder.h"

namespace kolvara {
namespace {

bool Draws(PictureFormat format) {
    return format == PictureFormat::Svg || format == PictureFormat::Emf ||
           format == PictureFormat::Wmf;
}

// The folders that text drawing reads fonts from once the sandbox is closed.
std::vector<std::string> FontFolders() {
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::FontsLocation);
    folders << QStringLiteral("/usr/share/fonts") << QStringLiteral("/usr/local/share/fonts")
            << QLibraryInfo::path(QLibraryInfo::DataPath);
    std::vector<std::string> paths;
    for (const QString& folder : folders) paths.push_back(folder.toLocal8Bit().toStdString());
    return paths;
}

class QtModule : public DecoderModule {
  public:
    bool Prepare(const DecoderFormat& format, std::vector<std::string>* readableFolders) override {
        if (qEnvironmentVariableIsEmpty("KOLVARA_DEBUG")) qInstallMessageHandler(DropQtMessages);
        if (!Draws(format.format)) {
            // Decoders need no application, no display and no files.
            LoadRasterPlugins();
            return true;
        }
        // Drawings need fonts: found now, read (never written) later. No
        // display: the platform is always the offscreen one.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "kolvara-decoder";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QGuiApplication>(argc, argv);
        InstallFontSubstitutions();
        QFontDatabase::families();
        metafile::PrepareCodePages();
        LoadRasterPlugins();  // SVG images hold PNG and JPEG pictures
        *readableFolders = FontFolders();
        return true;
    }

    std::optional<DecoderFailure> Decode(const DecoderFormat& format, std::span<char> bytes,
                                         PixelSink& sink) override {
        if (!Draws(format.format)) return DecodeRaster(format.format, bytes, sink);
        const std::string_view view(bytes.data(), bytes.size());
        DecoderFailure why = DecoderFailure::kUnreadable;
        std::optional<QImage> image;
        std::optional<PixelSize> size;
        if (format.format == PictureFormat::Svg) {
            PixelSize found;
            image = RenderSvg(view, &found, &why);
            size = found;
            if (!image && why == DecoderFailure::kTooLarge) sink.Begin(found);  // for the message
            if (image) ComposeOnWhite(*image);
        } else {
            const bool emf = format.format == PictureFormat::Emf;
            size = emf ? EmfPixelSize(view) : WmfPixelSize(view);
            if (!size || !PictureSizeAllowed(*size)) return DecoderFailure::kNoSize;
            if (emf && !EmfRecordsWellFormed(view)) return DecoderFailure::kEmfBroken;
            image = emf ? RenderEmf(bytes, *size, &why) : RenderWmf(bytes, *size, &why);
        }
        if (!image) return why;
        if (image->isNull()) return DecoderFailure::kOutOfMemory;
        if (image->width() != size->width || image->height() != size->height)
            return DecoderFailure::kUnreadable;
        return SendImage(*image, sink);
    }

  private:
    std::unique_ptr<QGuiApplication> app_;
};

}  // namespace
}  // namespace kolvara

extern "C" __attribute__((visibility("default"))) kolvara::DecoderModule* kolvara_decoder_module() {
    static kolvara::QtModule module;
    return &module;
}
