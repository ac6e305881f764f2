#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "common/ByteSink.h"
#include "result/FormattedText.h"
#include "result/RichEditDocument.h"

class QMimeData;

namespace kolvara {

// Storage for a large text in a QByteArray of exactly the length asked for, so
// that the array the clipboard keeps is the one the text was built in.
ByteStorage InByteArray(QByteArray& out);

// The clipboard format under which the whole payload is placed.
extern const QString HtmlFormatId;
// The program's own clipboard form of a piece of a result document
// (result/RichTextClip.h): exact text and colours.
extern const QString RichTextMimeType;

// Places the payload on the clipboard as its only content: "text/html" with
// the HTML part, HtmlFormatId with the whole payload. Every request is served
// from these very bytes. Throws "クリップボードを開くことができません" when the
// clipboard cannot be taken.
void PutHtmlOnClipboard(QByteArray payload);

// The selection of a document as an editor copies it: the program's own form,
// "text/html" (the selection's runs framed as a document) and "text/plain"
// (UTF-8, LF line breaks). It keeps a copy of the selection, so that later
// edits do not reach it, and makes each form from it when asked.
QMimeData* NewSelectionMimeData(const RichEditDocument& document);
// The piece held in the program's own form; nothing when there is none or it
// is malformed.
std::optional<FormattedText> RichTextFromMimeData(const QMimeData* data);

}  // namespace kolvara
