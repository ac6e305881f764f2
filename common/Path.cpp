/*
 * Cuts paths at the last "/" and the last "." and returns views into the caller's bytes, so a
 * result lasts only as long as that text; ChangeFileExt alone builds a new string.
 */
#include "common/Path.h"

namespace kolvara {

std::string_view ExtractFileName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view ExtractFilePath(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string_view ExtractFileExt(std::string_view path) {
    // Searching only the name keeps folder dots out: "a.b/c" has no extension.
    const std::string_view name = ExtractFileName(path);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    std::string out(path.substr(0, path.size() - ExtractFileExt(path).size()));
    out.append(ext);
    return out;
}

}  // namespace kolvara
