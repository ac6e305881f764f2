#include <gtest/gtest.h>

#include <string>

#include "convert/PhotoMetadata.h"
#include "support/PhotoFixtures.h"

namespace kolvara {
namespace {

using test::ExifWithOrientation;
using test::TiffWithShorts;

// The least of a JPEG file: start of image, a frame header, a scan, the end.
const std::string kJpegTail =
    std::string("\xFF\xC0\x00\x0B\x08\x00\x01\x00\x01\x01\x01\x11\x00", 13) +
    std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00\x00\xFF\xD9", 13);

std::string Jpeg(const std::string& segments) { return "\xFF\xD8" + segments + kJpegTail; }

TEST(PhotoMetadata, ExifOrientationInEitherByteOrder) {
    for (const bool little : {false, true}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::to_string(orientation) + (little ? " II" : " MM"));
            EXPECT_EQ(ExifOrientation(ExifWithOrientation(orientation, little)), orientation);
            // Without the mark, as PNG's eXIf chunk holds it.
            EXPECT_EQ(ExifOrientation(ExifWithOrientation(orientation, little).substr(6)),
                      orientation);
        }
    }
}

TEST(PhotoMetadata, ExifWithoutAUsableOrientationIsAsStored) {
    std::string longType = ExifWithOrientation(6);
    longType[6 + 8 + 2 + 12 + 3] = 4;  // the orientation entry's type: LONG
    std::string farDirectory = ExifWithOrientation(6);
    farDirectory[6 + 7] = 100;  // the first directory's offset points past the end
    const struct {
        const char* name;
        std::string exif;
    } cases[] = {
        {"no orientation tag",
         "Exif" + std::string(2, '\0') + TiffWithShorts(false, {{0x0100, 8}})},
        {"value 0", ExifWithOrientation(0)},
        {"value 9", ExifWithOrientation(9)},
        {"wrong type", longType},
        {"directory outside", farDirectory},
        {"cut inside the entry", ExifWithOrientation(6).substr(0, 6 + 8 + 2 + 12 + 6)},
        {"no TIFF header", std::string("Exif\0\0XX*\0", 10)},
        // Shorter than one directory entry, the directory inside it (found by fuzzing).
        {"ten bytes", std::string("MM\0*\0\0\0\x08\0\x01", 10)},
        {"empty", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ExifOrientation(c.exif), 1) << c.name;
}

TEST(PhotoMetadata, JpegOrientationAndProfileInPieces) {
    const std::string profile = test::AdobeRgbProfile();
    ASSERT_GT(profile.size(), 300u);
    const std::vector<std::string> pieces = test::IccSegments(profile, 200);
    ASSERT_GE(pieces.size(), 2u);

    std::string inOrder, reversed;
    for (const std::string& piece : pieces) inOrder += piece;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) reversed += *it;
    const std::string exif = test::JpegSegment(0xE1, ExifWithOrientation(8));

    for (const std::string* segments : {&inOrder, &reversed}) {
        const PhotoMetadata m = ReadPhotoMetadata(PictureFormat::Jpeg, Jpeg(exif + *segments));
        EXPECT_EQ(m.orientation, 8);
        EXPECT_EQ(m.iccProfile, profile);  // pieces joined by their numbers
    }
    // The first Exif segment counts; a second one (of a thumbnail, say) does not.
    EXPECT_EQ(ReadPhotoMetadata(PictureFormat::Jpeg,
                                Jpeg(exif + test::JpegSegment(0xE1, ExifWithOrientation(3))))
                  .orientation,
              8);
}

TEST(PhotoMetadata, JpegProfileWithAPieceMissingOrTwiceIsLeftOut) {
    const std::vector<std::string> pieces = test::IccSegments(test::AdobeRgbProfile(), 200);
    ASSERT_GE(pieces.size(), 3u);
    std::string missing, twice;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i != 1) missing += pieces[i];
        twice += pieces[i];
    }
    twice += pieces[0];
    EXPECT_EQ(ReadPhotoMetadata(PictureFormat::Jpeg, Jpeg(missing)).iccProfile, "");
    EXPECT_EQ(ReadPhotoMetadata(PictureFormat::Jpeg, Jpeg(twice)).iccProfile, "");
}

TEST(PhotoMetadata, JpegSegmentsAfterTheScanOrCutShortAreNotRead) {
    const std::string exif = test::JpegSegment(0xE1, ExifWithOrientation(6));
    // After the scan: image data, where a marker-like byte pair means nothing.
    EXPECT_EQ(ReadPhotoMetadata(PictureFormat::Jpeg, "\xFF\xD8" + kJpegTail + exif).orientation, 1);
    // A segment whose length runs past the end of the file.
    const std::string cut = "\xFF\xD8" + exif.substr(0, exif.size() - 3);
    EXPECT_EQ(ReadPhotoMetadata(PictureFormat::Jpeg, cut).orientation, 1);
}

// A PNG file's signature and header; the chunks under test come after it.
const std::string kPngHead =
    std::string("\x89PNG\r\n\x1a\n", 8) +
    test::PngChunkOf("IHDR", std::string("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13));
const std::string kPngEnd = test::PngChunkOf("IEND", "");

TEST(PhotoMetadata, PngExifAndCompressedProfile) {
    const std::string profile = test::GreyProfile(1.0);
    const std::string idat = test::PngChunkOf("IDAT", "xx");
    // eXIf may follow the image data.
    const PhotoMetadata m = ReadPhotoMetadata(
        PictureFormat::Png, kPngHead + test::IccpChunk(profile) + idat +
                                test::PngChunkOf("eXIf", ExifWithOrientation(5, true).substr(6)) +
                                kPngEnd);
    EXPECT_EQ(m.orientation, 5);
    EXPECT_EQ(m.iccProfile, profile);

    // Compressed data that is broken gives no profile, and the rest still counts.
    std::string broken = test::IccpChunk(profile);
    broken[8 + 9 + 4] ^= 0x55;
    const PhotoMetadata b = ReadPhotoMetadata(
        PictureFormat::Png,
        kPngHead + broken + test::PngChunkOf("eXIf", ExifWithOrientation(2).substr(6)) + kPngEnd);
    EXPECT_EQ(b.iccProfile, "");
    EXPECT_EQ(b.orientation, 2);
}

TEST(PhotoMetadata, WebpChunksOfOddLength) {
    // An EXIF chunk of odd length is padded; the ICC chunk after it is still found.
    std::string exif = ExifWithOrientation(7);
    exif += 'x';
    ASSERT_EQ(exif.size() % 2, 1u);
    const std::string profile = test::SrgbProfile();
    std::string file = "WEBP";
    for (const auto& [type, data] : {std::pair<std::string, std::string>{"EXIF", exif},
                                     std::pair<std::string, std::string>{"ICCP", profile}}) {
        file += type;
        test::PutLittle(file, data.size(), 4);
        file += data;
        if (data.size() % 2) file += '\0';
    }
    std::string riff = "RIFF";
    test::PutLittle(riff, file.size(), 4);
    const PhotoMetadata m = ReadPhotoMetadata(PictureFormat::Webp, riff + file);
    EXPECT_EQ(m.orientation, 7);
    EXPECT_EQ(m.iccProfile, profile);

    // The last chunk odd and its padding byte missing (found by fuzzing).
    std::string unpadded = "RIFF";
    test::PutLittle(unpadded, 4 + 8 + exif.size(), 4);
    unpadded += "WEBPEXIF";
    test::PutLittle(unpadded, exif.size(), 4);
    unpadded += exif;
    EXPECT_EQ(ReadPhotoMetadata(PictureFormat::Webp, unpadded).orientation, 7);
}

TEST(PhotoMetadata, TiffTagsOfTheFirstImage) {
    const std::string profile = test::AdobeRgbProfile();
    // Orientation and an ICC profile tag pointing at the profile after the directory.
    std::string tiff("MM\0*", 4);
    test::PutBig(tiff, 8, 4);
    test::PutBig(tiff, 2, 2);
    test::PutBig(tiff, 0x0112, 2), test::PutBig(tiff, 3, 2), test::PutBig(tiff, 1, 4);
    test::PutBig(tiff, 3, 2), test::PutBig(tiff, 0, 2);
    const size_t profileAt = 8 + 2 + 2 * 12 + 4;
    test::PutBig(tiff, 0x8773, 2), test::PutBig(tiff, 7, 2), test::PutBig(tiff, profile.size(), 4);
    test::PutBig(tiff, profileAt, 4);
    test::PutBig(tiff, 0, 4);
    ASSERT_EQ(tiff.size(), profileAt);
    const PhotoMetadata m = ReadPhotoMetadata(PictureFormat::Tiff, tiff + profile);
    EXPECT_EQ(m.orientation, 3);
    EXPECT_EQ(m.iccProfile, profile);
    // A profile said to run past the end of the file is left out.
    EXPECT_EQ(ReadPhotoMetadata(PictureFormat::Tiff, tiff + profile.substr(1)).iccProfile, "");
}

TEST(PhotoMetadata, OtherFormatsRecordNothing) {
    const PhotoMetadata m = ReadPhotoMetadata(
        PictureFormat::Gif, Jpeg(test::JpegSegment(0xE1, ExifWithOrientation(6))));
    EXPECT_EQ(m.orientation, 1);
    EXPECT_EQ(m.iccProfile, "");
}

}  // namespace
}  // namespace kolvara
