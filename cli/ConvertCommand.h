#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "result/ClipboardHtml.h"
#include "result/HtmlFragment.h"
#include "result/RichEditDocument.h"

namespace kolvara::cli {

// The most rows -r takes, as the rows field takes at most three digits.
inline constexpr int32_t kMaxRows = 999;

// What the command line asks for.
struct ConvertOptions {
    std::string rowsText = "32";
    std::string text = "■";  // UTF-8, as typed
    ClipboardHtmlPart format = ClipboardHtmlPart::kHtml;
    std::string outputPath;  // empty: standard output
    std::string picturePath;
    bool help = false;
    bool version = false;
};

// Parses argv (without the program name). Throws kolvara::Error on bad usage.
ConvertOptions ParseArguments(const std::vector<std::string>& args);

std::string UsageText();

// Runs the converter's work and gives its exit status: 0, or 1 after writing
// the program's message for whatever it threw ("kolvara-convert: " and the
// message, a line of err) — also for exceptions that are no Error, which
// would otherwise end the process without a word.
int RunReportingFailures(const std::function<void()>& work, std::ostream& err);

// Writes the converted document in the form asked for to the file at outputPath, replacing it, or
// to standard output when outputPath is empty. The bytes pass through a buffer of modest size, so
// the output is never held whole. Throws kolvara::Error like the file writer.
void WriteConversion(RichEditDocument& document, const HtmlCredits& credits,
                     ClipboardHtmlPart format, const std::string& outputPath);

}  // namespace kolvara::cli
