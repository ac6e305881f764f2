#pragma once

#include <QString>
#include <functional>
#include <string>

class QMimeData;

namespace kolvara {

// The clipboard format under which the whole payload is placed.
extern const QString HtmlFormatId;

// Places the payload on the clipboard as its only content: "text/html" with
// the HTML part, HtmlFormatId with the whole payload. Throws
// "クリップボードを開くことができません" when the clipboard cannot be taken.
void PutHtmlOnClipboard(std::string payload);

// Hands the data (ownership included) to the clipboard and says whether the
// clipboard took it.
// Tests replace it; nullptr restores the system clipboard.
using ClipboardWriter = std::function<bool(QMimeData* data)>;
void SetClipboardWriter(ClipboardWriter writer);

}  // namespace kolvara
