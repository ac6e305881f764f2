#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "common/LittleEndian.h"
#include "convert/PictureFormat.h"
#include "convert/formats/Bmp.h"
#include "convert/formats/Emf.h"
#include "convert/formats/Jpeg.h"
#include "convert/formats/Png.h"
#include "convert/formats/Svg.h"
#include "convert/formats/Wmf.h"

namespace kolvara {
namespace {

void PutU16(std::string& b, size_t at, uint16_t v) { le::PutU16(b.data() + at, v); }
void PutU32(std::string& b, size_t at, uint32_t v) { le::PutU32(b.data() + at, v); }

// The first 88 bytes of an EMF header record with the given frame (0.01 mm).
std::string EmfHeader(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    std::string b(88, '\0');
    PutU32(b, 0, 1);   // EMR_HEADER
    PutU32(b, 4, 88);  // record size
    PutU32(b, 24, static_cast<uint32_t>(left));
    PutU32(b, 28, static_cast<uint32_t>(top));
    PutU32(b, 32, static_cast<uint32_t>(right));
    PutU32(b, 36, static_cast<uint32_t>(bottom));
    std::memcpy(b.data() + 40, " EMF", 4);
    return b;
}

// A 22-byte placeable WMF header.
std::string WmfPlaceable(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch) {
    std::string b(22, '\0');
    std::memcpy(b.data(), "\xd7\xcd\xc6\x9a", 4);
    PutU16(b, 6, static_cast<uint16_t>(left));
    PutU16(b, 8, static_cast<uint16_t>(top));
    PutU16(b, 10, static_cast<uint16_t>(right));
    PutU16(b, 12, static_cast<uint16_t>(bottom));
    PutU16(b, 14, inch);
    return b;
}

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
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_NE(name, upper) << "listed in lower case";
        EXPECT_EQ(FormatForExtension(name), entry.format) << name;
        EXPECT_EQ(FormatForExtension(upper), entry.format) << upper;
        reached.insert(entry.format);
    }
    for (const PictureFormat format :
         {PictureFormat::Bmp, PictureFormat::Ico, PictureFormat::Emf, PictureFormat::Wmf,
          PictureFormat::Jpeg, PictureFormat::Gif, PictureFormat::Png, PictureFormat::Webp,
          PictureFormat::Tiff, PictureFormat::Svg})
        EXPECT_TRUE(reached.count(format)) << PictureFormatName(format);
}

TEST(PictureFormat, SniffsEveryFormatOfTheTable) {
    const std::string emf = EmfHeader(0, 0, 2540, 2540);
    struct Case {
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
    EXPECT_EQ(SniffPictureFormat(comment + "<svg>"), std::nullopt);
    const std::string shorter = "<!--" + std::string(kSniffLength - 13, '-') + "-->";
    EXPECT_EQ(SniffPictureFormat(shorter + "<svg>"), PictureFormat::Svg);
    EXPECT_EQ(SniffPictureFormat(shorter + "<svg"), std::nullopt);

    std::string wrongSignature = emf;
    wrongSignature[41] = 'X';
    EXPECT_EQ(SniffPictureFormat(wrongSignature), std::nullopt);
    std::string wrongType = emf;
    wrongType[0] = 2;
    EXPECT_EQ(SniffPictureFormat(wrongType), std::nullopt);
}

TEST(PictureFormat, SvgLengthsAt96Dpi) {
    struct Case {
        const char* length;
        std::optional<double> pixels;
    } cases[] = {
        {"120", 120},
        {"120px", 120},
        {" 12.5 ", 12.5},
        {"+7", 7},
        {".5", 0.5},
        {"1e2", 100},
        {"1E2PX", 100},
        {"1in", 96},
        {"2.54cm", 96},
        {"25.4mm", 96},
        {"101.6Q", 96},
        {"72pt", 96},
        {"6pc", 96},
        {"0", 0},
        {"3 px", std::nullopt},
        {"50%", std::nullopt},
        {"2em", std::nullopt},
        {"2ex", std::nullopt},
        {"-4", std::nullopt},
        {"", std::nullopt},
        {"px", std::nullopt},
        {"auto", std::nullopt},
        {"1e400", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"12in5", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<double> got = SvgLengthInPixels(c.length);
        ASSERT_EQ(got.has_value(), c.pixels.has_value()) << c.length;
        if (got) {
            EXPECT_NEAR(*got, *c.pixels, 1e-9) << c.length;
        }
    }
}

TEST(PictureFormat, SvgSizeFromLengthsAndViewBox) {
    struct Case {
        const char* width;
        const char* height;
        double boxWidth, boxHeight;
        std::optional<PixelSize> size;
    } cases[] = {
        {"40", "30", 400, 100, PixelSize{40, 30}},  // both lengths win over the box
        {"1in", "0.5in", 0, 0, PixelSize{96, 48}},
        {"100", "", 40, 30, PixelSize{100, 75}},  // the box gives the proportions
        {"", "60", 40, 30, PixelSize{80, 60}},
        {"100%", "100%", 40, 30, PixelSize{40, 30}},  // relative lengths: the box alone
        {"", "", 12.4, 12.5, PixelSize{12, 13}},      // rounded half up
        {"100", "", 0, 0, std::nullopt},              // nothing to take the height from
        {"", "", 0, 0, std::nullopt},                 // nothing to draw
        {"0.4", "10", 0, 0, std::nullopt},            // less than a pixel wide
        {"1e6", "1e6", 0, 0, PixelSize{1000000, 1000000}},
        {"1e300", "1", 0, 0, PixelSize{kMaxSvgSide, 1}},
        {"", "1e300", 1, 1, PixelSize{kMaxSvgSide, kMaxSvgSide}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SvgPixelSize(c.width, c.height, c.boxWidth, c.boxHeight), c.size)
            << c.width << " " << c.height << " " << c.boxWidth << " " << c.boxHeight;
    const auto huge = SvgPixelSize("1e6", "1e6", 0, 0);
    ASSERT_TRUE(huge.has_value());
    EXPECT_FALSE(PictureSizeAllowed(*huge));
}

TEST(PictureFormat, EmfSizeFromFrameAt96Dpi) {
    struct Case {
        int32_t left, top, right, bottom;
        std::optional<PixelSize> size;
    } cases[] = {
        {0, 0, 2540, 1270, PixelSize{96, 48}},      // one inch by half an inch
        {100, 200, 2640, 2740, PixelSize{96, 96}},  // only the extent counts
        {0, 0, 2645, 1322, PixelSize{100, 50}},     // 99.97 and 49.97 round to the nearest
        {0, 0, 13, 14, std::nullopt},               // 0.49 px rounds to no width
        {2540, 1270, 0, 0, PixelSize{96, 48}},      // reversed corners
        {0, 0, 0, 2540, std::nullopt},
        {0, 0, 2540, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EmfPixelSize(EmfHeader(c.left, c.top, c.right, c.bottom)), c.size)
            << c.left << "," << c.top << "," << c.right << "," << c.bottom;
    }
    EXPECT_EQ(EmfPixelSize(EmfHeader(0, 0, 2540, 2540).substr(0, 43)), std::nullopt);
    EXPECT_EQ(EmfPixelSize(WmfPlaceable(0, 0, 100, 100, 96)), std::nullopt);
    // A huge frame is reported as it is, for the size limit to refuse.
    const auto huge = EmfPixelSize(EmfHeader(0, 0, 2000000000, 2540));
    ASSERT_TRUE(huge.has_value());
    EXPECT_EQ(huge->width, 75590551);
    EXPECT_FALSE(PictureSizeAllowed(*huge));
}

// Appends one EMF record of type and total size (zero-filled parameters).
void AppendRecord(std::string& emf, uint32_t type, uint32_t size) {
    std::string record(size < 8 ? 8 : size, '\0');
    PutU32(record, 0, type);
    PutU32(record, 4, size);
    emf += record;
}

TEST(PictureFormat, EmfRecordChainMustBeWholeAndEndInEof) {
    const auto withRecords = [](std::initializer_list<std::pair<uint32_t, uint32_t>> records) {
        std::string emf = EmfHeader(0, 0, 2540, 2540);
        for (const auto& [type, size] : records) AppendRecord(emf, type, size);
        return emf;
    };
    EXPECT_TRUE(EmfRecordsWellFormed(withRecords({{14, 20}})));
    EXPECT_TRUE(EmfRecordsWellFormed(withRecords({{39, 24}, {43, 24}, {14, 20}})));
    // Bytes after the end record do not matter.
    EXPECT_TRUE(EmfRecordsWellFormed(withRecords({{14, 20}}) + "trailing"));

    struct Case {
        const char* what;
        std::string bytes;
    } bad[] = {
        {"no end record", withRecords({{39, 24}})},
        {"end record cut short", withRecords({{14, 20}}).substr(0, 88 + 12)},
        {"record size below 8", withRecords({{39, 4}, {14, 20}})},
        {"record size not a multiple of 4", withRecords({{39, 22}, {14, 20}})},
        {"second header", withRecords({{1, 88}, {14, 20}})},
        {"header only", EmfHeader(0, 0, 2540, 2540)},
        {"empty", ""},
    };
    for (const auto& c : bad) EXPECT_FALSE(EmfRecordsWellFormed(c.bytes)) << c.what;

    std::string beyondEnd = withRecords({{39, 24}, {14, 20}});
    PutU32(beyondEnd, 88 + 4, 0xFFFFFFF0u);
    EXPECT_FALSE(EmfRecordsWellFormed(beyondEnd));
    std::string shortHeader = withRecords({{14, 20}});
    PutU32(shortHeader, 4, 40);
    EXPECT_FALSE(EmfRecordsWellFormed(shortHeader));
}

TEST(PictureFormat, WmfSizeFromPlaceableHeaderAt96Dpi) {
    struct Case {
        int16_t left, top, right, bottom;
        uint16_t inch;
        std::optional<PixelSize> size;
    } cases[] = {
        {0, 0, 1440, 720, 1440, PixelSize{96, 48}},  // twips
        {0, 0, 100, 50, 96, PixelSize{100, 50}},     // already pixels
        {-500, -250, 500, 250, 1000, PixelSize{96, 48}},
        {0, 0, 1000, 1000, 2540, PixelSize{38, 38}},  // 37.8 rounds up
        {0, 0, 100, 50, 0, std::nullopt},             // no units per inch
        {10, 10, 10, 50, 96, std::nullopt},           // no width
        {0, 0, 32767, 32767, 1, PixelSize{3145632, 3145632}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WmfPixelSize(WmfPlaceable(c.left, c.top, c.right, c.bottom, c.inch)), c.size)
            << c.left << "," << c.top << "," << c.right << "," << c.bottom << "/" << c.inch;
    EXPECT_EQ(WmfPixelSize(WmfPlaceable(0, 0, 100, 100, 96).substr(0, 21)), std::nullopt);
    EXPECT_EQ(WmfPixelSize(EmfHeader(0, 0, 2540, 2540)), std::nullopt);
}

TEST(PictureFormat, MetafileLengthFromItsHeader) {
    // EMF: nBytes of the header record, at 48.
    std::string emf = EmfHeader(0, 0, 2540, 2540);
    PutU32(emf, 48, 3221225472u);
    EXPECT_EQ(MetafileDeclaredLength(emf, PictureFormat::Emf), 3221225472u);
    PutU32(emf, 48, 108);
    EXPECT_EQ(MetafileDeclaredLength(emf, PictureFormat::Emf), 108u);
    PutU32(emf, 48, 87);  // less than its own header
    EXPECT_EQ(MetafileDeclaredLength(emf, PictureFormat::Emf), std::nullopt);
    EXPECT_EQ(MetafileDeclaredLength(emf.substr(0, 87), PictureFormat::Emf), std::nullopt);

    // WMF: the placeable header, then mtSize 16-bit words (at 6 of the header
    // that follows, 28 in all), the largest being 8 GiB.
    std::string wmf = WmfPlaceable(0, 0, 1440, 720, 1440) + std::string(18, '\0');
    PutU32(wmf, 28, 109);
    EXPECT_EQ(MetafileDeclaredLength(wmf, PictureFormat::Wmf), 22u + 218u);
    PutU32(wmf, 28, 0xFFFFFFFFu);
    EXPECT_EQ(MetafileDeclaredLength(wmf, PictureFormat::Wmf), 22u + 2 * uint64_t{0xFFFFFFFFu});
    PutU32(wmf, 28, 8);  // less than its own header
    EXPECT_EQ(MetafileDeclaredLength(wmf, PictureFormat::Wmf), std::nullopt);
    EXPECT_EQ(MetafileDeclaredLength(wmf.substr(0, 39), PictureFormat::Wmf), std::nullopt);

    // Each format's header only.
    EXPECT_EQ(MetafileDeclaredLength(emf, PictureFormat::Wmf), std::nullopt);
    EXPECT_EQ(MetafileDeclaredLength(wmf, PictureFormat::Emf), std::nullopt);
    EXPECT_EQ(MetafileDeclaredLength(wmf, PictureFormat::Png), std::nullopt);
}

TEST(PictureFormat, BmpHeaderSize) {
    std::string info(54, '\0');
    std::memcpy(info.data(), "BM", 2);
    PutU32(info, 14, 40);
    PutU32(info, 18, 100000);
    PutU32(info, 22, static_cast<uint32_t>(-7));  // top-down rows
    EXPECT_EQ(BmpHeaderSize(info), (PixelSize{100000, 7}));

    std::string core(26, '\0');
    std::memcpy(core.data(), "BM", 2);
    PutU32(core, 14, 12);
    PutU16(core, 18, 640);
    PutU16(core, 20, 480);
    EXPECT_EQ(BmpHeaderSize(core), (PixelSize{640, 480}));

    EXPECT_EQ(BmpHeaderSize(info.substr(0, 25)), std::nullopt);
    EXPECT_EQ(BmpHeaderSize(core.substr(0, 21)), std::nullopt);
    std::string negativeWidth = info;
    PutU32(negativeWidth, 18, static_cast<uint32_t>(-5));
    EXPECT_EQ(BmpHeaderSize(negativeWidth), std::nullopt);
    std::string oddHeader = info;
    PutU32(oddHeader, 14, 8);
    EXPECT_EQ(BmpHeaderSize(oddHeader), std::nullopt);
}

std::string PngChunk(const std::string& type, uint32_t length, size_t dataBytes) {
    std::string c(4, '\0');
    for (int i = 0; i < 4; ++i) c[i] = static_cast<char>(length >> (24 - 8 * i));
    return c + type + std::string(dataBytes, 'd') + "CRC!";
}

TEST(PictureFormat, PngChunkLengthsMustFitTheFile) {
    const std::string sig("\x89PNG\r\n\x1a\n", 8);
    const std::string ihdr = PngChunk("IHDR", 13, 13);
    const struct {
        const char* name;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"whole file", sig + ihdr + PngChunk("IDAT", 5, 5) + PngChunk("IEND", 0, 0), true},
        {"chunks after IEND are not looked at", sig + ihdr + PngChunk("IEND", 0, 0) + "junk", true},
        {"text chunk claiming 2 GB", sig + ihdr + PngChunk("tEXt", 0x7FFFFFF0u, 36), false},
        {"length above 2^31 - 1", sig + ihdr + PngChunk("tEXt", 0x80000000u, 4), false},
        {"length one past the data", sig + ihdr + PngChunk("IDAT", 6, 5).substr(0, 8 + 5), false},
        {"length that fits without its CRC", sig + ihdr + PngChunk("IDAT", 5, 5).substr(0, 13),
         true},
        {"cut inside a chunk header", sig + ihdr + "\0\0", true},
        {"signature only", sig, true},
        {"not a PNG at all", "GIF89a", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PngChunksWithinFile(c.bytes), c.ok) << c.name;
    }
}

// A JPEG marker segment with its length.
std::string Segment(unsigned char marker, const std::string& payload) {
    const size_t n = payload.size() + 2;
    return std::string{'\xff', static_cast<char>(marker), static_cast<char>(n >> 8),
                       static_cast<char>(n & 0xFF)} +
           payload;
}

TEST(PictureFormat, JpegScansAreCountedByMarkerSegments) {
    const std::string soi("\xff\xd8"), eoi("\xff\xd9");
    const std::string sos = Segment(0xDA, std::string(10, '\1'));
    // Entropy-coded data with a stuffed 0xFF, a restart marker and fill bytes.
    const std::string data("\x12\xff\x00\x34\xff\xd0\x56\xff\xff", 9);
    // An APP1 segment holding a thumbnail with scans of its own.
    const std::string thumbnail = soi + sos + data + sos + data + eoi;
    const std::string app1 = Segment(0xE1, "Exif\0\0" + thumbnail);
    const struct {
        const char* name;
        std::string bytes;
        int stopAfter;
        int scans;
    } cases[] = {
        {"baseline", soi + Segment(0xC0, "x") + sos + data + eoi, 100, 1},
        {"progressive", soi + Segment(0xC2, "x") + sos + data + sos + data + sos + data + eoi, 100,
         3},
        {"thumbnail scans do not count", soi + app1 + Segment(0xC2, "x") + sos + data + eoi, 100,
         1},
        {"counting stops one past the limit", soi + sos + data + sos + data + sos + data + eoi, 1,
         2},
        {"cut in the entropy data", soi + sos + "\x12\x34", 100, 1},
        {"not a JPEG", "\x89PNG", 100, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JpegScanCount(c.bytes, c.stopAfter), c.scans) << c.name;
    }
}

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
