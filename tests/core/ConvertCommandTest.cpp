#include <gtest/gtest.h>

#include "cli/ConvertCommand.h"
#include "common/Error.h"
#include "convert/StringField.h"

namespace kolvara::cli {
namespace {

TEST(ConvertCommand, DefaultsAndOptions) {
    const ConvertOptions d = ParseArguments({"photo.jpg"});
    EXPECT_EQ(d.rowsText, "32");
    EXPECT_EQ(d.text, "■");
    EXPECT_EQ(d.format, ClipboardHtmlPart::kHtml);
    EXPECT_EQ(d.outputPath, "");
    EXPECT_EQ(d.picturePath, "photo.jpg");

    const ConvertOptions o =
        ParseArguments({"-r", "999", "-s", "＠", "-f", "payload", "-o", "out", "--", "-dash.png"});
    EXPECT_EQ(o.rowsText, "999");
    EXPECT_EQ(o.text, "＠");
    EXPECT_EQ(o.format, ClipboardHtmlPart::kPayload);
    EXPECT_EQ(o.outputPath, "out");
    EXPECT_EQ(o.picturePath, "-dash.png");
    const struct {
        const char* name;
        ClipboardHtmlPart part;
    } forms[] = {{"html", ClipboardHtmlPart::kHtml},
                 {"payload", ClipboardHtmlPart::kPayload},
                 {"fragment", ClipboardHtmlPart::kFragment}};
    for (const auto& f : forms)
        EXPECT_EQ(ParseArguments({"-f", f.name, "a.png"}).format, f.part) << f.name;
    EXPECT_TRUE(ParseArguments({"--help"}).help);
    EXPECT_TRUE(ParseArguments({"--version"}).version);
}

TEST(ConvertCommand, BadUsageFails) {
    const std::vector<std::vector<std::string>> bad = {
        {},                         // no picture
        {"a.png", "b.png"},         // two pictures
        {"-r"},                     // a value missing
        {"-f", "pdf", "a.png"},     // unknown format
        {"--frobnicate", "a.png"},  // unknown option
        {"-s", "", "a.png"},        // an empty string
    };
    for (const auto& args : bad) EXPECT_THROW(ParseArguments(args), Error) << args.size();
}

TEST(StringField, CodePage932AndTenCharactersAtMost) {
    EXPECT_EQ(StringFieldText("■"), "\x81\xa1");
    EXPECT_EQ(StringFieldText("0123456789").size(), 10u);
    EXPECT_EQ(StringFieldText("■■■■■■■■■■").size(), 20u);  // ten two-byte characters
    EXPECT_THROW(StringFieldText("01234567890"), Error);
    EXPECT_THROW(StringFieldText("é"), Error);
    EXPECT_THROW(StringFieldText("😀"), Error);
}

}  // namespace
}  // namespace kolvara::cli
