#pragma once

#include <string>

#include "result/HtmlFragment.h"

namespace kolvara::test {

// What the HTML of small documents is expected to hold: the credits of a test
// build, the credit lines they give and the FONT tag of one colour.
inline const HtmlCredits kPlainCredits{"Kolvara  Ver0.11", "http://example.test/"};
inline const std::string kCreditLines =
    "この画像は<FONT COLOR=RED><B>『Kolvara  Ver0.11』</B></FONT>で作成したものです。<BR>"
    "ホームページはこちら → <A HREF=\"http://example.test/\"><FONT COLOR=BLUE><U>"
    "http://example.test/</U></FONT></A>";

inline std::string Tag(const char* hex) {
    return std::string("<FONT COLOR=") + hex +
           " style=\"line-height: 100%; BACKGROUND-COLOR: " + hex + "\" FACE=\"ＭＳ Ｐゴシック\">";
}

}  // namespace kolvara::test
