/*
 * Checks that StringFieldText converts UTF-8 to code page 932, limits characters and not bytes to
 * ten, and throws Error for characters the code page lacks.
 */
#include <gtest/gtest.h>

#include "common/Error.h"
#include "convert/StringField.h"

namespace kolvara {
namespace {

TEST(StringField, CodePage932AndTenCharactersAtMost) {
    EXPECT_EQ(StringFieldText("■"), "\x81\xa1");
    EXPECT_EQ(StringFieldText("0123456789").size(), 10u);
    EXPECT_EQ(StringFieldText("■■■■■■■■■■").size(), 20u);  // ten two-byte characters
    EXPECT_THROW(StringFieldText("01234567890"), Error);
    EXPECT_THROW(StringFieldText("é"), Error);
    EXPECT_THROW(StringFieldText("😀"), Error);
}

}  // namespace
}  // namespace kolvara
