#pragma once

#include <QString>

namespace kolvara {

// Opens a web address with the user's default handler. Only http:// and
// https:// addresses with a host are opened: targets come from a downloaded
// list and from label captions, and handing a local path, a file: URL or a
// program name to the desktop would let such text start programs. Anything
// else is ignored without a word: the caller is told nothing either way.
void ShellOpen(const QString& target);

// True when ShellOpen would open target.
bool IsOpenableUrl(const QString& target);

}  // namespace kolvara
