// The direct JPEG decoder gives exactly Qt's pixels, or leaves the file to Qt.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/Error.h"
#include "convert/qt/PictureLoader.h"
#include "decoder/jpeg/JpegDecoder.h"
#include "support/Unprivileged.h"

namespace kolvara {
namespace {

// Shading with fine detail, so that rounding anywhere in the decoder shows.
QImage Detailed(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * x + y) % 256, (y * 11) % 256));
    return image;
}

QByteArray Encode(const QImage& image, int quality, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

QImage QtDecode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    QImage image;
    EXPECT_TRUE(reader.read(&image)) << reader.errorString().toStdString();
    return image.convertToFormat(QImage::Format_RGB32);
}

// The direct decoder from start to end: the picture, or nothing when it leaves
// the file to Qt's decoder.
std::optional<QImage> Direct(const QByteArray& bytes) {
    const std::unique_ptr<JpegDecoding> decoding =
        JpegDecoding::Start(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (!decoding) return std::nullopt;
    QImage image(decoding->Width(), decoding->Height(), QImage::Format_RGB32);
    if (!decoding->DecodeRows(reinterpret_cast<uint32_t*>(image.bits()), image.width(), {}))
        return std::nullopt;
    return image;
}

// Writes bytes to a file called name in dir; its path.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    return path;
}

bool SamePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<size_t>(a.width()) * 4))
            return false;
    return true;
}

TEST(JpegDecoder, PixelsEqualQtsDecoder) {
    const QByteArray whole = Encode(Detailed(90, 70), 90);
    QByteArray grey;
    QBuffer buffer(&grey);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(Detailed(33, 21).convertToFormat(QImage::Format_Grayscale8).save(&buffer, "JPEG"));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"quality 30", Encode(Detailed(64, 48), 30)},
        {"quality 100, odd size", Encode(Detailed(37, 23), 100)},
        {"progressive", Encode(Detailed(53, 41), 80, true)},
        {"one pixel", Encode(Detailed(1, 1), 75)},
        {"tall", Encode(Detailed(3, 300), 75)},
        {"grey", grey},
        // Cut inside the scan: Qt's decoder fills the rest and succeeds.
        {"cut off", whole.left(whole.size() * 2 / 3)},
    };
    for (const auto& c : cases) {
        const std::optional<QImage> direct = Direct(c.bytes);
        ASSERT_TRUE(direct.has_value()) << c.name;
        EXPECT_EQ(direct->format(), QImage::Format_RGB32) << c.name;
        EXPECT_TRUE(SamePixels(*direct, QtDecode(c.bytes))) << c.name;
    }
}

TEST(JpegDecoder, LeavesOtherFilesToQt) {
    const QByteArray jpeg = Encode(Detailed(16, 16), 75);

    for (const QByteArray& bytes :
         {QByteArray(), QByteArray("\xff"), QByteArray("PNG not JPEG"), jpeg.left(20),
          QByteArray("\xff\xd8\xff") + QByteArray(300, '\x07')}) {
        EXPECT_FALSE(Direct(bytes).has_value()) << bytes.left(8).toHex().toStdString();
    }
}

TEST(JpegDecoder, LoadedPictureEqualsQtsDecodeAndOutlivesTheFile) {
    QTemporaryDir dir;
    const QByteArray jpeg = Encode(Detailed(120, 90), 85);
    const QString path = WriteFile(dir, "photo.JPG", jpeg);
    Picture picture = LoadPicture(path);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(SamePixels(picture.Image(), QtDecode(jpeg)));
    // Copies share the pixels, which stay until the last copy goes.
    const Picture copy = picture;
    picture = Picture();
    EXPECT_TRUE(SamePixels(copy.Image(), QtDecode(jpeg)));
}

// Rows can be read while the rest is still being decoded; the finished picture
// holds the very pixels that were read.
TEST(JpegDecoder, LoadingGivesRowsAsTheyAreDecoded) {
    QTemporaryDir dir;
    const QImage original = Detailed(300, 2000);
    const QByteArray jpeg = Encode(original, 85);
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        return QFile::encodeName(WriteFile(dir, name, bytes));
    };

    const std::unique_ptr<PictureLoading> loading = StartLoadingPicture(write("tall.jpg", jpeg));
    const RasterView view = loading->View();
    EXPECT_EQ(view.width, 300);
    EXPECT_EQ(view.height, 2000);
    ASSERT_NE(view.progress, nullptr);
    ASSERT_TRUE(view.progress->WaitForRows(1000));
    const QImage expected = QtDecode(jpeg);
    EXPECT_EQ(std::memcmp(view.Row(999), expected.constScanLine(999), 300 * 4), 0);
    ASSERT_TRUE(view.progress->WaitForRows(2000));
    const LoadedPicture loaded = loading->Finish();
    EXPECT_FALSE(loaded.decodedAgain);
    EXPECT_EQ(loaded.picture.View().bits, view.bits);
    EXPECT_TRUE(SamePixels(loaded.picture.Image(), expected));

    // Every row comes, then the decoder gives up on a broken table behind them;
    // so does Qt's decoder, and the picture is refused.
    QByteArray broken = jpeg;
    broken.insert(broken.size() - 2, QByteArray("\xff\xc4\x00\x03\xff", 5));
    const std::unique_ptr<PictureLoading> failing =
        StartLoadingPicture(write("broken.jpg", broken));
    failing->View().progress->WaitForRows(2000);
    EXPECT_THROW(failing->Finish(), Error);
    // Given up on before any row comes (a progressive picture's second scan
    // has impossible parameters): the wait ends, without the row.
    broken = Encode(original, 85, true);
    const qsizetype second = broken.indexOf("\xff\xda", broken.indexOf("\xff\xda") + 2);
    ASSERT_GT(second, 0);
    const int components = static_cast<unsigned char>(broken[second + 4]);
    broken[second + 5 + 2 * components] = '\xff';  // the first coefficient of the band
    const std::unique_ptr<PictureLoading> noRows =
        StartLoadingPicture(write("no rows.jpg", broken));
    ASSERT_NE(noRows->View().progress, nullptr);
    EXPECT_FALSE(noRows->View().progress->WaitForRows(1));
    EXPECT_THROW(noRows->Finish(), Error);
}

// A user at the limit of their processes cannot start the decoder: the load
// ends with the program's message, at once. The limit does not bind root.
TEST(JpegDecoder, AtTheProcessLimitTheLoadEndsWithAMessage) {
    if (test::RanAsNobody()) return;
    QTemporaryDir dir;
    const QByteArray jpeg = Encode(Detailed(200, 150), 85);
    const QString path = WriteFile(dir, "photo.jpg", jpeg);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NPROC, &old), 0);
    rlimit one = old;
    one.rlim_cur = 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &one), 0);
    std::string message;
    try {
        LoadPicture(QFile::encodeName(path));
    } catch (const Error& e) {
        message = e.what();
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &old), 0);
    EXPECT_NE(message.find("を起動できません"), std::string::npos) << message;
}

}  // namespace
}  // namespace kolvara
