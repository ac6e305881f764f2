/*
 * Carries a test from raw bytes to a checked outcome: an image is encoded or read from the data
 * folder, written to a scratch folder or kept in memory, loaded, and then either probed pixel by
 * pixel or expected to throw an Error whose text is handed back. Loads by path and loads from
 * memory are wrapped as closures, so both kinds pass through the same checks. GoogleTest builds a
 * new fixture object for each test, so no test sees the scratch files of another.
 */
#pragma once

// What the picture loader's tests share: pictures encoded by Qt, a scratch
// folder, and loading a picture or its refusal with the program's message.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/Error.h"
#include "convert/qt/PictureLoader.h"

namespace kolvara::test {

inline const QString kData = QStringLiteral(KOLVARA_TEST_DATA);
// What a picture held in memory is called in messages.
inline const QString kHeldName = QStringLiteral("held picture");

// A missing file marks the test as failed but still returns empty bytes: ASSERT_TRUE cannot be
// used in a function that returns a value.
inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

inline QByteArray Encode(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, quality)) << format;
    return bytes;
}

inline QImage Solid(int width, int height, QRgb colour,
                    QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

// Every pixel different, so that a flipped, shifted or scaled decode shows.
inline QImage Gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // qRgb keeps the low eight bits of each channel, so wide images wrap: x = 39 gives red 30 * 39
    // + 5 = 1175, stored as 151. Red first repeats at x = 128.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(30 * x + 5, 50 * y + 7, 200 - 20 * x));
    return image;
}

struct Probe {
    int x, y;
    QRgb colour;
};

// Not symmetric: just the first colour must be opaque, so the loaded pixel goes first and the
// expected one second.
inline bool Near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance && qAlpha(a) == 255;
}

class PictureLoaderFixture : public ::testing::Test {
  protected:
    QString PathOf(const QString& name) const { return dir_.filePath(name); }

    // Replaces an existing file of that name. The QFile closes on return, so the bytes are on disk
    // before the caller loads the path; a subfolder in the name must already exist.
    QString Write(const QString& name, const QByteArray& bytes) const {
        const QString path = PathOf(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    // The message of the Error that loading path throws; fails the test when
    // the load succeeds.
    static std::string ErrorOf(const QString& path) {
        return ErrorOfLoad([&] { return LoadPicture(path); }, path);
    }
    // The same for bytes held in memory, shown under kHeldName.
    static std::string ErrorOfData(const QByteArray& bytes) {
        return ErrorOfLoad([&] { return LoadPictureData(bytes, kHeldName); }, kHeldName);
    }
    // Catches Error alone; another exception type escapes to GoogleTest as a failure. After an
    // unexpected success the empty result also fails the caller's comparison.
    static std::string ErrorOfLoad(const std::function<Picture()>& load, const QString& what) {
        try {
            const Picture picture = load();
            ADD_FAILURE() << "loaded " << what.toStdString() << " as " << picture.Width() << " x "
                          << picture.Height();
        } catch (const Error& e) {
            return e.what();
        }
        return {};
    }

    static void ExpectPicture(const QString& path, QSize size, const std::vector<Probe>& probes,
                              int tolerance) {
        ExpectLoaded([&] { return LoadPicture(path); }, path, size, probes, tolerance);
    }
    static void ExpectPictureData(const QByteArray& bytes, QSize size,
                                  const std::vector<Probe>& probes, int tolerance) {
        ExpectLoaded([&] { return LoadPictureData(bytes, kHeldName); }, kHeldName, size, probes,
                     tolerance);
    }
    // FAIL and ASSERT leave this function and not the calling test, so a table of cases goes on to
    // its next row.
    static void ExpectLoaded(const std::function<Picture()>& load, const QString& what, QSize size,
                             const std::vector<Probe>& probes, int tolerance) {
        SCOPED_TRACE(what.toStdString());
        Picture picture;
        try {
            picture = load();
        } catch (const Error& e) {
            FAIL() << e.what();
        }
        // The size is settled before the probes, which would otherwise read outside a smaller
        // picture.
        ASSERT_EQ(picture.Width(), size.width());
        ASSERT_EQ(picture.Height(), size.height());
        EXPECT_EQ(picture.Image().format(), QImage::Format_RGB32);
        const RasterView view = picture.View();
        // The view shares the image's pixels.
        EXPECT_EQ(view.bits, reinterpret_cast<const uint32_t*>(picture.Image().constBits()));
        EXPECT_EQ(view.width, size.width());
        EXPECT_EQ(view.height, size.height());
        for (const Probe& p : probes) {
            const QRgb got = view.Pixel(p.x, p.y);
            EXPECT_TRUE(Near(got, p.colour, tolerance))
                << "pixel (" << p.x << ", " << p.y << ") is " << std::hex << got << ", expected "
                << p.colour;
        }
    }

    QTemporaryDir dir_;
};

}  // namespace kolvara::test
