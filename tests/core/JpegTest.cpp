#include <gtest/gtest.h>

#include <string>

#include "convert/formats/Jpeg.h"

namespace kolvara {
namespace {

// A JPEG marker segment with its length.
std::string Segment(unsigned char marker, const std::string& payload) {
    const size_t n = payload.size() + 2;
    return std::string{'\xff', static_cast<char>(marker), static_cast<char>(n >> 8),
                       static_cast<char>(n & 0xFF)} +
           payload;
}

TEST(Jpeg, JpegScansAreCountedByMarkerSegments) {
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

}  // namespace
}  // namespace kolvara
