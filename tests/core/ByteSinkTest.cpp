#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/ByteSink.h"

namespace kolvara {
namespace {

TEST(ByteSink, HandsOnEveryByteInOrder) {
    std::vector<std::string> pieces;
    char buffer[4];
    ByteSink sink(buffer, sizeof buffer,
                  [&](std::string_view piece) { pieces.emplace_back(piece); });
    sink.Write("ab", 2);
    sink.Write("cd", 2);           // fills the buffer exactly
    sink.Write("e", 1);            // spills the full buffer first
    sink.Write("0123456789", 10);  // larger than the buffer: handed on as it is
    EXPECT_EQ(sink.Count(), 15u);
    sink.Flush();
    sink.Flush();  // nothing left: hands on nothing
    EXPECT_EQ(pieces, (std::vector<std::string>{"abcd", "e", "0123456789"}));
}

TEST(ByteSink, WithoutAConsumerTheBufferIsTheLimit) {
    char buffer[4];
    ByteSink sink(buffer, sizeof buffer);
    sink.Write("abc", 3);
    sink.Flush();  // no consumer: the bytes stay where they are
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_THROW(sink.Write("de", 2), std::length_error);
    EXPECT_EQ(sink.Count(), 3u);
}

}  // namespace
}  // namespace kolvara
