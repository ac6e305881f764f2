#include "components/IniFileIo.h"

#include <utility>

namespace kolvara {

// Paths are UTF-8 here, where every byte of a multi-byte character is 0x80 or
// above. In code page 932 the second byte of a two-byte character may be 0x5C,
// but never 0x2F or 0x2E, so searching the bytes for "/" and "." cannot hit the
// inside of a character in either encoding.
namespace inipath {

std::string_view ExtractFileExt(std::string_view path) {
    const size_t at = path.find_last_of("/.");
    if (at == std::string_view::npos || path[at] != '.') return {};
    return path.substr(at);
}

std::string_view ExtractFilePath(std::string_view path) {
    const size_t at = path.rfind('/');
    return at == std::string_view::npos ? std::string_view() : path.substr(0, at + 1);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    const std::string_view old = ExtractFileExt(path);
    std::string out(path.substr(0, path.size() - old.size()));
    out.append(ext);
    return out;
}

std::string ResolveIniFileName(std::string_view fileName, std::string_view exePath) {
    if (fileName.empty()) return ChangeFileExt(exePath, ".ini");
    std::string result;
    if (fileName.find('/') != std::string_view::npos) {
        // A path of its own, relative ones to the current directory.
        result = fileName;
    } else {
        result = std::string(ExtractFilePath(exePath)).append(fileName);
    }
    if (ExtractFileExt(fileName).empty()) result = ChangeFileExt(result, ".ini");
    return result;
}

}  // namespace inipath

TIniFileIo::TIniFileIo(std::string exePath) : exePath_(std::move(exePath)) {
    iniFile_ = std::make_unique<TSettingsFile>(GetIniFileName());
}

TIniFileIo::~TIniFileIo() = default;

bool TIniFileIo::ReadFlag(std::string_view section, std::string_view ident, bool def) const {
    return iniFile_->ReadBool(section, ident, def);
}

void TIniFileIo::WriteFlag(std::string_view section, std::string_view ident, bool value,
                           bool deleteIfFalse) {
    iniFile_->WriteFlagOrDelete(section, ident, value, deleteIfFalse);
    if (autoUpdateFile_) FlushFile();
}

void TIniFileIo::FlushFile() {
    iniFile_->UpdateFile();
    if (OnUpdateFile) OnUpdateFile(*this);
}

std::string TIniFileIo::GetIniFileName() const {
    return inipath::ResolveIniFileName(fileName_, exePath_);
}

void TIniFileIo::SetFileName(const std::string& value) {
    if (value == fileName_) return;
    fileName_ = value;
    iniFile_->Rename(GetIniFileName(), true);
}

void TIniFileIo::SetAutoUpdateFile(bool value) {
    autoUpdateFile_ = value;
    if (value) FlushFile();
}

}  // namespace kolvara
