#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kolvara {

// "%s  幅 %d x 高さ %d" with the file name part of path.
std::string SizeLabel(std::string_view path, int32_t width, int32_t height);

}  // namespace kolvara
