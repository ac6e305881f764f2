#include "components/IniFileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "common/Error.h"
#include "common/Path.h"
#include "common/StrFormat.h"

namespace kolvara {

namespace inipath {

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

std::string UserSettingsFolder(const char* xdgConfigHome, const char* home) {
    if (xdgConfigHome && xdgConfigHome[0] == '/') return std::string(xdgConfigHome) + "/kolvara";
    if (home && home[0] == '/') return std::string(home) + "/.config/kolvara";
    return {};
}

std::string PlaceSettingsFile(const std::string& besideExecutable, const std::string& userFolder) {
    if (userFolder.empty()) return besideExecutable;
    struct stat st {};
    if (::lstat(besideExecutable.c_str(), &st) == 0) return besideExecutable;
    const std::string_view path = ExtractFilePath(besideExecutable);
    const std::string folder = path.empty() ? std::string(".") : std::string(path);
    // Only a folder that is there and refuses the user moves the file; any
    // other trouble is for the write to report, beside the executable.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ||
        (errno != EACCES && errno != EPERM && errno != EROFS)) {
        return besideExecutable;
    }
    return userFolder + "/" + std::string(ExtractFileName(besideExecutable));
}

}  // namespace inipath

namespace {

// Creates folder and the folders above it that are missing, for the user alone.
void MakeFolders(const std::string& folder, const std::string& fileForMessages) {
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            throw Error(StrFormat("ファイル %s を作成できません", fileForMessages.c_str()));
        }
    }
}

}  // namespace

TIniFileIo::TIniFileIo(std::string exePath)
    : exePath_(std::move(exePath)),
      userFolder_(
          inipath::UserSettingsFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))) {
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
    // The user's settings folder may not exist yet.
    const std::string& path = iniFile_->FileName();
    if (!userFolder_.empty() && path.rfind(userFolder_ + "/", 0) == 0)
        MakeFolders(userFolder_, path);
    iniFile_->UpdateFile();
    if (OnUpdateFile) OnUpdateFile(*this);
}

std::string TIniFileIo::GetIniFileName() const {
    const std::string resolved = inipath::ResolveIniFileName(fileName_, exePath_);
    // Only a file meant for the executable's folder moves; a path of its own stays.
    if (fileName_.find('/') != std::string::npos) return resolved;
    return inipath::PlaceSettingsFile(resolved, userFolder_);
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
