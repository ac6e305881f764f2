#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/Error.h"
#include "convert/ConvertRun.h"
#include "convert/Raster.h"

namespace kolvara {
namespace {

using test::Sjis;

// A picture whose pixel (x, y) has a colour that names its position.
Raster Numbered(int32_t w, int32_t h) {
    Raster r(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            r.SetPixel(x, y, 0xFF000000u | uint32_t(y) << 8 | uint32_t(x));
    return r;
}

// The whole source stretched onto the whole destination, a row at a time.
void StretchNearest(const RasterView& source, Raster& destination) {
    const NearestSampler sampler(source, destination.Width(), destination.Height());
    for (int32_t y = 0; y < destination.Height(); ++y) sampler.SampleRow(y, destination.Row(y));
}

TEST(Stretch, EnlargingRepeatsPixelsWithoutBlending) {
    const Raster src = Numbered(2, 2);
    Raster dst(6, 4);
    StretchNearest(src.View(), dst);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(dst.Pixel(x, y), src.Pixel(x / 3, y / 2)) << x << "," << y;
}

TEST(Stretch, ShrinkingTakesThePixelUnderEachCentre) {
    const Raster src = Numbered(10, 10);
    Raster dst(2, 5);
    StretchNearest(src.View(), dst);
    EXPECT_EQ(dst.Pixel(0, 0), src.Pixel(2, 1));
    EXPECT_EQ(dst.Pixel(1, 4), src.Pixel(7, 9));
}

TEST(Stretch, StridedViewAndZeroSizedGrid) {
    const Raster wide = Numbered(4, 2);
    const RasterView left{wide.View().bits, 2, 2, 4};  // the left half only
    Raster dst(2, 2);
    StretchNearest(left, dst);
    EXPECT_EQ(dst.Pixel(1, 1), wide.Pixel(1, 1));
    Raster empty(0, 3);
    StretchNearest(left, empty);  // nothing to fill, nothing to crash
}

TEST(ConvertRun, GridOfStringsInCellColours) {
    // 640 × 480 with a 12 × 12 "■" at 32 rows gives 42 columns.
    Raster pic = Numbered(640, 480);
    RichEditDocument doc(ResultBaseFormat());
    ConvertPictureToText(doc, pic.View(), 32, Sjis("■"), test::FixedMeasurer(12, 12));
    const std::string row = [] {
        std::string r;
        for (int i = 0; i < 42; ++i) r += Sjis("■");
        return r + "\r\n";
    }();
    std::string all;
    for (int i = 0; i < 32; ++i) all += row;
    ASSERT_EQ(doc.Text(), all);
    Raster grid(42, 32);
    StretchNearest(pic.View(), grid);
    for (int32_t y : {0, 17, 31})
        for (int32_t x : {0, 20, 41}) {
            const int32_t pos = y * static_cast<int32_t>(row.size()) + 2 * x;
            const CellFormat f = doc.FormatAt(pos);
            EXPECT_EQ(f.text, PixelToColorRef(grid.Pixel(x, y)));
            EXPECT_EQ(f.back, f.text);
            EXPECT_EQ(f.effects, 0u);
            EXPECT_EQ(doc.FormatAt(pos + 1), f);
        }
}

TEST(ConvertRun, TwoCharacterStringsFillEveryCellWhole) {
    Raster pic(4, 2);
    pic.SetPixel(0, 0, 0xFF123456);
    RichEditDocument doc(ResultBaseFormat());
    ConvertPictureToText(doc, pic.View(), 2, "ab", test::FixedMeasurer(7, 12));  // "ab" 14 × 12
    // ((2 × 12) × 4) / 14 / 2 = 3 columns of "ab".
    EXPECT_EQ(doc.Text(), "ababab\r\nababab\r\n");
    EXPECT_EQ(doc.FormatAt(1).back, PixelToColorRef(0xFF123456));
}

TEST(ConvertRun, ZeroRowsAndZeroColumns) {
    Raster pic(10, 1000);
    RichEditDocument doc(ResultBaseFormat());
    ConvertPictureToText(doc, pic.View(), 0, Sjis("■"), test::FixedMeasurer(12, 12));
    EXPECT_EQ(doc.Text(), "");
    // A very tall narrow picture: no cell fits, each row is an empty line.
    ConvertPictureToText(doc, pic.View(), 3, Sjis("■"), test::FixedMeasurer(12, 12));
    EXPECT_EQ(doc.Text(), "\r\n\r\n\r\n");
    // The breaks carry the caret's format: still the automatic colours.
    EXPECT_EQ(doc.FormatAt(0).effects, kCfeAutoColor | kCfeAutoBackColor);
}

// A picture decoded only as far as its reader has waited for: the rows below
// are still black. Decoding fails at row failAt.
class DecodedOnWait : public RowProgress {
  public:
    DecodedOnWait(const Raster& whole, int32_t failAt)
        : whole_(whole), shown_(whole.Width(), whole.Height()), failAt_(failAt) {
        for (int32_t y = 0; y < shown_.Height(); ++y)
            for (int32_t x = 0; x < shown_.Width(); ++x) shown_.SetPixel(x, y, 0xFF000000u);
    }
    bool WaitForRows(int32_t count) const override {
        if (count > failAt_) return false;
        for (; decoded_ < count; ++decoded_)
            for (int32_t x = 0; x < whole_.Width(); ++x)
                shown_.SetPixel(x, decoded_, whole_.Pixel(x, decoded_));
        return true;
    }
    RasterView View() const {
        RasterView view = shown_.View();
        view.progress = this;
        return view;
    }
    int32_t Decoded() const { return decoded_; }

  private:
    const Raster& whole_;
    mutable Raster shown_;
    mutable int32_t decoded_ = 0;
    int32_t failAt_;
};

TEST(ConvertRun, APictureStillBeingDecodedIsReadOnlyAsFarAsItCame) {
    const Raster pic = Numbered(90, 70);
    RichEditDocument whole(ResultBaseFormat());
    ConvertPictureToText(whole, pic.View(), 9, Sjis("■"), test::FixedMeasurer(12, 12));

    const DecodedOnWait decoding(pic, pic.Height());
    RichEditDocument progressive(ResultBaseFormat());
    ConvertPictureToText(progressive, decoding.View(), 9, Sjis("■"), test::FixedMeasurer(12, 12));
    ASSERT_EQ(progressive.Text(), whole.Text());
    for (int32_t i = 0; i < whole.TextLength(); ++i)
        ASSERT_EQ(progressive.FormatAt(i), whole.FormatAt(i)) << i;
    // Nothing below the last sampled row (the one under the last grid row's centre) was waited for.
    EXPECT_EQ(decoding.Decoded(), (2 * 8 + 1) * 70 / 18 + 1);
}

TEST(ConvertRun, RowsThatStopComingEndTheRun) {
    const Raster pic = Numbered(90, 70);
    const DecodedOnWait decoding(pic, 30);
    RichEditDocument doc(ResultBaseFormat());
    EXPECT_THROW(
        ConvertPictureToText(doc, decoding.View(), 9, Sjis("■"), test::FixedMeasurer(12, 12)),
        PictureRowsMissing);
    // Grid rows 0 to 3 read source rows up to 27; row 4 needs row 35.
    EXPECT_EQ(decoding.Decoded(), 28);
}

TEST(ConvertRun, GridsTheProgramCannotHoldFailBeforeAllocating) {
    Raster pic(4000, 3000);
    RichEditDocument doc(ResultBaseFormat());
    for (int32_t rows : {-3, 100000}) {
        try {
            ConvertPictureToText(doc, pic.View(), rows, Sjis("■"), test::FixedMeasurer(12, 12));
            ADD_FAILURE() << rows;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "システム リソースが足りません");
        }
    }
    EXPECT_EQ(doc.TextLength(), 0);
    EXPECT_THROW(ConvertPictureToText(doc, pic.View(), 8, "", test::FixedMeasurer(12, 12)), Error);
}

}  // namespace
}  // namespace kolvara
