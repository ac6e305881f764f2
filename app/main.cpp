// kolvara: the desktop program.
#include <cstdio>

#include "ads/WebText.h"
#include "app/Application.h"
#include "app/ProgramArguments.h"
#include "app/QuitOnSignals.h"
#include "app/Startup.h"
#include "common/qt/ProgramFont.h"

int main(int argc, char** argv) {
    // The command line first: --help and --version need no display.
    const kolvara::ProgramArguments arguments = kolvara::ReadProgramArguments(argc, argv);
    if (arguments.help || arguments.version) {
        const QString text =
            arguments.help ? kolvara::ProgramUsageText() : kolvara::ProgramVersionText();
        std::fputs(text.toUtf8().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (!arguments.unknownOption.isEmpty()) {
        std::fprintf(stderr, "kolvara: 不明なオプション %s（使い方は kolvara --help）\n",
                     arguments.unknownOption.constData());
        return 1;
    }
    // First, while this is the only thread.
    kolvara::InitWebText();
    kolvara::Application app(argc, argv);
    kolvara::QuitOnTerminationSignals();
    kolvara::InstallFontSubstitutions();
    std::optional<kolvara::ProgramWindows> windows =
        kolvara::CreateProgramWindows(QCoreApplication::applicationFilePath());
    if (!windows) return 1;
    windows->frmMain->SetStartupFiles(arguments.pictures);
    // Showing runs the agreement gate; a refusal makes exec() return at once.
    windows->frmMain->show();
    const int code = app.exec();
    windows.reset();
    return code;
}
