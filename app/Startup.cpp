/*
 * Creates the application's windows and turns an exception thrown on the way into a message box
 * and an empty result.
 */
#include "app/Startup.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <cstdlib>
#include <typeinfo>

#include "common/qt/ErrorBox.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace kolvara {
namespace {

QString TypeName(const std::exception& e) {
    // The reference makes typeid give the type actually thrown, such as std::runtime_error, not
    // std::exception.
    const char* raw = typeid(e).name();
#if defined(__GNUG__)
    int status = 0;
    char* readable = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    if (status == 0 && readable) {
        QString name = QString::fromUtf8(readable);
        // The demangled name is malloc'ed and ours to free; the QString already holds a copy.
        std::free(readable);
        return name;
    }
#endif
    return QString::fromUtf8(raw);
}

}  // namespace

QString StartupFailureText(const std::exception& e) {
    const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // One arg() call fills all three places at once, so a "%1" inside the message stays as it is.
    return QStringLiteral("Exception %1 in module %2.\n%3")
        .arg(TypeName(e), module, ExceptionMessageText(QString::fromUtf8(e.what())));
}

std::optional<ProgramWindows> CreateProgramWindows(const QString& exePath) {
    ProgramWindows windows;
    try {
        windows.frmMain = std::make_unique<TfrmMain>(exePath);
        // Needs the main window first, as the dialog is built on its IniFileIo1.
        windows.frmAgree = std::make_unique<TfrmAgree>(*windows.frmMain->IniFileIo1);
        windows.frmMain->SetAgreeDialog(windows.frmAgree.get());
    } catch (const std::exception& e) {
        // Nobody else catches this: nothing is shown yet, and the program ends.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                        StartupFailureText(e), QMessageBox::Ok);
        box.exec();
        return std::nullopt;
    }
    return windows;
}

}  // namespace kolvara
