#pragma once

#include <QString>
#include <string_view>

namespace kolvara {

// Code page 932 bytes as Qt text.
QString FromCp932(std::string_view cp932);

}  // namespace kolvara
