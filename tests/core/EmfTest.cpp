/*
 * Checks EmfPixelSize and EmfRecordsWellFormed on byte strings built in memory. EmfHeader supplies
 * an 88-byte header record, AppendRecord adds further records behind it, and PutU32 overwrites
 * single fields to break an otherwise valid chain. Frames are given in hundredths of a millimetre,
 * so 2540 units are one inch or 96 pixels.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "FormatFixtures.h"
#include "convert/formats/Emf.h"

namespace kolvara {
namespace {

using test::EmfHeader;
using test::PutU32;
using test::WmfPlaceable;

TEST(Emf, EmfSizeFromFrameAt96Dpi) {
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
    // One byte short of the 44 that hold the frame and the signature after it, so the size must
    // not be read.
    EXPECT_EQ(EmfPixelSize(EmfHeader(0, 0, 2540, 2540).substr(0, 43)), std::nullopt);
    EXPECT_EQ(EmfPixelSize(WmfPlaceable(0, 0, 100, 100, 96)), std::nullopt);
    // A huge frame is reported as it is, for the size limit to refuse.
    const auto huge = EmfPixelSize(EmfHeader(0, 0, 2000000000, 2540));
    ASSERT_TRUE(huge.has_value());
    // 2000000000 * 96 / 2540 = 75590551.2. The product does not fit in 32 bits, so this also
    // checks that the calculation is done in a wider type.
    EXPECT_EQ(huge->width, 75590551);
    EXPECT_FALSE(PictureSizeAllowed(*huge));
}

// Appends one EMF record of type and total size (zero-filled parameters).
void AppendRecord(std::string& emf, uint32_t type, uint32_t size) {
    // The type and size fields take 8 bytes, so a record that claims size 4 still gets room for
    // both.
    std::string record(size < 8 ? 8 : size, '\0');
    PutU32(record, 0, type);
    PutU32(record, 4, size);
    emf += record;
}

TEST(Emf, EmfRecordChainMustBeWholeAndEndInEof) {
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
    // The size field of the first record after the header. The value is a multiple of 4 and above
    // 8, so only the bounds check can refuse it; added to offset 88 in 32 bits it would wrap to
    // 72.
    PutU32(beyondEnd, 88 + 4, 0xFFFFFFF0u);
    EXPECT_FALSE(EmfRecordsWellFormed(beyondEnd));
    std::string shortHeader = withRecords({{14, 20}});
    // 40 passes the general size rules but is less than a header record needs.
    PutU32(shortHeader, 4, 40);
    EXPECT_FALSE(EmfRecordsWellFormed(shortHeader));
}

}  // namespace
}  // namespace kolvara
