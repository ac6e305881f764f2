/*
 * Checks that the chunk lengths in a PNG are compared with the bytes really present, using small
 * strings whose declared and actual lengths differ.
 */
#include <gtest/gtest.h>

#include <string>

#include "convert/formats/Png.h"

namespace kolvara {
namespace {

// The declared length goes out big-endian, as PNG stores it (13 becomes 0, 0, 0, 13), and is
// independent of dataBytes. The checksum is filler.
std::string PngChunk(const std::string& type, uint32_t length, size_t dataBytes) {
    std::string c(4, '\0');
    for (int i = 0; i < 4; ++i) c[i] = static_cast<char>(length >> (24 - 8 * i));
    return c + type + std::string(dataBytes, 'd') + "CRC!";
}

TEST(Png, PngChunkLengthsMustFitTheFile) {
    const std::string sig("\x89PNG\r\n\x1a\n", 8);
    const std::string ihdr = PngChunk("IHDR", 13, 13);
    const struct {
        const char* name;
        std::string bytes;
        // False only for a chunk whose data runs past the end: length 6 with 5 bytes left fails,
        // length 5 passes even without its CRC.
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

}  // namespace
}  // namespace kolvara
