#pragma once

#include <QString>
#include <functional>

class QUrl;

namespace kolvara {

// Opens a web address with the user's default handler. Only http:// and
// https:// addresses with a host are opened: targets come from a downloaded
// list and from label captions, and handing a local path, a file: URL or a
// program name to the desktop would let such text start programs. Anything
// else is ignored without a word, as nobody examines the result of an open.
void ShellOpen(const QString& target);

// True when ShellOpen would open target.
bool IsOpenableUrl(const QString& target);

// Where openable addresses go: QDesktopServices::openUrl unless replaced
// (tests record them instead). An empty hook restores the default.
using ShellOpenHook = std::function<void(const QUrl& url)>;
void SetShellOpenHook(ShellOpenHook hook);

}  // namespace kolvara
