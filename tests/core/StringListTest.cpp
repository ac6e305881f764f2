/*
 * Checks how text splits into entries and joins again. CR LF is one break, a CR or LF alone is one
 * too, a NUL ends the text, and a final break adds no entry.
 */
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "ads/StringList.h"

namespace kolvara {
namespace {

using namespace std::string_literals;

using test::Hex;

TEST(StringListText, SplitsAtEveryLineBreakAndJoinsWithCrLf) {
    const struct {
        std::string text;
        StringList entries;
    } cases[] = {
        {"a\tb\r\nc", {"a\tb", "c"}}, {"a\nb\n", {"a", "b"}},
        {"x\r\r\ny", {"x", "", "y"}}, {"x\n\ry", {"x", "", "y"}},
        {"x\r\n\r\n", {"x", ""}},     {"\r\n", {""}},
        {"\n\n", {"", ""}},           {"a\rb\r", {"a", "b"}},
        {"ab\0cd"s, {"ab"}},          {"\0cd"s, {}},
        {"a\r\0\nb"s, {"a"}},         {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.text));
        const StringList list = StringListFromText(c.text);
        EXPECT_EQ(list, c.entries);
        std::string joined;
        // Joining ends every entry with CR LF, so "a\nb" and "a\nb\n" both come back as
        // "a\r\nb\r\n".
        for (const std::string& e : c.entries) joined += e + "\r\n";
        EXPECT_EQ(StringListText(list), joined);
    }
}

}  // namespace
}  // namespace kolvara
