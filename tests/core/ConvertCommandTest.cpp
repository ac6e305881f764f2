// The converter's command code: its options, and its output written to a file
// piece by piece: the same bytes as the payload built in memory, and nothing
// left behind when it fails.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "TestSupport.h"
#include "cli/ConvertCommand.h"
#include "common/Error.h"
#include "common/FileWrite.h"
#include "convert/ConvertRun.h"
#include "convert/Raster.h"
#include "result/ClipboardHtml.h"
#include "support/ScratchFolder.h"

namespace kolvara {
namespace {

namespace fs = std::filesystem;
using test::Sjis;

// The credits become part of the output, so the expected bytes and the written file must be made
// with the same ones.
const HtmlCredits kCredits{"Kolvara  Ver0.11", "http://example.test/"};

TEST(ConvertCommand, DefaultsAndOptions) {
    const cli::ConvertOptions d = cli::ParseArguments({"photo.jpg"});
    EXPECT_EQ(d.rowsText, "32");
    EXPECT_EQ(d.text, "■");
    EXPECT_EQ(d.format, ClipboardHtmlPart::kHtml);
    EXPECT_EQ(d.outputPath, "");
    EXPECT_EQ(d.picturePath, "photo.jpg");

    // After "--" nothing is read as an option, so a picture name may begin with a dash.
    const cli::ConvertOptions o = cli::ParseArguments(
        {"-r", "999", "-s", "＠", "-f", "payload", "-o", "out", "--", "-dash.png"});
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
        EXPECT_EQ(cli::ParseArguments({"-f", f.name, "a.png"}).format, f.part) << f.name;
    // Help and version are accepted without a picture, which is otherwise an error.
    EXPECT_TRUE(cli::ParseArguments({"--help"}).help);
    EXPECT_TRUE(cli::ParseArguments({"--version"}).version);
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
    for (const auto& args : bad) EXPECT_THROW(cli::ParseArguments(args), Error) << args.size();
}

// RunReportingFailures turns whatever the work throws into status 1 and one prefixed line. An
// Error's own text is shown as it is and bad_alloc gets the resources message; the other
// exceptions here give kInternalError, so their what() text does not reach the user.
TEST(ConvertCommand, EveryFailureEndsWithStatusOneAndTheProgramsMessage) {
    const struct {
        const char* name;
        std::function<void()> work;
        std::string message;
    } cases[] = {
        {"the program's error", [] { throw Error("ファイル a.png は開けません"); },
         "ファイル a.png は開けません"},
        {"memory", [] { throw std::bad_alloc(); }, "システム リソースが足りません"},
        {"a logic error", [] { throw std::logic_error("HTML fragment changed its length"); },
         kInternalError},
        {"a system error",
         [] {
             throw std::system_error(
                 std::make_error_code(std::errc::resource_deadlock_would_occur));
         },
         kInternalError},
        {"no exception class at all", [] { throw 42; }, kInternalError},
    };
    for (const auto& c : cases) {
        std::ostringstream err;
        EXPECT_EQ(cli::RunReportingFailures(c.work, err), 1) << c.name;
        EXPECT_EQ(err.str(), "kolvara-convert: " + c.message + "\n") << c.name;
    }
    std::ostringstream err;
    EXPECT_EQ(cli::RunReportingFailures([] {}, err), 0);
    EXPECT_EQ(err.str(), "");
}

TEST(ConvertCommand, RowsAreWhatTheRowsFieldTakes) {
    // The text is checked as a number but kept as typed, so "+7" stays "+7".
    for (const char* rows : {"1", "32", "999", "+7"})
        EXPECT_EQ(cli::ParseArguments({"-r", rows, "a.png"}).rowsText, rows);
    // 0 and 1000 lie just outside the two ends, and 2147483648 is one more than a signed 32-bit
    // integer holds: overflow must give the same message as any other bad value.
    for (const char* rows : {"0", "1000", "5462", "-1", "2147483648", "x", ""}) {
        try {
            cli::ParseArguments({"-r", rows, "a.png"});
            ADD_FAILURE() << rows;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "行数 " + std::string(rows) + " は 1 から 999 までの整数で指定してください");
        }
    }
}

// Gives each test a scratch folder of its own, so that Entries can be compared with the complete
// list of expected names and a leftover temporary file shows up.
class StreamedOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.Made());
        dir_ = scratch_.Path();
    }
    static std::string Get(const std::string& path) { return test::ReadFileBytes(path); }
    static void Put(const std::string& path, const std::string& bytes) {
        // A failed ASSERT returns from Put alone; the calling test goes on.
        ASSERT_TRUE(test::WriteFileBytes(path, bytes)) << path;
    }
    std::vector<std::string> Entries() const { return test::FolderEntries(dir_); }

    test::ScratchFolder scratch_{"kolvara-out"};
    std::string dir_;
};

// A converted picture of many colours: over a megabyte of HTML, more than the
// converter's buffer holds.
RichEditDocument Converted(const std::string& cp932) {
    // The largest channel values are 63 × 4 = 252, 47 × 5 = 235 and 7 × 30 = 210, so none carries
    // into its neighbour when shifted.
    Raster picture(64, 48);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            picture.SetPixel(x, y,
                             0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 |
                                 uint32_t((x / 8) * 30));
    RichEditDocument doc(ResultBaseFormat());
    ConvertPictureToText(doc, picture.View(), 160, cp932, test::FixedMeasurer(12, 12));
    return doc;
}

// The payload built in memory is the reference: the other two formats are cut out of it by the
// offsets in its own header. "<&>" consists of characters that HTML escapes, so the text grows on
// its way out.
TEST_F(StreamedOutputTest, EachFormatEqualsThePayloadBuiltInMemory) {
    for (const std::string& text : {Sjis("■"), std::string("<&>")}) {
        RichEditDocument doc = Converted(text);
        const std::string payload = RichTextToClipboardHtml(doc, kCredits);
        // Guards the test itself: a smaller document could fit the buffer and never be written in
        // pieces.
        ASSERT_GT(payload.size(), size_t{1} << 20);
        const ClipboardHtmlOffsets o = ParseClipboardHtmlHeader(payload);
        const struct {
            const char* format;
            ClipboardHtmlPart part;
            std::string expected;
        } cases[] = {
            {"payload", ClipboardHtmlPart::kPayload, payload},
            {"html", ClipboardHtmlPart::kHtml,
             payload.substr(o.startHtml, o.endHtml - o.startHtml)},
            {"fragment", ClipboardHtmlPart::kFragment,
             payload.substr(o.startFragment, o.endFragment - o.startFragment)},
        };
        for (const auto& c : cases) {
            const std::string path = dir_ + "/out-" + c.format + ".html";
            Put(path, "an older file");
            cli::WriteConversion(doc, kCredits, c.part, path);
            EXPECT_EQ(Get(path), c.expected) << c.format;
        }
        // The result window's save writes the same way.
        const struct {
            ClipboardHtmlPart part;
            // Taken from cases by index, so the payload must stay first and the html second in
            // that table.
            std::string expected;
        } saves[] = {
            {ClipboardHtmlPart::kHtml, cases[1].expected},
            {ClipboardHtmlPart::kPayload, cases[0].expected},
        };
        for (const auto& s : saves) {
            const std::string path = dir_ + "/saved.html";
            Put(path, "an older file");
            WriteClipboardHtmlFile(path, doc, kCredits, s.part, FileWriteMode::Output());
            EXPECT_EQ(Get(path), s.expected);
        }
    }
    // Only the outputs: no temporary file is left over.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"out-fragment.html", "out-html.html",
                                                   "out-payload.html", "saved.html"}));
}

// With no text the fragment still holds the credits. The file names have no extension: the format
// follows from the part passed in.
TEST_F(StreamedOutputTest, EmptyDocumentGivesTheCreditsInEveryFormat) {
    RichEditDocument doc(ResultBaseFormat());
    const std::string fragment = RichTextToHtmlFragment(doc, kCredits);
    cli::WriteConversion(doc, kCredits, ClipboardHtmlPart::kFragment, dir_ + "/f");
    EXPECT_EQ(Get(dir_ + "/f"), fragment);
    cli::WriteConversion(doc, kCredits, ClipboardHtmlPart::kPayload, dir_ + "/p");
    EXPECT_EQ(Get(dir_ + "/p"), FragmentToClipboardHtml(fragment));
}

TEST_F(StreamedOutputTest, FolderThatDoesNotExist) {
    RichEditDocument doc = Converted(Sjis("■"));
    const std::string path = dir_ + "/missing/out.html";
    try {
        cli::WriteConversion(doc, kCredits, ClipboardHtmlPart::kHtml, path);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        // The system's reason, in the program's words.
        EXPECT_EQ(std::string(e.what()),
                  "ファイル " + path + " を作成できません（フォルダーかファイルがありません）");
    }
    // The missing folder must not have been created on the way.
    EXPECT_TRUE(Entries().empty());
}

TEST_F(StreamedOutputTest, WriteErrorHalfWay) {
    ::rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error that the program can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::rlimit limit = saved;
    // Lowering just the soft limit allows raising it again without privileges. 4096 bytes hold the
    // old file but not the payload of over a megabyte.
    limit.rlim_cur = 4096;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::signal(SIGXFSZ, oldHandler);
        GTEST_SKIP() << "cannot limit the file size";
    }
    RichEditDocument doc = Converted(Sjis("■"));
    const std::string path = dir_ + "/out.html";
    Put(path, "old");
    // Stays empty if nothing is thrown, so the comparison below also catches a write that wrongly
    // succeeds.
    std::string message;
    try {
        cli::WriteConversion(doc, kCredits, ClipboardHtmlPart::kPayload, path);
    } catch (const Error& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit goes back before the handler; the other way round, a large write in between would
    // end the process.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(message, "ストリームへの書き込みエラー（ファイルが大きすぎます）");
    // A failed write must leave the previous file whole, and the folder listing shows that no
    // partial output stays beside it.
    EXPECT_EQ(Get(path), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.html"});
}

}  // namespace
}  // namespace kolvara
