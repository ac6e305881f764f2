#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "components/IniFile.h"

namespace kolvara {

// Keeps the program's settings in an INI file beside the executable, reads and
// writes Boolean flags and, unless AutoUpdateFile is off, writes the whole file
// back after every change. An installed program, whose folder the user cannot
// write, keeps the file in the user's configuration folder instead.
class TIniFileIo {
  public:
    // exePath is the full path of the running program file (UTF-8). The file
    // is loaded at once; throws kolvara::Error when it exists but cannot be read.
    explicit TIniFileIo(std::string exePath);
    TIniFileIo(const TIniFileIo&) = delete;
    TIniFileIo& operator=(const TIniFileIo&) = delete;
    // Changes not yet flushed are dropped.
    ~TIniFileIo();

    bool ReadFlag(std::string_view section, std::string_view ident, bool def) const;
    void WriteFlag(std::string_view section, std::string_view ident, bool value,
                   bool deleteIfFalse);
    // Writes the whole file, then raises OnUpdateFile. On a failure the change
    // stays in memory and OnUpdateFile is not raised.
    void FlushFile();

    // Where the file lives: FileName resolved against the executable's folder,
    // or, for a file meant for that folder where it neither exists nor can be
    // written, the same name in the user's configuration folder.
    std::string GetIniFileName() const;

    const std::string& FileName() const { return fileName_; }
    // A different value (letter case counts) re-points and reloads; an equal one
    // does nothing. When the reload throws, the new name is kept and the old
    // content stays in memory.
    void SetFileName(const std::string& value);

    bool AutoUpdateFile() const { return autoUpdateFile_; }
    // Turning it on writes the file at once, even when nothing changed.
    void SetAutoUpdateFile(bool value);

    // Raised after each write of the file; skipped when empty.
    std::function<void(TIniFileIo& sender)> OnUpdateFile;

  private:
    std::string exePath_;
    // Where the user's own settings files go ($XDG_CONFIG_HOME/kolvara); taken
    // from the environment once, at construction.
    std::string userFolder_;
    std::unique_ptr<TSettingsFile> iniFile_;
    std::string fileName_;
    bool autoUpdateFile_ = true;
};

// Where the settings file lies.
namespace inipath {

// The settings file for fileName next to the executable at exePath.
std::string ResolveIniFileName(std::string_view fileName, std::string_view exePath);

// The program's folder among the user's settings: $XDG_CONFIG_HOME/kolvara, or
// $HOME/.config/kolvara when XDG_CONFIG_HOME is unset, empty or relative.
// Empty when neither variable gives an absolute folder.
std::string UserSettingsFolder(const char* xdgConfigHome, const char* home);

// Where a settings file meant for the executable's folder goes: there when it
// exists there already (a portable copy) or the folder may be written;
// otherwise its file name in userFolder. An empty userFolder keeps it where it is.
std::string PlaceSettingsFile(const std::string& besideExecutable, const std::string& userFolder);

}  // namespace inipath

}  // namespace kolvara
