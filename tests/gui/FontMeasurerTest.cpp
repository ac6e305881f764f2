/*
 * Checks the program font's pixel size and the family it resolves to, then the extents that
 * FontMeasurer computes with that font for CP932 text.
 */
#include <gtest/gtest.h>

#include <QFontInfo>

#include "common/AppInfo.h"
#include "common/CodePage.h"
#include "common/qt/ProgramFont.h"
#include "convert/qt/FontMeasurer.h"

namespace kolvara {
namespace {

TEST(FontMeasurer, ProgramFontIsTwelvePixelsAndSubstituted) {
    const QFont font = ProgramFont();
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_EQ(font.family(), QString::fromUtf8(kResultFaceName));
    // The face is not installed here; the substitute must be a Japanese font.
    EXPECT_TRUE(QFontInfo(font).family().contains("IPA")) << QFontInfo(font).family().toStdString();
}

TEST(FontMeasurer, MeasuresWholeStringOnOneLine) {
    const FontMeasurer m(ProgramFont());
    const Extent block = m.Measure(*codepage::Utf8ToCp932("■"));
    const Extent two = m.Measure(*codepage::Utf8ToCp932("■■"));
    EXPECT_GT(block.cx, 0);
    EXPECT_GE(block.cy, 12);
    // Exact doubling rules out extra spacing between characters: if one block were 10 pixels wide,
    // the pair would have to be 20, at the same height.
    EXPECT_EQ(two.cx, 2 * block.cx);
    EXPECT_EQ(two.cy, block.cy);
    EXPECT_EQ(m.Measure("").cx, 0);
}

}  // namespace
}  // namespace kolvara
