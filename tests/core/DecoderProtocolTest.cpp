#include <gtest/gtest.h>

#include <set>

#include "decoder/Protocol.h"

namespace kolvara {
namespace {

using namespace std::chrono_literals;

TEST(DecoderProtocol, LimitsGrowWithThePictureAndStopAtTheCaps) {
    struct Case {
        PixelSize size;
        uint64_t bytes;
        int cpuSeconds;
    } cases[] = {
        {{96, 48}, 200, 7},                      // the usual small picture
        {{8192, 8192}, 200, 5 + 16 + 1},         // the largest picture, few records
        {{4096, 4096}, 48u << 20, 5 + 4 + 96},   // a photo embedded in an EMF
        {{8192, 8192}, kMaxMetafileBytes, 120},  // everything at once
        {{100000, 100000}, 200, 6},              // refused sizes give nothing extra
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + " x " + std::to_string(c.size.height) + ", " +
                     std::to_string(c.bytes) + " bytes");
        const DecoderLimits limits = DecoderLimitsFor(c.size, c.bytes);
        EXPECT_EQ(limits.cpuSeconds, c.cpuSeconds);
        // The wall clock never ends a helper that the CPU limit would let finish
        // on a machine that gives it a third of a core.
        EXPECT_EQ(limits.wallClock, std::chrono::seconds(3 * c.cpuSeconds));
        // Room for the pixels of the page at least twice over, never above the cap.
        const auto pixels =
            static_cast<uint64_t>(PictureSizeAllowed(c.size) ? c.size.width * c.size.height : 0);
        EXPECT_GE(limits.addressSpace, std::min(kMaxDecoderAddressSpace, 8 * pixels));
        EXPECT_LE(limits.addressSpace, kMaxDecoderAddressSpace);
    }
}

TEST(DecoderProtocol, SvgLimitsAllowForTheLargestPicture) {
    // The size of an SVG picture is unknown until the helper has read it:
    // whatever it turns out to be, the limits are those of the largest one.
    for (const uint64_t bytes : {uint64_t{1}, uint64_t{300}, uint64_t{1} << 20, kMaxSvgBytes}) {
        SCOPED_TRACE(bytes);
        const DecoderLimits svg = UnsizedLimitsFor(bytes);
        for (const PixelSize size : {PixelSize{1, 1}, PixelSize{8192, 8192}, PixelSize{32767, 2048},
                                     PixelSize{2048, 32767}}) {
            const DecoderLimits fixed = DecoderLimitsFor(size, bytes);
            EXPECT_GE(svg.cpuSeconds, fixed.cpuSeconds);
            EXPECT_GE(svg.wallClock, fixed.wallClock);
            EXPECT_GE(svg.addressSpace, fixed.addressSpace);
        }
    }
    EXPECT_EQ(UnsizedLimitsFor(300).cpuSeconds, 5 + 16 + 1);
    EXPECT_EQ(UnsizedLimitsFor(kMaxSvgBytes).cpuSeconds, 5 + 16 + 32);
}

TEST(DecoderProtocol, MessagesCarryTheirNumbersAndRefuseAnythingElse) {
    for (const DecoderMessage m : {DecoderMessage{DecoderMessageKind::kSize, 8192, 17},
                                   DecoderMessage{DecoderMessageKind::kRows, 4000, 0},
                                   DecoderMessage{DecoderMessageKind::kDone, 0, 0},
                                   DecoderMessage{DecoderMessageKind::kSize, 0xFFFFFFFF, 1}}) {
        const std::string bytes = EncodeDecoderMessage(m);
        ASSERT_EQ(bytes.size(), kDecoderMessageSize);
        const std::optional<DecoderMessage> back = DecodeDecoderMessage(bytes);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->kind, m.kind);
        EXPECT_EQ(back->first, m.first);
        EXPECT_EQ(back->second, m.second);
    }
    std::string wrongMagic = EncodeDecoderMessage({DecoderMessageKind::kSize, 1, 1});
    wrongMagic[0] = 'X';
    EXPECT_EQ(DecodeDecoderMessage(wrongMagic), std::nullopt);
    EXPECT_EQ(DecodeDecoderMessage(wrongMagic.substr(0, 11)), std::nullopt);
}

TEST(DecoderProtocol, EveryFormatHasOneNameThatLeadsBackToIt) {
    for (const PictureFormat format :
         {PictureFormat::Bmp, PictureFormat::Ico, PictureFormat::Emf, PictureFormat::Wmf,
          PictureFormat::Jpeg, PictureFormat::Gif, PictureFormat::Png, PictureFormat::Webp,
          PictureFormat::Tiff, PictureFormat::Svg, PictureFormat::Heif, PictureFormat::Jxl}) {
        const std::optional<DecoderFormat> named = DecoderFormatNamed(DecoderFormatName(format));
        ASSERT_TRUE(named.has_value()) << PictureFormatName(format);
        EXPECT_EQ(named->format, format);
        EXPECT_FALSE(named->jpegThroughQt);
    }
    // AVIF goes to the HEIF decoder; JPEG has a second name for Qt's decoder.
    EXPECT_STREQ(DecoderFormatName(PictureFormat::Avif), "heif");
    const std::optional<DecoderFormat> qt =
        DecoderFormatNamed(DecoderFormatName(PictureFormat::Jpeg, true));
    ASSERT_TRUE(qt.has_value());
    EXPECT_TRUE(qt->jpegThroughQt);
    EXPECT_EQ(DecoderFormatNamed("exe"), std::nullopt);
    EXPECT_EQ(DecoderFormatNamed(""), std::nullopt);
}

TEST(DecoderProtocol, EveryFailureTheUserSeesHasAReason) {
    // Those the program words itself, or handles without a message.
    const std::set<DecoderFailure> own = {DecoderFailure::kOutOfMemory,
                                          DecoderFailure::kWrongFormat, DecoderFailure::kJpegForQt};
    for (int status = 0; status < 256; ++status) {
        const bool failure = status >= static_cast<int>(DecoderFailure::kBadRequest) &&
                             status <= static_cast<int>(DecoderFailure::kJpegForQt) &&
                             status != 85 && status != 86 && status != 88 &&
                             !own.count(static_cast<DecoderFailure>(status));
        EXPECT_EQ(DecoderFailureReason(status).has_value(), failure) << status;
    }
}

TEST(DecoderProtocol, ReadLimitsFollowTheFormat) {
    EXPECT_EQ(MaxPictureBytes(PictureFormat::Svg), kMaxSvgBytes);
    EXPECT_EQ(MaxPictureBytes(PictureFormat::Emf), kMaxMetafileBytes);
    EXPECT_EQ(MaxPictureBytes(PictureFormat::Avif), kMaxPhotoBytes);
    // An uncompressed picture of the largest size fits, at 8 bytes a pixel.
    EXPECT_GE(MaxPictureBytes(PictureFormat::Tiff), uint64_t{kMaxPicturePixels} * 8);
    EXPECT_GE(MaxPictureBytes(PictureFormat::Bmp), uint64_t{kMaxPicturePixels} * 4);
}

}  // namespace
}  // namespace kolvara
