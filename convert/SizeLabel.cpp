/*
 * Labels a picture with its file name and size; the name is printed by length, as a view need not
 * end in a null.
 */
#include "convert/SizeLabel.h"

#include "common/Path.h"
#include "common/StrFormat.h"

namespace kolvara {

std::string SizeLabel(std::string_view path, int32_t width, int32_t height) {
    const std::string_view name = ExtractFileName(path);
    return StrFormat("%.*s  幅 %d x 高さ %d", static_cast<int>(name.size()), name.data(), width,
                     height);
}

}  // namespace kolvara
