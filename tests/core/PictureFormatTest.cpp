/*
 * Holds the rules for judging a picture from little data: its format by file extension or by
 * leading bytes, the length a metafile header declares, and the width and height that are allowed.
 * The tests share no state and mostly run tables of inputs against expected answers, where
 * std::nullopt stands for no answer. EmfHeader and WmfPlaceable build valid heads, and the tests
 * then overwrite single fields so that one change decides the result. Those offsets follow the EMF
 * and WMF header layouts.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "FormatFixtures.h"
#include "convert/PictureFormat.h"

namespace kolvara {
namespace {

using test::EmfHeader;
using test::PutU32;
using test::WmfPlaceable;

// The whole extension has to match. Shortened forms such as "bm" and "sv" and longer ones such as
// "pngx" give no format, and neither does "jpe". Case folding covers ASCII letters only, so the
// full-width letters in the last row do not count as "png".
TEST(PictureFormat, ExtensionTableIgnoresCase) {
    struct Case {
        const char* extension;
        std::optional<PictureFormat> format;
    } cases[] = {
        {"bmp", PictureFormat::Bmp},  {"BMP", PictureFormat::Bmp},   {"ico", PictureFormat::Ico},
        {"Ico", PictureFormat::Ico},  {"emf", PictureFormat::Emf},   {"EMF", PictureFormat::Emf},
        {"wmf", PictureFormat::Wmf},  {"wMf", PictureFormat::Wmf},   {"jpg", PictureFormat::Jpeg},
        {"JPG", PictureFormat::Jpeg}, {"jpeg", PictureFormat::Jpeg}, {"JPEG", PictureFormat::Jpeg},
        {"gif", PictureFormat::Gif},  {"GIF", PictureFormat::Gif},   {"png", PictureFormat::Png},
        {"pNg", PictureFormat::Png},  {"webp", PictureFormat::Webp}, {"WebP", PictureFormat::Webp},
        {"tif", PictureFormat::Tiff}, {"TIF", PictureFormat::Tiff},  {"tiff", PictureFormat::Tiff},
        {"", std::nullopt},           {"psd", std::nullopt},         {"jpe", std::nullopt},
        {"svg", PictureFormat::Svg},  {"SVG", PictureFormat::Svg},   {"svgz", PictureFormat::Svg},
        {"SvgZ", PictureFormat::Svg}, {"svgx", std::nullopt},        {"sv", std::nullopt},
        {"pngx", std::nullopt},       {"bm", std::nullopt},          {"ｐｎｇ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatForExtension(c.extension), c.format) << c.extension;
}

TEST(PictureFormat, ListedExtensionsAreTheOnesThatLoad) {
    // Open dialogs filter by this list: each entry must load as listed, in
    // either case, and every format must be reachable through some entry.
    std::set<PictureFormat> reached;
    for (const ExtensionFormat& entry : ReadableExtensions()) {
        const std::string name(entry.extension);
        std::string upper = name;
        // toupper is undefined for negative values, hence the step through unsigned char.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Fails for an entry that is already in upper case, since such a name equals its
        // upper-case form.
        EXPECT_NE(name, upper) << "listed in lower case";
        EXPECT_EQ(FormatForExtension(name), entry.format) << name;
        EXPECT_EQ(FormatForExtension(upper), entry.format) << upper;
        reached.insert(entry.format);
    }
    // These ten formats are written out by hand, so a format that gains an extension has to be
    // added here as well. Heif, Avif and Jxl, which the next test recognises by content, are not
    // among them.
    for (const PictureFormat format :
         {PictureFormat::Bmp, PictureFormat::Ico, PictureFormat::Emf, PictureFormat::Wmf,
          PictureFormat::Jpeg, PictureFormat::Gif, PictureFormat::Png, PictureFormat::Webp,
          PictureFormat::Tiff, PictureFormat::Svg})
        EXPECT_TRUE(reached.count(format)) << PictureFormatName(format);
}

// For ISO media files the brands decide together: a major brand "mif1" gives Heif on its own, but
// Avif once "avif" is among the compatible brands. The box size bounds the brand list: 0x18 is 24
// bytes, which is 16 up to the end of the minor version plus two brands of 4.
TEST(PictureFormat, SniffsEveryFormatOfTheTable) {
    const std::string emf = EmfHeader(0, 0, 2540, 2540);
    struct Case {
        // A head whose NUL bytes matter is built with an explicit length, because conversion from
        // a plain literal stops at the first NUL. The "ftyp" literals are split since a hex escape
        // takes in every hex digit that follows: "\x18ftyp" would read the f as part of the
        // number.
        std::string head;
        std::optional<PictureFormat> format;
    } cases[] = {
        {std::string("BM\x36\x00\x00\x00", 6), PictureFormat::Bmp},
        {std::string("\0\0\1\0\2\0", 6), PictureFormat::Ico},
        {std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10), PictureFormat::Jpeg},
        {"GIF87a\x01\x00", PictureFormat::Gif},
        {"GIF89a\x01\x00", PictureFormat::Gif},
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), PictureFormat::Png},
        {emf, PictureFormat::Emf},
        {WmfPlaceable(0, 0, 100, 100, 1440), PictureFormat::Wmf},
        {std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), PictureFormat::Webp},
        {std::string("II*\0\x08\0\0\0", 8), PictureFormat::Tiff},
        {std::string("MM\0*\0\0\0\x08", 8), PictureFormat::Tiff},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\">", PictureFormat::Svg},
        {"<svg>", PictureFormat::Svg},
        {"<svg/>", PictureFormat::Svg},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<svg\n width=\"4\">",
         PictureFormat::Svg},
        {"<!-- made by hand <svg> -->\n<?xml-stylesheet href=\"a.css\"?>\t<svg >",
         PictureFormat::Svg},
        {"<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"svg11.dtd\">\n<svg>",
         PictureFormat::Svg},
        // An internal subset holds markup of its own, '>' included.
        {"<!DOCTYPE svg [\n<!ENTITY a \"x\">\n<!ENTITY b \"&a;&a;\">\n]>\n<svg>",
         PictureFormat::Svg},
        {std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10), PictureFormat::Svg},  // svgz
        // ISO base media files by their brands: the major one, then the compatible ones.
        {std::string("\0\0\0\x18"
                     "ftypheic\0\0\0\0mif1heic",
                     24),
         PictureFormat::Heif},
        {std::string("\0\0\0\x14"
                     "ftypmif1\0\0\0\0mif1",
                     20),
         PictureFormat::Heif},
        {std::string("\0\0\0\x1c"
                     "ftypavif\0\0\0\0avifmif1miaf",
                     28),
         PictureFormat::Avif},
        {std::string("\0\0\0\x18"
                     "ftypmif1\0\0\0\0mif1avif",
                     24),
         PictureFormat::Avif},
        {std::string("\xff\x0a\xfa\x1f", 4), PictureFormat::Jxl},  // a bare code stream
        {std::string("\0\0\0\x0cJXL \r\n\x87\n\0\0\0\x14", 16), PictureFormat::Jxl},
        // Near misses.
        {"", std::nullopt},
        {"B", std::nullopt},
        {"GIF88a", std::nullopt},
        {std::string("\x89PNG\r\n\x1a", 7), std::nullopt},
        {std::string("\xff\xd8", 2), std::nullopt},
        {std::string("\0\0\2\0", 4), std::nullopt},                 // a cursor, not an icon
        {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), std::nullopt},  // a sound
        {"II+\0", std::nullopt},                                    // BigTIFF
        {"<svg", std::nullopt},                                     // cut short
        {"<svgfont>", std::nullopt},
        {"<html><svg>", std::nullopt},
        {"text <svg>", std::nullopt},
        {"<?xml version=\"1.0\"?><svg:svg xmlns:svg=\"x\">", std::nullopt},
        {"<?xml version=\"1.0\"?><rdf:RDF/>", std::nullopt},
        {"<!-- never closed <svg>", std::nullopt},
        {"<?xml version=\"1.0\" <svg>", std::nullopt},
        {"<!DOCTYPE svg [ <!ENTITY a \"x\"> <svg>", std::nullopt},
        {std::string("\x1f\x8b\x07", 3), std::nullopt},  // gzip, but not deflate
        {std::string("\1\0\0\0", 4), std::nullopt},      // EMF record type, header cut short
        {std::string("\x01\x00\x09\x00\x00\x03", 6),
         std::nullopt},  // a WMF without placeable header
        {std::string("\0\0\0\x18"
                     "ftypisom\0\0\0\0isommp41",
                     24),
         std::nullopt},  // a video
        {std::string("\0\0\0\x0c"
                     "ftypheic",
                     12),
         std::nullopt},  // a box too short for brands
        // A brand beyond the first kSniffLength bytes does not count.
        {std::string("\0\0\x10\0"
                     "ftypmif1\0\0\0\0",
                     16) +
             std::string(kSniffLength, 'x') + "avif",
         PictureFormat::Heif},
        {std::string("\xff\x0b", 2), std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(SniffPictureFormat(cases[i].head), cases[i].format) << "case " << i;

    // The root element has to start within the first kSniffLength bytes.
    const std::string comment = "<!--" + std::string(kSniffLength, '-') + "-->";
    // The comment takes 4 + kSniffLength + 3 bytes, so "<svg>" starts 7 bytes past the limit.
    EXPECT_EQ(SniffPictureFormat(comment + "<svg>"), std::nullopt);
    // Here the comment takes 4 + (kSniffLength - 13) + 3 = kSniffLength - 6 bytes. The 5 bytes of
    // "<svg>" then end one byte before the limit.
    const std::string shorter = "<!--" + std::string(kSniffLength - 13, '-') + "-->";
    EXPECT_EQ(SniffPictureFormat(shorter + "<svg>"), PictureFormat::Svg);
    // Without the character after the name, the element could still turn out to be "<svgfont>", so
    // no answer is given.
    EXPECT_EQ(SniffPictureFormat(shorter + "<svg"), std::nullopt);

    std::string wrongSignature = emf;
    // The EMF signature fills bytes 40 to 43, so this spoils one letter of it while the record
    // type at byte 0 stays valid.
    wrongSignature[41] = 'X';
    EXPECT_EQ(SniffPictureFormat(wrongSignature), std::nullopt);
    std::string wrongType = emf;
    wrongType[0] = 2;
    EXPECT_EQ(SniffPictureFormat(wrongType), std::nullopt);
}

TEST(PictureFormat, MetafileLengthFromItsHeader) {
    // EMF: nBytes of the header record, at 48.
    std::string emf = EmfHeader(0, 0, 2540, 2540);
    // 3 GiB is above the largest signed 32-bit value, so the field has to be read as unsigned.
    PutU32(emf, 48, 3221225472u);
    EXPECT_EQ(MetafileDeclaredLength(emf, PictureFormat::Emf), 3221225472u);
    PutU32(emf, 48, 108);
    EXPECT_EQ(MetafileDeclaredLength(emf, PictureFormat::Emf), 108u);
    // The fixed EMF header is 88 bytes long, so 87 cannot be a true length.
    PutU32(emf, 48, 87);  // less than its own header
    EXPECT_EQ(MetafileDeclaredLength(emf, PictureFormat::Emf), std::nullopt);
    EXPECT_EQ(MetafileDeclaredLength(emf.substr(0, 87), PictureFormat::Emf), std::nullopt);

    // WMF: the placeable header, then mtSize 16-bit words (at 6 of the header
    // that follows, 28 in all), the largest being 8 GiB.
    std::string wmf = WmfPlaceable(0, 0, 1440, 720, 1440) + std::string(18, '\0');
    // 109 words are 218 bytes, and the 22 bytes of the placeable header come on top: 240.
    PutU32(wmf, 28, 109);
    EXPECT_EQ(MetafileDeclaredLength(wmf, PictureFormat::Wmf), 22u + 218u);
    // Doubling this value overflows 32 bits, so the sum has to be done in 64: 22 + 8,589,934,590
    // bytes.
    PutU32(wmf, 28, 0xFFFFFFFFu);
    EXPECT_EQ(MetafileDeclaredLength(wmf, PictureFormat::Wmf), 22u + 2 * uint64_t{0xFFFFFFFFu});
    // 8 words are 16 bytes, while the WMF header alone takes 18.
    PutU32(wmf, 28, 8);  // less than its own header
    EXPECT_EQ(MetafileDeclaredLength(wmf, PictureFormat::Wmf), std::nullopt);
    EXPECT_EQ(MetafileDeclaredLength(wmf.substr(0, 39), PictureFormat::Wmf), std::nullopt);

    // Each format's header only.
    EXPECT_EQ(MetafileDeclaredLength(emf, PictureFormat::Wmf), std::nullopt);
    EXPECT_EQ(MetafileDeclaredLength(wmf, PictureFormat::Emf), std::nullopt);
    EXPECT_EQ(MetafileDeclaredLength(wmf, PictureFormat::Png), std::nullopt);
}

// Two limits apply together: each side from 1 to 32767, and at most 8192 x 8192 = 67,108,864
// pixels. 32767 x 2049 keeps to the first but has 67,139,583 pixels. For -1 x -1 the product is a
// harmless-looking 1, so the sides have to be checked before the area.
TEST(PictureFormat, SizeLimit) {
    struct Case {
        PixelSize size;
        bool allowed;
    } cases[] = {
        {{1, 1}, true},         {{32767, 1}, true},        {{1, 32767}, true}, {{32768, 1}, false},
        {{1, 32768}, false},    {{8192, 8192}, true},   // exactly the pixel limit
        {{8192, 8193}, false},  {{32767, 2048}, true},  // 67,106,816 pixels
        {{32767, 2049}, false}, {{100000, 100000}, false}, {{0, 10}, false},   {{10, 0}, false},
        {{-1, -1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PictureSizeAllowed(c.size), c.allowed) << c.size.width << " x " << c.size.height;
}

}  // namespace
}  // namespace kolvara
