/*
 * Checks the conversion of pixels to sRGB through a colour profile: which profiles yield no
 * conversion, which colour space a header names, and what RGB, grey and CMYK pixels become. A
 * pixel test asks SrgbConversion::ToSrgb for a conversion, asserts that it is not null, then lets
 * Convert overwrite 32-bit words in place. The Adobe RGB test takes its expected values from
 * lcms2's floating point path; the other pixel tests compare with fixed numbers.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "convert/ColorProfile.h"
#include "support/PhotoFixtures.h"

namespace kolvara {
namespace {

// Packs alpha into the top byte, then red, green and blue. The casts come before the shifts
// because 255 << 24 does not fit a signed int. Nothing masks the arguments, so they must lie in 0
// to 255.
uint32_t Argb(int a, int r, int g, int b) {
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 |
           static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

// The same colours through lcms2's floating point path, unoptimised: what
// the optimised eight-bit transform must come within a step of.
std::array<double, 3> Reference(const std::string& profile, bool grey, std::array<double, 3> in) {
    cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), profile.size());
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t =
        cmsCreateTransform(source, grey ? TYPE_GRAY_DBL : TYPE_RGB_DBL, srgb, TYPE_RGB_DBL,
                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    std::array<double, 3> out{};
    // lcms2's double formats take RGB and grey as 0 to 1, so 128 goes in as 0.502. For a grey
    // profile just in[0] is read.
    for (double& v : in) v /= 255;
    cmsDoTransform(t, in.data(), out.data(), 1);
    // Colours outside sRGB, such as a saturated Adobe RGB green, can leave the range 0 to 1 here,
    // while an eight-bit channel stops at its ends.
    for (double& v : out) v = std::clamp(v, 0.0, 1.0) * 255;
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    return out;
}

// Compares in eight-bit steps and ignores alpha; a test that cares about alpha checks the top byte
// itself.
void ExpectNear(uint32_t pixel, std::array<double, 3> rgb, double tolerance) {
    EXPECT_NEAR((pixel >> 16) & 0xFF, rgb[0], tolerance);
    EXPECT_NEAR((pixel >> 8) & 0xFF, rgb[1], tolerance);
    EXPECT_NEAR(pixel & 0xFF, rgb[2], tolerance);
}

TEST(ColorProfile, SrgbProfilesConvertNothing) {
    EXPECT_EQ(SrgbConversion::ToSrgb(test::SrgbProfile(), ProfilePixels::Rgb), nullptr);
    EXPECT_EQ(SrgbConversion::ToSrgb(test::SrgbGreyProfile(), ProfilePixels::Gray), nullptr);
    EXPECT_EQ(SrgbConversion::ToSrgb("", ProfilePixels::Rgb), nullptr);
}

TEST(ColorProfile, ProfilesThatDoNotFitThePixelsConvertNothing) {
    std::string broken = test::AdobeRgbProfile();
    // An ICC header alone takes 128 bytes, so this cuts it short.
    broken.resize(100);
    std::string link = test::AdobeRgbProfile();
    link.replace(12, 4, "link");  // a device link: describes no picture
    // Damaged signatures of a class and a colour space that name none.
    std::string noClass = test::AdobeRgbProfile();
    // Header bytes 12 to 15 hold the profile class and 16 to 19 the colour space. The escape ends
    // after F0 because n is no hexadecimal digit.
    noClass.replace(12, 4, "\xF0ntr");
    std::string noSpace = test::AdobeRgbProfile();
    noSpace.replace(16, 4, "\xF6GB ");
    EXPECT_EQ(SrgbConversion::ToSrgb(broken, ProfilePixels::Rgb), nullptr);
    EXPECT_EQ(SrgbConversion::ToSrgb(link, ProfilePixels::Rgb), nullptr);
    EXPECT_EQ(SrgbConversion::ToSrgb(noClass, ProfilePixels::Rgb), nullptr);
    EXPECT_EQ(SrgbConversion::ToSrgb(noSpace, ProfilePixels::Rgb), nullptr);
    EXPECT_EQ(SrgbConversion::ToSrgb(test::AdobeRgbProfile(), ProfilePixels::Gray), nullptr);
    EXPECT_EQ(SrgbConversion::ToSrgb(test::GreyProfile(1.0), ProfilePixels::Rgb), nullptr);
    EXPECT_EQ(SrgbConversion::ToSrgb(test::AdobeRgbProfile(), ProfilePixels::Cmyk), nullptr);
}

TEST(ColorProfile, ProfileColorSpaceFromTheHeader) {
    EXPECT_EQ(ProfileColorSpace(test::AdobeRgbProfile()), ProfilePixels::Rgb);
    EXPECT_EQ(ProfileColorSpace(test::GreyProfile(2.2)), ProfilePixels::Gray);
    EXPECT_EQ(ProfileColorSpace(test::NaiveCmykProfile()), ProfilePixels::Cmyk);
    EXPECT_EQ(ProfileColorSpace("short"), std::nullopt);
}

TEST(ColorProfile, AdobeRgbConvertsWithinAStepOfTheReferenceAndKeepsAlpha) {
    const std::string profile = test::AdobeRgbProfile();
    const auto conversion = SrgbConversion::ToSrgb(profile, ProfilePixels::Rgb);
    ASSERT_NE(conversion, nullptr);
    const std::array<std::array<int, 3>, 6> colours{
        {{0, 128, 0}, {200, 100, 50}, {30, 60, 220}, {128, 128, 128}, {255, 255, 255}, {0, 0, 0}}};
    std::vector<uint32_t> pixels;
    // Alpha runs 0, 40, 80 up to 200, so a conversion that fixes it at 255 is noticed. The first
    // pixel is fully transparent, yet its colour must be converted too.
    for (size_t i = 0; i < colours.size(); ++i)
        pixels.push_back(
            Argb(static_cast<int>(40 * i), colours[i][0], colours[i][1], colours[i][2]));
    conversion->Convert(pixels.data(), pixels.size());
    for (size_t i = 0; i < colours.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectNear(pixels[i],
                   Reference(profile, false,
                             {double(colours[i][0]), double(colours[i][1]), double(colours[i][2])}),
                   1.0);
        EXPECT_EQ(pixels[i] >> 24, 40 * i);
    }
    // The numbers do change: Adobe RGB's (200, 100, 50) is far redder in sRGB.
    EXPECT_GT(static_cast<int>((pixels[1] >> 16) & 0xFF), 200 + 10);
}

TEST(ColorProfile, GreyProfileConvertsGreyAndKeepsAlpha) {
    // With a gamma of 1.0 the sRGB curve alone changes the value: 128/255 = 0.502, and 1.055 ×
    // 0.502^(1/2.4) − 0.055 = 0.737, which is 188 of 255.
    const auto conversion = SrgbConversion::ToSrgb(test::GreyProfile(1.0), ProfilePixels::Gray);
    ASSERT_NE(conversion, nullptr);
    uint32_t pixels[] = {Argb(255, 128, 128, 128), Argb(7, 0, 0, 0), Argb(255, 255, 255, 255)};
    conversion->Convert(pixels, 3);
    // Linear light 128/255 is sRGB 188.
    EXPECT_EQ(pixels[0], Argb(255, 188, 188, 188));
    EXPECT_EQ(pixels[1], Argb(7, 0, 0, 0));
    EXPECT_EQ(pixels[2], Argb(255, 255, 255, 255));
}

TEST(ColorProfile, CmykConvertsThroughTheProfileInEitherStorage) {
    const std::string profile = test::NaiveCmykProfile();
    const auto plain = SrgbConversion::ToSrgb(profile, ProfilePixels::Cmyk);
    const auto inverted = SrgbConversion::ToSrgb(profile, ProfilePixels::CmykInverted);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(inverted, nullptr);
    // C, M, Y, K bytes in memory; the profile makes R = (1 - C)(1 - K) and so on.
    const auto cmyk = [](int c, int m, int y, int k) {
        // Copying bytes keeps C first in memory on any byte order, unlike Argb, which builds a
        // value. Convert reads the word as four ink bytes and leaves an ARGB value in its place.
        const uint8_t bytes[4] = {uint8_t(c), uint8_t(m), uint8_t(y), uint8_t(k)};
        uint32_t word;
        std::memcpy(&word, bytes, 4);
        return word;
    };
    uint32_t pixels[] = {cmyk(0, 0, 0, 0), cmyk(255, 0, 0, 0), cmyk(0, 0, 0, 255),
                         cmyk(0, 128, 255, 0)};
    plain->Convert(pixels, 4);
    EXPECT_EQ(pixels[0], Argb(255, 255, 255, 255));
    ExpectNear(pixels[1], {0, 255, 255}, 2);
    ExpectNear(pixels[2], {0, 0, 0}, 2);
    ExpectNear(pixels[3], {255, 127, 0}, 2);

    // Inverted storage keeps 255 minus the ink, so these are the first two colours above: no ink,
    // then full cyan.
    uint32_t invertedPixels[] = {cmyk(255, 255, 255, 255), cmyk(0, 255, 255, 255)};
    inverted->Convert(invertedPixels, 2);
    EXPECT_EQ(invertedPixels[0], Argb(255, 255, 255, 255));
    ExpectNear(invertedPixels[1], {0, 255, 255}, 2);
}

TEST(ColorProfile, CodePointsGiveTheirPrimariesAndCurves) {
    // sRGB, and unknown or high dynamic range ones, need no profile.
    EXPECT_EQ(RgbProfileForCodePoints(1, 13), "");
    EXPECT_EQ(RgbProfileForCodePoints(2, 2), "");
    EXPECT_EQ(RgbProfileForCodePoints(9, 16), "");  // BT.2020 with PQ
    EXPECT_EQ(RgbProfileForCodePoints(99, 13), "");

    // Display P3: (200, 100, 100) is sRGB (215, 93, 97), worked out from the
    // primaries' matrices and the sRGB curve both use.
    const auto p3 = SrgbConversion::ToSrgb(RgbProfileForCodePoints(12, 13), ProfilePixels::Rgb);
    ASSERT_NE(p3, nullptr);
    uint32_t pixels[] = {Argb(255, 200, 100, 100), Argb(255, 255, 255, 255)};
    p3->Convert(pixels, 2);
    ExpectNear(pixels[0], {215, 93, 97}, 2);
    // Both spaces have the same white point, so white must come through exactly.
    EXPECT_EQ(pixels[1], Argb(255, 255, 255, 255));

    // BT.709 primaries with the BT.709 curve: 128 is linear light
    // ((128/255 + 0.099) / 1.099)^(1/0.45) = 0.2615, which sRGB codes as 140.
    const auto bt709 = SrgbConversion::ToSrgb(RgbProfileForCodePoints(1, 1), ProfilePixels::Rgb);
    ASSERT_NE(bt709, nullptr);
    // The primaries already match sRGB here, so the curve alone moves the grey; left at 128 it
    // would miss by 12.
    uint32_t grey = Argb(255, 128, 128, 128);
    bt709->Convert(&grey, 1);
    ExpectNear(grey, {140, 140, 140}, 1);
}

}  // namespace
}  // namespace kolvara
