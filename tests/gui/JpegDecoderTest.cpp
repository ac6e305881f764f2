// The direct JPEG decoder gives exactly Qt's pixels, or leaves the file to Qt.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <cstring>
#include <string>
#include <vector>

#include "common/Error.h"
#include "convert/qt/JpegDecoder.h"
#include "convert/qt/PictureLoader.h"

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

std::optional<QImage> Direct(const QByteArray& bytes) {
    return DecodeJpegRgb(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                         [](int, int) {});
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
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"quality 30", Encode(Detailed(64, 48), 30)},
        {"quality 100, odd size", Encode(Detailed(37, 23), 100)},
        {"progressive", Encode(Detailed(53, 41), 80, true)},
        {"one pixel", Encode(Detailed(1, 1), 75)},
        {"tall", Encode(Detailed(3, 300), 75)},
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
    QImage grey(8, 8, QImage::Format_Grayscale8);
    grey.fill(100);
    QByteArray greyJpeg;
    QBuffer buffer(&greyJpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(grey.save(&buffer, "JPEG"));
    const QByteArray jpeg = Encode(Detailed(16, 16), 75);

    for (const QByteArray& bytes :
         {greyJpeg, QByteArray(), QByteArray("\xff"), QByteArray("PNG not JPEG"), jpeg.left(20),
          QByteArray("\xff\xd8\xff") + QByteArray(300, '\x07')}) {
        EXPECT_FALSE(Direct(bytes).has_value()) << bytes.left(8).toHex().toStdString();
    }
}

TEST(JpegDecoder, SizeIsCheckedBeforeDecoding) {
    const QByteArray jpeg = Encode(Detailed(40, 30), 75);
    std::vector<std::pair<int, int>> asked;
    EXPECT_THROW(DecodeJpegRgb(std::string_view(jpeg.constData(), jpeg.size()),
                               [&](int w, int h) {
                                   asked.emplace_back(w, h);
                                   throw Error("too large");
                               }),
                 Error);
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{40, 30}}));
}

TEST(JpegDecoder, LoadedPictureEqualsQtsDecodeAndOutlivesTheFile) {
    QTemporaryDir dir;
    const QByteArray jpeg = Encode(Detailed(120, 90), 85);
    const QString path = dir.filePath("photo.JPG");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpeg);
    }
    Picture picture = LoadPicture(path);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(SamePixels(picture.Image(), QtDecode(jpeg)));
    // Copies share the pixels, which stay until the last copy goes.
    const Picture copy = picture;
    picture = Picture();
    EXPECT_TRUE(SamePixels(copy.Image(), QtDecode(jpeg)));
}

}  // namespace
}  // namespace kolvara
