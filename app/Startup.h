#pragma once

#include <QString>
#include <exception>
#include <memory>
#include <optional>

#include "app/TfrmMain.h"
#include "terms/qt/TfrmAgree.h"

namespace kolvara {

// The windows the application owns: the main window and the terms-of-use
// dialog. The dialog is destroyed first; the main window only watches it.
struct ProgramWindows {
    std::unique_ptr<TfrmMain> frmMain;
    std::unique_ptr<TfrmAgree> frmAgree;
};

// Creates the main window for the program file at exePath, then the dialog,
// hidden. A failure is shown in the "Application Error" box and gives no
// windows; the program then ends with exit code 1.
std::optional<ProgramWindows> CreateProgramWindows(const QString& exePath);

// The text of that box: the kind of failure and its message.
QString StartupFailureText(const std::exception& e);

}  // namespace kolvara
