#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

namespace kolvara {

// What the desktop program's command line asks for, read before the toolkit
// starts (so that --help and --version need no display). The toolkit's own
// options (-platform NAME, -style=NAME and the like) are left for it.
struct ProgramArguments {
    bool help = false;         // --help or -h: the usage on standard output
    bool version = false;      // --version
    QByteArray unknownOption;  // the first option neither of ours nor the toolkit's
    QByteArrayList pictures;   // in the file system's own bytes, made absolute
};

// Reads argv. After "--" every argument is a picture, also one that starts
// with "-". A relative path is made absolute from the current folder, so the
// captions name the file as a drop would; empty arguments are skipped.
ProgramArguments ReadProgramArguments(int argc, const char* const* argv);

// The usage, for --help.
QString ProgramUsageText();
// The version line, for --version.
QString ProgramVersionText();

}  // namespace kolvara
