// Photos as image viewers show them: upright by their EXIF orientation, in
// sRGB colours by their embedded profile, and the photo formats of today's
// phones and the web (HEIF, AVIF, JPEG XL), decoded in the helper.

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QImageWriter>
#include <QProcess>
#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/ColorProfile.h"
#include "convert/PhotoMetadata.h"
#include "gui/PictureLoaderFixture.h"
#include "support/PhotoFixtures.h"

namespace kolvara {
namespace {

using namespace test;

// The six blocks of 16 × 16 of the fixtures: A B C over D E F (the colours of
// tests/data/make_photo_fixtures.sh).
const std::array<QRgb, 6> kBlocks = {qRgb(200, 50, 50),  qRgb(50, 200, 50),  qRgb(50, 50, 200),
                                     qRgb(200, 200, 50), qRgb(200, 50, 200), qRgb(50, 200, 200)};
constexpr int kBlock = 16;

QImage SixBlocks(const std::array<QRgb, 6>& colours = kBlocks) {
    QImage image(3 * kBlock, 2 * kBlock, QImage::Format_RGB32);
    for (int i = 0; i < 6; ++i)
        for (int y = 0; y < kBlock; ++y)
            for (int x = 0; x < kBlock; ++x)
                image.setPixel((i % 3) * kBlock + x, (i / 3) * kBlock + y, colours[i]);
    return image;
}

// A layout of blocks by their letters, rows top down: {"DA", "EB", "FC"}.
using Layout = std::vector<std::string>;

QSize SizeOf(const Layout& layout) {
    return {kBlock * static_cast<int>(layout[0].size()), kBlock * static_cast<int>(layout.size())};
}

// The centre of every block, expected in the colour its letter names; '.' is white.
std::vector<Probe> Probes(const Layout& layout, const std::array<QRgb, 6>& colours = kBlocks) {
    std::vector<Probe> probes;
    for (size_t row = 0; row < layout.size(); ++row)
        for (size_t col = 0; col < layout[row].size(); ++col) {
            const char letter = layout[row][col];
            probes.push_back({static_cast<int>(col) * kBlock + kBlock / 2,
                              static_cast<int>(row) * kBlock + kBlock / 2,
                              letter == '.' ? qRgb(255, 255, 255) : colours[letter - 'A']});
        }
    return probes;
}

QByteArray Bytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
std::string String(const QByteArray& b) {
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// A TIFF written by Qt's writer with an orientation tag, then set to orientation.
QByteArray TiffWithOrientation(const QImage& image, int orientation) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    EXPECT_TRUE(writer.write(image));
    // The little-endian directory entry: Orientation, SHORT, one value.
    const QByteArray entry("\x12\x01\x03\x00\x01\x00\x00\x00", 8);
    const qsizetype at = bytes.indexOf(entry);
    EXPECT_GE(at, 0) << "no orientation tag written";
    if (at >= 0) bytes[at + 8] = static_cast<char>(orientation);
    return bytes;
}

// Qt's TIFF writer embeds the image's colour space as its ICC profile tag.
QByteArray TiffWithProfile(QImage image, const std::string& profile) {
    image.setColorSpace(QColorSpace::fromIccProfile(Bytes(profile)));
    const QByteArray bytes = Encode(image, "TIFF");
    EXPECT_EQ(ReadPhotoMetadata(PictureFormat::Tiff, String(bytes)).iccProfile, profile)
        << "the writer left the profile out";
    return bytes;
}

// A CMYK JPEG written by libjpeg with the given profile; inverted stores 255
// for no ink and writes the Adobe marker, as Adobe applications do.
QByteArray CmykJpeg(const std::vector<std::array<uint8_t, 4>>& inks, bool inverted,
                    const std::string& profile) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = kBlock * static_cast<JDIMENSION>(inks.size());
    info.image_height = kBlock;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, JCS_CMYK);
    info.write_Adobe_marker = inverted;
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(profile.data()),
                           static_cast<unsigned>(profile.size()));
    std::vector<JSAMPLE> row;
    for (const auto& ink : inks)
        for (int x = 0; x < kBlock; ++x)
            for (const uint8_t v : ink) row.push_back(static_cast<JSAMPLE>(inverted ? 255 - v : v));
    for (int y = 0; y < kBlock; ++y) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    std::free(out);
    return bytes;
}

// Profiles as cameras, scanners and printers ship them (Debian: libgs-common):
// a98 (Adobe RGB), rommrgb (ProPhoto), default_cmyk (a LUT-based CMYK
// printer profile of 187 KB), default_gray and srgb.
std::string ShippedProfile(const char* name) {
    QFile file(QStringLiteral("/usr/share/color/icc/ghostscript/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name << " is missing (Debian: libgs-common)";
    return String(file.readAll());
}

class PhotoLoadingTest : public PictureLoaderFixture {
  protected:
    // What lcms2's own calculator makes of the colours (numbers 0 to 255 for
    // RGB and grey, percentages of ink for CMYK) in the profile, converted to
    // sRGB with relative colorimetric intent.
    std::vector<QRgb> Transicc(const std::string& profile,
                               const std::vector<std::vector<double>>& colours) {
        const QString file = Write("profile.icc", Bytes(profile));
        QProcess process;
        process.start("transicc", {"-n", "-s", "-t1", "-i" + file, "-o*sRGB"});
        EXPECT_TRUE(process.waitForStarted()) << "transicc (Debian: liblcms2-utils) is missing";
        for (const auto& colour : colours) {
            std::string line;
            for (const double v : colour) line += std::to_string(v) + " ";
            process.write(QByteArray::fromStdString(line + "\n"));
        }
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished());
        std::vector<QRgb> converted;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            double r, g, b;
            if (std::sscanf(line.constData(), "%lf %lf %lf", &r, &g, &b) == 3)
                converted.push_back(qRgb(static_cast<int>(r + 0.5), static_cast<int>(g + 0.5),
                                         static_cast<int>(b + 0.5)));
        }
        EXPECT_EQ(converted.size(), colours.size()) << process.readAllStandardError().constData();
        return converted;
    }

    // The colour at the centre of each block of the picture file at path.
    static std::vector<QRgb> BlockColours(const QString& path, int blocks) {
        const Picture picture = LoadPicture(path);
        std::vector<QRgb> colours;
        for (int i = 0; i < blocks; ++i)
            colours.push_back(
                picture.View().Pixel((i % 3) * kBlock + kBlock / 2, (i / 3) * kBlock + kBlock / 2) |
                0xFF000000u);
        return colours;
    }
};

TEST_F(PhotoLoadingTest, EveryOrientationOfEveryFormatIsShownUpright) {
    // The stored picture is A B C over D E F; what a viewer shows for each orientation.
    const Layout upright[9] = {{},
                               {"ABC", "DEF"},
                               {"CBA", "FED"},
                               {"FED", "CBA"},
                               {"DEF", "ABC"},
                               {"AD", "BE", "CF"},
                               {"DA", "EB", "FC"},
                               {"FC", "EB", "DA"},
                               {"CF", "BE", "AD"}};
    const QImage stored = SixBlocks();
    const QByteArray jpeg = Encode(stored, "JPEG", 100);
    const QByteArray png = Encode(stored, "PNG");
    const QByteArray webp = Encode(stored, "WEBP", 100);  // lossless
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        const struct {
            const char* name;
            QByteArray bytes;
            int tolerance;
        } cases[] = {
            {"photo.jpg",
             Bytes(InsertIntoJpeg(String(jpeg), JpegSegment(0xE1, ExifWithOrientation(o)))), 4},
            // PNG's eXIf holds the TIFF structure without the mark, here little-endian.
            {"photo.png",
             Bytes(InsertIntoPng(String(png),
                                 PngChunkOf("eXIf", ExifWithOrientation(o, true).substr(6)))),
             0},
            {"photo.webp", Bytes(ExtendedWebp(String(webp), 48, 32, ExifWithOrientation(o), "")),
             0},
            {"photo.tif", TiffWithOrientation(stored, o), 0},
        };
        for (const auto& c : cases) {
            ExpectPicture(Write(c.name, c.bytes), SizeOf(upright[o]), Probes(upright[o]),
                          c.tolerance);
            // Held in memory (pasted), recognised by its content: the same.
            ExpectPictureData(c.bytes, SizeOf(upright[o]), Probes(upright[o]), c.tolerance);
        }
    }
}

TEST_F(PhotoLoadingTest, EmbeddedProfilesConvertAsLcmsToolsDo) {
    // Numbers that mean other colours under the profiles than in sRGB.
    const std::array<QRgb, 6> numbers = {qRgb(200, 100, 50), qRgb(40, 160, 60),
                                         qRgb(30, 60, 220),  qRgb(128, 128, 128),
                                         qRgb(230, 220, 20), qRgb(90, 20, 120)};
    const QImage picture = SixBlocks(numbers);
    const QImage grey = SixBlocks().convertToFormat(QImage::Format_Grayscale8);
    const std::string adobe = AdobeRgbProfile();
    const std::string linearGrey = GreyProfile(1.0);

    const struct {
        const char* name;
        QByteArray untagged, tagged;
        std::string profile;
        bool grey;
        bool moves = true;  // whether the profile's numbers differ from sRGB's
    } cases[] = {
        {"adobe.jpg", Encode(picture, "JPEG", 100),
         Bytes(InsertIntoJpeg(String(Encode(picture, "JPEG", 100)), IccSegments(adobe)[0])), adobe,
         false},
        {"adobe.png", Encode(picture, "PNG"),
         Bytes(InsertIntoPng(String(Encode(picture, "PNG")), IccpChunk(adobe))), adobe, false},
        {"adobe.webp", Encode(picture, "WEBP", 100),
         Bytes(ExtendedWebp(String(Encode(picture, "WEBP", 100)), 48, 32, "", adobe)), adobe,
         false},
        {"adobe.tif", Encode(picture, "TIFF"), TiffWithProfile(picture, adobe), adobe, false},
        {"grey.png", Encode(grey, "PNG"),
         Bytes(InsertIntoPng(String(Encode(grey, "PNG")), IccpChunk(linearGrey))), linearGrey,
         true},
        {"grey.jpg", Encode(grey, "JPEG", 100),
         Bytes(InsertIntoJpeg(String(Encode(grey, "JPEG", 100)), IccSegments(linearGrey)[0])),
         linearGrey, true},
        // Profiles as shipped: their curves are tables, not formulas.
        {"a98.jpg", Encode(picture, "JPEG", 100),
         Bytes(InsertIntoJpeg(String(Encode(picture, "JPEG", 100)),
                              IccSegments(ShippedProfile("a98.icc"))[0])),
         ShippedProfile("a98.icc"), false},
        {"prophoto.png", Encode(picture, "PNG"),
         Bytes(InsertIntoPng(String(Encode(picture, "PNG")),
                             IccpChunk(ShippedProfile("rommrgb.icc")))),
         ShippedProfile("rommrgb.icc"), false},
        {"shipped-grey.jpg", Encode(grey, "JPEG", 100),
         Bytes(InsertIntoJpeg(String(Encode(grey, "JPEG", 100)),
                              IccSegments(ShippedProfile("default_gray.icc"))[0])),
         ShippedProfile("default_gray.icc"), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The numbers as decoded, then what lcms2's calculator makes of them.
        const std::vector<QRgb> raw = BlockColours(Write(QString("raw-") + c.name, c.untagged), 6);
        std::vector<std::vector<double>> in;
        for (const QRgb v : raw)
            in.push_back(
                c.grey ? std::vector<double>{double(qRed(v))}
                       : std::vector<double>{double(qRed(v)), double(qGreen(v)), double(qBlue(v))});
        const std::vector<QRgb> expected = Transicc(c.profile, in);
        const std::vector<QRgb> got = BlockColours(Write(c.name, c.tagged), 6);
        ASSERT_EQ(expected.size(), got.size());
        bool moved = false;
        for (size_t i = 0; i < got.size(); ++i) {
            // The eight-bit transform (curves and a fixed-point matrix) comes within
            // a step or two of the calculator's floating point.
            EXPECT_TRUE(Near(got[i], expected[i], 2))
                << "block " << i << ": " << std::hex << got[i] << ", expected " << expected[i];
            moved = moved || !Near(expected[i], raw[i], 4);
        }
        EXPECT_EQ(moved, c.moves) << "whether the profile changes the colours";
    }
}

TEST_F(PhotoLoadingTest, SidewaysPhotoWithAProfileIsConvertedAndTurned) {
    // Converted as its rows come in, or all at once before it is turned: the
    // same colours either way.
    const std::string jpeg = String(Encode(Gradient(7, 5), "JPEG", 95));
    const std::string icc = IccSegments(AdobeRgbProfile())[0];
    const Picture upright = LoadPicture(Write("upright.jpg", Bytes(InsertIntoJpeg(jpeg, icc))));
    const Picture turned = LoadPicture(
        Write("turned.jpg",
              Bytes(InsertIntoJpeg(jpeg, icc + JpegSegment(0xE1, ExifWithOrientation(3))))));
    ASSERT_EQ(turned.Image().size(), upright.Image().size());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(turned.View().Pixel(6 - x, 4 - y), upright.View().Pixel(x, y))
                << x << ", " << y;
    const Picture plain = LoadPicture(Write("plain.jpg", Bytes(jpeg)));
    EXPECT_NE(plain.View().Pixel(3, 2), upright.View().Pixel(3, 2))
        << "the profile changed nothing";
}

TEST_F(PhotoLoadingTest, CmykJpegConvertsThroughItsProfile) {
    // Inks (C, M, Y, K), as a printer's profile would turn them into colours.
    const std::vector<std::array<uint8_t, 4>> inks = {{0, 0, 0, 0},     {255, 0, 0, 0},
                                                      {0, 128, 255, 0}, {64, 64, 64, 128},
                                                      {0, 0, 0, 255},   {200, 30, 90, 10}};
    std::vector<std::vector<double>> percent;
    for (const auto& ink : inks) {
        std::vector<double> p;
        for (const uint8_t v : ink) p.push_back(v * 100.0 / 255.0);
        percent.push_back(p);
    }
    // A profile of our own, and a printer's as shipped (187 KB: three JPEG segments).
    for (const std::string& profile : {NaiveCmykProfile(), ShippedProfile("default_cmyk.icc")}) {
        SCOPED_TRACE(std::to_string(profile.size()) + " bytes of profile");
        const std::vector<QRgb> expected = Transicc(profile, percent);
        ASSERT_EQ(expected.size(), inks.size());
        for (const bool inverted : {true, false}) {
            SCOPED_TRACE(inverted ? "inverted, with the Adobe marker" : "plain");
            const Picture picture =
                LoadPicture(Write("cmyk.jpg", CmykJpeg(inks, inverted, profile)));
            ASSERT_EQ(picture.Width(), kBlock * 6);
            for (size_t i = 0; i < inks.size(); ++i) {
                const QRgb got =
                    picture.View().Pixel(static_cast<int>(i) * kBlock + kBlock / 2, kBlock / 2);
                // JPEG's rounding of the inks, then the grid of 17 points an
                // ink that lcms2 makes of a CMYK profile's tables for eight-bit
                // pixels: within 6 of the calculator, which reads the tables
                // themselves.
                EXPECT_TRUE(Near(got | 0xFF000000u, expected[i], 6))
                    << "ink " << i << ": " << std::hex << got << ", expected " << expected[i];
            }
        }
    }
}

TEST_F(PhotoLoadingTest, UntaggedAndSrgbTaggedPhotosKeepTheirExactNumbers) {
    const QImage gradient = Gradient(7, 5);
    const std::string srgb = SrgbProfile();
    const QByteArray jpeg = Encode(gradient, "JPEG", 90);
    const QByteArray png = Encode(gradient, "PNG");
    const QByteArray webp = Encode(gradient, "WEBP", 100);
    const struct {
        const char* name;
        QByteArray plain, tagged;
    } cases[] = {
        {"srgb.jpg", jpeg,
         Bytes(InsertIntoJpeg(String(jpeg),
                              IccSegments(srgb)[0] + JpegSegment(0xE1, ExifWithOrientation(1))))},
        {"srgb.png", png, Bytes(InsertIntoPng(String(png), IccpChunk(srgb)))},
        {"srgb.webp", webp, Bytes(ExtendedWebp(String(webp), 7, 5, ExifWithOrientation(1), srgb))},
        {"srgb.tif", Encode(gradient, "TIFF"), TiffWithProfile(gradient, srgb)},
        {"shipped-srgb.png", png,
         Bytes(InsertIntoPng(String(png), IccpChunk(ShippedProfile("srgb.icc"))))},
        {"srgb-grey.png", Encode(gradient.convertToFormat(QImage::Format_Grayscale8), "PNG"),
         Bytes(InsertIntoPng(
             String(Encode(gradient.convertToFormat(QImage::Format_Grayscale8), "PNG")),
             IccpChunk(SrgbGreyProfile())))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture plain = LoadPicture(Write(QString("plain-") + c.name, c.plain));
        const Picture tagged = LoadPicture(Write(c.name, c.tagged));
        ASSERT_EQ(tagged.Image().size(), plain.Image().size());
        for (int y = 0; y < plain.Height(); ++y)
            for (int x = 0; x < plain.Width(); ++x)
                ASSERT_EQ(tagged.View().Pixel(x, y), plain.View().Pixel(x, y)) << x << ", " << y;
    }
}

TEST_F(PhotoLoadingTest, HeifAvifAndJpegXlLoadUprightInSrgb) {
    // Display P3's numbers of the blocks, in sRGB, as lcms2's calculator makes them.
    std::vector<std::vector<double>> numbers;
    for (const QRgb v : kBlocks)
        numbers.push_back({double(qRed(v)), double(qGreen(v)), double(qBlue(v))});
    const std::vector<QRgb> fromP3 = Transicc(RgbProfileForCodePoints(12, 13), numbers);
    ASSERT_EQ(fromP3.size(), 6u);
    std::array<QRgb, 6> p3;
    std::copy(fromP3.begin(), fromP3.end(), p3.begin());

    const struct {
        const char* file;
        Layout layout;
        int tolerance;
        std::array<QRgb, 6> colours = kBlocks;
    } cases[] = {
        // Lossless encodes; HEIF's goes through YCbCr in the library.
        {"six-blocks.heic", {"ABC", "DEF"}, 2},
        {"six-blocks.avif", {"ABC", "DEF"}, 0},
        {"six-blocks.jxl", {"ABC", "DEF"}, 0},
        // Rotation and mirroring properties: a quarter turn anticlockwise, a mirror.
        {"six-blocks-irot.avif", {"CF", "BE", "AD"}, 0},
        {"six-blocks-imir.avif", {"CBA", "FED"}, 0},
        // Display P3 by an embedded profile and by colour code points.
        {"six-blocks-p3.heic", {"ABC", "DEF"}, 3, p3},
        {"six-blocks-p3.avif", {"ABC", "DEF"}, 2, p3},
        // A transparent block is white; of two pictures, the primary one.
        {"six-blocks-alpha.heic", {"ABC", "DE."}, 2},
        {"two-images.heic", {"ABC", "DEF"}, 2},
    };
    for (const auto& c : cases) {
        const QString path = kData + "/" + c.file;
        ExpectPicture(path, SizeOf(c.layout), Probes(c.layout, c.colours), c.tolerance);
        // Without an extension: recognised by its content.
        ExpectPictureData(ReadAll(path), SizeOf(c.layout), Probes(c.layout, c.colours),
                          c.tolerance);
    }
    // An animation: its first frame (red, then lime).
    ExpectPicture(kData + "/animated.jxl", {4, 4},
                  {{0, 0, qRgb(255, 0, 0)}, {3, 3, qRgb(255, 0, 0)}}, 0);
}

TEST_F(PhotoLoadingTest, BrokenPhotosAreRefusedWithTheProgramsMessage) {
    const QByteArray heic = ReadAll(kData + "/six-blocks.heic");
    const QByteArray avif = ReadAll(kData + "/six-blocks.avif");
    const QByteArray jxl = ReadAll(kData + "/six-blocks.jxl");
    // A picture 40000 pixels wide by its ispe property; libheif itself refuses it.
    QByteArray wide = heic;
    const qsizetype ispe = wide.indexOf("ispe");
    ASSERT_GT(ispe, 0);
    wide[ispe + 8] = 0, wide[ispe + 9] = 0, wide[ispe + 10] = char(0x9C), wide[ispe + 11] = 0x40;

    const std::string broken = "データが壊れているか途中で切れています";
    const struct {
        const char* name;
        QByteArray bytes;
        const char* format;
        std::string reason;
    } cases[] = {
        {"cut.heic", heic.left(heic.size() * 2 / 3), "HEIF", broken},
        {"cut.avif", avif.left(avif.size() - 40), "AVIF", broken},
        {"cut.jxl", jxl.left(jxl.size() / 2), "JPEG XL", broken},
        {"empty.heic", QByteArray(), "HEIF", "内容が HEIF 形式ではありません"},
        {"png.heic", Encode(SixBlocks(), "PNG"), "HEIF", "内容が HEIF 形式ではありません"},
        {"heic.jxl", heic, "JPEG XL", "内容が JPEG XL 形式ではありません"},
        {"wide.heic", wide, "HEIF", "大きさが上限を超えています"},
    };
    for (const auto& c : cases) {
        const QString path = Write(c.name, c.bytes);
        EXPECT_EQ(ErrorOf(path), "ファイル " + path.toStdString() + " は " + c.format +
                                     " 画像として読めません（" + c.reason + "）");
    }
}

}  // namespace
}  // namespace kolvara
