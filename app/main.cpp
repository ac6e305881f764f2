// kolvara: the desktop program.
#include "ads/WebText.h"
#include "app/Application.h"
#include "app/QuitOnSignals.h"
#include "app/Startup.h"
#include "common/qt/ProgramFont.h"

int main(int argc, char** argv) {
    // First, while this is the only thread.
    kolvara::InitWebText();
    kolvara::Application app(argc, argv);
    kolvara::QuitOnTerminationSignals();
    kolvara::InstallFontSubstitutions();
    std::optional<kolvara::ProgramWindows> windows =
        kolvara::CreateProgramWindows(QCoreApplication::applicationFilePath());
    if (!windows) return 1;
    // What is left of the arguments once the toolkit has taken its options.
    windows->frmMain->SetStartupFiles(kolvara::PictureArguments(argc, argv));
    // Showing runs the agreement gate; a refusal makes exec() return at once.
    windows->frmMain->show();
    const int code = app.exec();
    windows.reset();
    return code;
}
