/*
 * Turns the converter's argument list into checked options, writes the finished document out, and
 * maps failures to an exit status. Bad usage and failed writes to standard output are both thrown
 * as Error, so parsing and writing can run inside the one callable given to RunReportingFailures,
 * which alone turns exceptions into a message line. Parsing has no side effects; a ConvertOptions
 * is returned only after every check has passed.
 */
#include "cli/ConvertCommand.h"

#include <cstdio>
#include <optional>

#include "common/Error.h"
#include "common/FileWrite.h"
#include "common/IntegerText.h"
#include "common/StrFormat.h"

namespace kolvara::cli {

std::string UsageText() {
    return "使い方: kolvara-convert [-r ROWS] [-s STRING] [-f html|payload|fragment] [-o FILE] "
           "PICTURE\n"
           "\n"
           "  -r ROWS     行数 (既定 32)\n"
           "  -s STRING   使用文字 (既定 \"■\"、10 文字まで)\n"
           "  -f FORMAT   html: HTML 部分 / payload: クリップボードの内容全体 / fragment: "
           "断片のみ\n"
           "  -o FILE     出力ファイル (省略時は標準出力)\n"
           "  --help      この説明\n"
           "  --version   バージョン\n";
}

namespace {

// The -f names of the clipboard payload's parts.
ClipboardHtmlPart OutputForm(const std::string& name) {
    if (name == "html") return ClipboardHtmlPart::kHtml;
    if (name == "payload") return ClipboardHtmlPart::kPayload;
    if (name == "fragment") return ClipboardHtmlPart::kFragment;
    throw Error(StrFormat("出力形式 %s は使えません (html, payload, fragment)", name.c_str()));
}

}  // namespace

ConvertOptions ParseArguments(const std::vector<std::string>& args) {
    ConvertOptions o;
    bool onlyOperands = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument whatever it looks like and advances i past it, so the loop
        // doesn't see it again. With "-r 40 a.png", i goes from 0 to 1 here, and the loop resumes
        // at "a.png". A repeated option overwrites the earlier value.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw Error(StrFormat("オプション %s には値が必要です", a.c_str()));
            return args[++i];
        };
        // Only the first "--" is swallowed; after it even "-x.png" is taken as the picture.
        if (!onlyOperands && a == "--") {
            onlyOperands = true;
        } else if (!onlyOperands && (a == "--help" || a == "-h")) {
            o.help = true;
        } else if (!onlyOperands && a == "--version") {
            o.version = true;
        } else if (!onlyOperands && a == "-r") {
            o.rowsText = value();
        } else if (!onlyOperands && a == "-s") {
            o.text = value();
        } else if (!onlyOperands && a == "-o") {
            o.outputPath = value();
        } else if (!onlyOperands && a == "-f") {
            // The size test lets a lone "-" through as an operand.
            o.format = OutputForm(value());
        } else if (!onlyOperands && a.size() > 1 && a[0] == '-') {
            throw Error(StrFormat("不明なオプション %s", a.c_str()));
        } else if (o.picturePath.empty()) {
            o.picturePath = a;
        } else {
            throw Error("画像ファイルは一つだけ指定してください");
        }
    }
    if (!o.help && !o.version && o.picturePath.empty())
        throw Error("画像ファイルを指定してください");
    // What the rows field takes: up to three digits, and at least one row.
    const std::optional<int32_t> rows = ParseInt32(o.rowsText);
    // Text that doesn't parse, "0" and "1000" all end here; "999" passes.
    if (!rows || *rows < 1 || *rows > kMaxRows)
        throw Error(StrFormat("行数 %s は 1 から %d までの整数で指定してください",
                              o.rowsText.c_str(), kMaxRows));
    // An empty string has no width: no grid can be made of it.
    if (o.text.empty()) throw Error("使用文字を指定してください");
    return o;
}

int RunReportingFailures(const std::function<void()>& work, std::ostream& err) {
    std::string message;
    try {
        work();
        return 0;
    } catch (const std::exception& e) {
        message = FailureMessage(e);
    } catch (...) {
        message = kInternalError;
    }
    // An empty message prints nothing, but the status is still 1.
    if (!message.empty()) err << "kolvara-convert: " << message << '\n';
    return 1;
}

void WriteConversion(RichEditDocument& document, const HtmlCredits& credits,
                     ClipboardHtmlPart format, const std::string& outputPath) {
    if (!outputPath.empty()) {
        WriteClipboardHtmlFile(outputPath, document, credits, format, FileWriteMode::Output());
        return;
    }
    StreamClipboardHtml(
        [](std::string_view bytes) {
            if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
                throw Error("ストリームへの書き込みエラー");
        },
        document, credits, format);
    // fwrite may only have filled stdio's buffer, so a full disk can first show up at this flush.
    // Without the check, truncated output would count as success.
    if (std::fflush(stdout) != 0) throw Error("ストリームへの書き込みエラー");
}

}  // namespace kolvara::cli
