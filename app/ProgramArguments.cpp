/*
 * Reads the command line in one pass from left to right and supplies the usage and version texts.
 * An argument is either an option, matched by its full text or by its bare name against two
 * tables, or a picture path. Nothing is printed here; the caller acts on the result.
 */
#include "app/ProgramArguments.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "common/AppInfo.h"

namespace kolvara {
namespace {

// The toolkit's options that take the next argument as their value, and
// those that stand alone (either with one dash or with two).
constexpr std::string_view kToolkitWithValue[] = {"platform",
                                                  "platformpluginpath",
                                                  "platformtheme",
                                                  "plugin",
                                                  "qwindowgeometry",
                                                  "geometry",
                                                  "qwindowtitle",
                                                  "title",
                                                  "qwindowicon",
                                                  "icon",
                                                  "session",
                                                  "display",
                                                  "name",
                                                  "style",
                                                  "stylesheet",
                                                  "visual",
                                                  "ncols"};
constexpr std::string_view kToolkitAlone[] = {"reverse", "testability", "nograb", "dograb",
                                              "sync",    "widgetcount", "cmap"};

// The option's name without its dashes and without "=value".
std::string_view OptionName(std::string_view argument, bool* hasValue) {
    // Needs an argument that starts with a dash, which the caller has checked. Both "--style=x"
    // and "-style=x" give "style" with hasValue set.
    argument.remove_prefix(argument.substr(0, 2) == "--" ? 2 : 1);
    const size_t equals = argument.find('=');
    *hasValue = equals != std::string_view::npos;
    // Without "=", equals is npos and substr keeps the whole name. The result points into the
    // argument's bytes, so it must not outlive them.
    return argument.substr(0, equals);
}

bool In(std::string_view name, const auto& list) {
    for (const std::string_view entry : list)
        if (entry == name) return true;
    return false;
}

}  // namespace

ProgramArguments ReadProgramArguments(int argc, const char* const* argv) {
    ProgramArguments read;
    std::optional<QByteArray> folder;
    bool onlyPictures = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.isEmpty()) continue;
        const std::string_view text(argument.constData(), static_cast<size_t>(argument.size()));
        // A lone "-" is too short to be an option and is read as a picture name.
        if (!onlyPictures && text.size() > 1 && text[0] == '-') {
            bool hasValue = false;
            const std::string_view name = OptionName(text, &hasValue);
            if (text == "--") {
                onlyPictures = true;
            } else if (text == "--help" || text == "-h") {
                // Reading goes on, so later arguments still fill the other fields.
                read.help = true;
            } else if (text == "--version") {
                read.version = true;
            } else if (In(name, kToolkitWithValue)) {
                // For "-style fusion" this steps over "fusion", which would otherwise be taken for
                // a picture; "-style=fusion" needs no step. After a last argument the loop just
                // ends.
                if (!hasValue) ++i;  // its value is the next argument
            } else if (In(name, kToolkitAlone) || name == "qmljsdebugger") {
            } else if (read.unknownOption.isEmpty()) {
                read.unknownOption = argument;
            }
            continue;
        }
        if (argument.startsWith('/')) {
            read.pictures << argument;
            continue;
        }
        // Looked up at the first relative path and kept for the rest. A failed lookup leaves the
        // folder empty but set, so it is not tried again.
        if (!folder) {
            // The folder's own bytes, which need not be UTF-8 either.
            std::error_code error;
            folder = QByteArray::fromStdString(std::filesystem::current_path(error).native());
            // At the root the folder is already "/" and gets no second slash. Dots are not
            // resolved: from /data, "../a.png" becomes "/data/../a.png".
            if (!folder->isEmpty() && !folder->endsWith('/')) *folder += '/';
        }
        // Without a current folder the name stays as given; opening it says why.
        read.pictures << *folder + argument;
    }
    return read;
}

QString ProgramUsageText() {
    return QStringLiteral(
        "使い方: kolvara [--] [PICTURE]\n"
        "\n"
        "画像を色付きの文字で描いたテキストアートに変換し、HTML としてコピーします。\n"
        "PICTURE を指定すると、その画像を読み込んだ状態で起動します。\n"
        "\n"
        "  --help      この説明\n"
        "  --version   バージョン\n"
        "  --          以降の引数はすべて画像ファイル（\"-\" で始まる名前も）\n");
}

QString ProgramVersionText() {
    return QStringLiteral("kolvara (%1)\n").arg(QString::fromUtf8(kAppTitle));
}

}  // namespace kolvara
