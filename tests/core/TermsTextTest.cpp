/*
 * Pins the terms text to a fixed layout of 47 numbered lines and checks the parts of it that carry
 * meaning: headings, indentation, empty lines, the names of controls and the contact block. Each
 * test splits the text anew and first asserts the line count, because the line numbers used
 * afterwards index straight into the list. Adding or removing a line of the text therefore means
 * renumbering the expectations here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuildConfig.h"
#include "common/CodePage.h"
#include "terms/TermsText.h"

namespace kolvara {
namespace {

// Lines as the memo shows them, numbered from 1 (index 0 stays unused).
std::vector<std::string> NumberedLines(const std::string& text) {
    std::vector<std::string> lines{""};
    size_t start = 0;
    for (;;) {
        const size_t at = text.find("\r\n", start);
        lines.push_back(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        // The rest after the last break becomes a line too, even when it is empty. A text of 46
        // breaks thus gives 47 lines, and the vector has 48 elements with the unused first one.
        if (at == std::string::npos) break;
        start = at + 2;
    }
    return lines;
}

// rfind from position 0 can match at the very start alone, which makes it a prefix test that does
// not search the rest of the line.
bool IsHeading(const std::string& line) { return line.rfind("◆", 0) == 0; }

TEST(TermsTextTest, FortySevenCrLfLinesInCodePage932) {
    const std::string text = TermsText();
    const std::vector<std::string> lines = NumberedLines(text);
    ASSERT_EQ(lines.size(), 48u);
    for (size_t n = 1; n < lines.size(); ++n) {
        // A lone CR or LF would make the memo show a different set of lines.
        EXPECT_EQ(lines[n].find_first_of("\r\n"), std::string::npos) << "line " << n;
    }
    // The conversion has no value when a character is missing from code page 932, so one such
    // character anywhere in the text fails here.
    EXPECT_TRUE(codepage::Utf8ToCp932(text).has_value());
    EXPECT_EQ(lines[1], "Kolvara Ve0.11");
}

TEST(TermsTextTest, HeadingsAtTheirLinesAndBodyLinesLedByOneTab) {
    const std::vector<std::string> lines = NumberedLines(TermsText());
    ASSERT_EQ(lines.size(), 48u);
    const std::vector<std::pair<size_t, std::string>> headings = {
        {3, "◆はじめに"},
        {7, "◆概要"},
        {12, "◆インストール"},
        {17, "◆使い方"},
        {38, "◆著作権・使用上の注意"},
        {45, "◆連絡先"},
    };
    for (const auto& [n, heading] : headings) EXPECT_EQ(lines[n], heading) << "line " << n;

    size_t headingCount = 0;
    // Starts at 2 because the version line has neither a tab nor the heading mark.
    for (size_t n = 2; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        if (line.empty()) continue;
        if (IsHeading(line)) {
            ++headingCount;
            continue;
        }
        // An assertion, since line[1] below needs a second byte. It also rejects a line that holds
        // nothing but its tab.
        ASSERT_GE(line.size(), 2u) << "line " << n;
        EXPECT_EQ(line[0], '\t') << "line " << n;
        EXPECT_NE(line[1], '\t') << "line " << n;
    }
    // Catches a heading at a line the table does not list, which the comparison above would miss.
    EXPECT_EQ(headingCount, headings.size());
}

// Two empty lines end a section, one separates paragraphs; each group of the
// text stands on its own lines.
TEST(TermsTextTest, EmptyLinesSeparateSectionsAndParagraphs) {
    const std::vector<std::string> lines = NumberedLines(TermsText());
    ASSERT_EQ(lines.size(), 48u);
    EXPECT_FALSE(lines[47].empty());
    for (size_t n = 1; n < lines.size();) {
        if (!lines[n].empty()) {
            ++n;
            continue;
        }
        // n is the first empty line of a group, as filled lines are stepped over one at a time;
        // run counts the group.
        size_t run = 0;
        while (n + run < lines.size() && lines[n + run].empty()) ++run;
        // Must come before the next line is looked at: with empty lines at the end, n + run would
        // be one past the last element.
        ASSERT_LT(n + run, lines.size()) << "the text ends in empty lines";
        const bool beforeHeading = IsHeading(lines[n + run]);
        if (n == 2) {
            EXPECT_EQ(run, 1u) << "after the version line";
        } else if (beforeHeading) {
            EXPECT_EQ(run, 2u) << "before the heading at line " << n + run;
        } else {
            EXPECT_EQ(run, 1u) << "between paragraphs at line " << n;
        }
        n += run;
    }
    // The request about the credit lines is a paragraph of its own, 34-35.
    EXPECT_TRUE(lines[33].empty());
    EXPECT_FALSE(lines[32].empty());
    for (size_t n : {4, 8, 9, 13, 14, 18, 34, 35, 39, 40, 41, 42, 46}) {
        EXPECT_FALSE(lines[n].empty()) << "line " << n;
    }
}

TEST(TermsTextTest, SectionsSayWhatTheProgramIs) {
    const std::vector<std::string> lines = NumberedLines(TermsText());
    ASSERT_EQ(lines.size(), 48u);
    // Both ends are included. The callers' ranges stay below 48, which the assertion above makes
    // valid.
    auto within = [&](size_t from, size_t to, const std::string& needle) {
        for (size_t n = from; n <= to; ++n) {
            if (lines[n].find(needle) != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(within(8, 9, "Linux"));
    EXPECT_TRUE(within(8, 9, "HTML"));
    EXPECT_TRUE(within(13, 14, "kolvara"));
    EXPECT_TRUE(within(18, 19, "kolvara を起動"));
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("Windows"), std::string::npos) << line;
        EXPECT_EQ(line.find(".exe"), std::string::npos) << line;
    }
    for (const char* caption : {"「同意する」", "「高さ(行数)」", "「使用文字」", "「■」",
                                "「作成開始」", "「クリップボードにコピー」"}) {
        EXPECT_TRUE(within(18, 32, caption)) << caption;
    }
}

TEST(TermsTextTest, ContactBlockEndsTheTextWithTheBuildSettings) {
    const std::string text = TermsText();
    const std::vector<std::string> lines = NumberedLines(text);
    ASSERT_EQ(lines.size(), 48u);
    EXPECT_EQ(lines[46], std::string("\tE-Mail : ") + build::kContactEmail);
    EXPECT_EQ(lines[47], std::string("\tURL    : ") + build::kHomeUrl);
    // Lines are joined, not terminated: nothing follows the URL.
    EXPECT_NE(text.substr(text.size() - 2), "\r\n");
}

}  // namespace
}  // namespace kolvara
