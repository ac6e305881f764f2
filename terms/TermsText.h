#pragma once

#include <string>

namespace kolvara {

// The terms of use shown before the first start: 47 lines joined by CR LF,
// UTF-8. The last two lines carry the build's contact address and home page.
std::string TermsText();

}  // namespace kolvara
