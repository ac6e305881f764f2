// kolvara-convert: converts a picture file into coloured text art as HTML,
// through the same steps as the start and copy buttons of the program.
#include <QGuiApplication>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/ConvertCommand.h"
#include "common/AppInfo.h"
#include "common/Error.h"
#include "common/qt/ProgramFont.h"
#include "convert/Conversion.h"
#include "convert/Estimate.h"
#include "convert/SizeLabel.h"
#include "convert/StringField.h"
#include "convert/qt/FontMeasurer.h"
#include "convert/qt/PictureLoader.h"
#include "result/HtmlFragment.h"

namespace {

using namespace kolvara;

// Converts the picture and writes the output the options ask for.
void Convert(const cli::ConvertOptions& o) {
    const std::string text = StringFieldText(o.text);
    const std::string path = o.picturePath;
    const FontMeasurer font(ProgramFont());

    // What dropping the file does, and then the start button. The run starts
    // on the rows already decoded while the rest of a JPEG is decoded beside
    // it; everything it says comes out in the order the program shows it.
    // The path's own bytes, which need not be valid UTF-8.
    const std::unique_ptr<PictureLoading> loading =
        StartLoadingPicture(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    const RasterView decoding = loading->View();
    RichEditDocument document(ResultBaseFormat());
    bool converted = false;
    std::exception_ptr runError;
    try {
        RunConversion(document, decoding, o.rowsText, o.text, font);
        converted = true;
    } catch (const PictureRowsMissing&) {
        // The direct decoder gave up part way: the picture is read again below.
    } catch (...) {
        runError = std::current_exception();
    }
    // A picture that cannot be read is the first fault, as when it is dropped.
    LoadedPicture loaded = loading->Finish();
    Picture picture = std::move(loaded.picture);
    std::cerr << SizeLabel(path, picture.Width(), picture.Height()) << '\n';
    const std::optional<std::string> estimate =
        UpdateEstimate(o.rowsText, text, font, picture.Width(), picture.Height());
    std::cerr << estimate.value_or("") << '\n';
    if (runError) std::rethrow_exception(runError);
    // A picture that another decoder read after all holds other pixels than the run saw.
    if (!converted || loaded.decodedAgain) {
        document = RichEditDocument(ResultBaseFormat());
        RunConversion(document, picture.View(), o.rowsText, o.text, font);
    }
    picture = Picture();  // the picture is not needed any more

    // What the copy button does, written out as it is made.
    cli::WriteConversion(document, DefaultCredits(), o.format, o.outputPath);
}

}  // namespace

// Standard error carries the labels and the program's own messages only.
void DropQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("KOLVARA_DEBUG")) qInstallMessageHandler(DropQtMessages);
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
