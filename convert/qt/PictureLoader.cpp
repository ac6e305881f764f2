#include "convert/qt/PictureLoader.h"

#include <QFile>
#include <memory>
#include <string>
#include <string_view>

#include "common/Error.h"
#include "common/Path.h"
#include "common/StrFormat.h"
#include "convert/PictureFormat.h"
#include "convert/qt/PictureChecks.h"
#include "convert/qt/PictureSource.h"
#include "decoder/Protocol.h"

namespace kolvara {
namespace {

// The format that the extension gave or, without one, the content shows.
PictureFormat FormatOf(const PictureSource& source, const QString& shown,
                       std::optional<PictureFormat> format) {
    if (format) return *format;
    format = SniffPictureFormat(source.Head(kSniffLength));
    if (!format)
        throw Error(
            StrFormat("ファイル %s は画像として認識できません", shown.toUtf8().constData()));
    return *format;
}

std::unique_ptr<PictureLoading> StartLoading(const PictureSource& source, const QString& shown,
                                             std::optional<PictureFormat> extensionFormat,
                                             const LoadOptions& options) {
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
    return std::make_unique<PictureLoading>(std::move(bytes), shown, format, size, options);
}

}  // namespace

std::unique_ptr<PictureLoading> StartLoadingPicture(const QByteArray& path,
                                                    const LoadOptions& options) {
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
    const std::unique_ptr<PictureSource> file = OpenPictureFile(path, shown, options.cancel);
    return StartLoading(*file, shown, format, options);
}

Picture LoadPicture(const QByteArray& path, const LoadOptions& options) {
    return StartLoadingPicture(path, options)->Finish().picture;
}

Picture LoadPictureData(const QByteArray& bytes, const QString& name, const LoadOptions& options) {
    // Held like a file without an extension: recognised by its content, under
    // the same limits.
    const std::unique_ptr<PictureSource> source = PictureDataSource(bytes);
    return StartLoading(*source, name, std::nullopt, options)->Finish().picture;
}

Picture LoadPicture(const QString& path) { return LoadPicture(QFile::encodeName(path)); }

}  // namespace kolvara
