#pragma once

#include <string>
#include <vector>

namespace kolvara::cli {

// What the command line asks for.
struct ConvertOptions {
    std::string rowsText = "32";
    std::string text = "■";  // UTF-8, as typed
    std::string format = "html";
    std::string outputPath;  // empty: standard output
    std::string picturePath;
    bool help = false;
    bool version = false;
};

// Parses argv (without the program name). Throws kolvara::Error on bad usage.
ConvertOptions ParseArguments(const std::vector<std::string>& args);

std::string UsageText();

}  // namespace kolvara::cli
