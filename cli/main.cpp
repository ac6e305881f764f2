// kolvara-convert: converts a picture file into coloured text art as HTML,
// through the same steps as the start and copy buttons of the program.
#include <QGuiApplication>
#include <iostream>
#include <string>
#include <vector>

#include "cli/ConvertCommand.h"
#include "common/AppInfo.h"
#include "common/Error.h"
#include "common/qt/ProgramFont.h"
#include "common/qt/QtMessages.h"
#include "convert/qt/ConvertWhileLoading.h"
#include "convert/qt/FontMeasurer.h"
#include "result/HtmlFragment.h"

namespace {

using namespace kolvara;

// Converts the picture and writes the output the options ask for.
void Convert(const cli::ConvertOptions& o) {
    const FontMeasurer font(ProgramFont());
    // What dropping the file does, and then the start button; the labels'
    // texts come out in the order the program shows them.
    RichEditDocument document =
        ConvertPictureFile(o.picturePath, o.rowsText, o.text, font,
                           [](const std::string& line) { std::cerr << line << '\n'; });
    // What the copy button does, written out as it is made.
    cli::WriteConversion(document, DefaultCredits(), o.format, o.outputPath);
}

}  // namespace

int main(int argc, char** argv) {
    // Standard error carries the labels and the program's own messages only.
    if (qEnvironmentVariableIsEmpty("KOLVARA_DEBUG"))
        qInstallMessageHandler(kolvara::DropQtMessages);
    // No window is shown: fonts and pictures work without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<std::string> args(argv + 1, argv + argc);
    return cli::RunReportingFailures(
        [&] {
            const cli::ConvertOptions options = cli::ParseArguments(args);
            if (options.help) {
                std::cout << cli::UsageText();
                return;
            }
            if (options.version) {
                std::cout << "kolvara-convert (" << kolvara::kAppTitle << ")\n";
                return;
            }
            QGuiApplication app(argc, argv);
            kolvara::InstallFontSubstitutions();
            Convert(options);
        },
        std::cerr);
}
