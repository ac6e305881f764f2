#include "result/qt/HtmlClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <exception>
#include <string_view>

#include "common/CodePage.h"
#include "common/Error.h"
#include "result/ClipboardHtml.h"
#include "result/RichTextClip.h"

namespace kolvara {

const QString HtmlFormatId = QStringLiteral("HTML Format");
const QString RichTextMimeType = QStringLiteral("application/x-kolvara-rich-text");

namespace {

std::string_view View(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Storage in a QByteArray of exactly the length asked for.
ByteStorage InByteArray(QByteArray& out) {
    return [&out](size_t length) {
        out = QByteArray(static_cast<qsizetype>(length), Qt::Uninitialized);
        return out.data();
    };
}

// The bytes of whole from `from` to its end, sharing whole's storage. Qt has
// no public call that shares part of an array, but an array's data pointer may
// start anywhere inside its block (Qt itself moves it when erasing at the
// front), and a tail keeps the block's terminating zero. The copy of the data
// pointer holds a reference of its own, so the bytes live as long as either
// array does.
QByteArray SharedTail(const QByteArray& whole, qsizetype from) {
    QByteArray holder = whole;
    QByteArray::DataPointer tail = holder.data_ptr();
    if (!tail.d_ptr()) return whole.mid(from);  // raw data: nothing to share
    tail.setBegin(tail.data() + from);
    tail.size -= from;
    return QByteArray(std::move(tail));
}

// Serves both forms from the one payload: a large payload is held once while
// it waits on the clipboard, and each request gets the same bytes, not a copy.
// The arrays are reference-counted, so a transfer still running when the
// clipboard moves on keeps its bytes alive.
class HtmlMimeData : public QMimeData {
  public:
    explicit HtmlMimeData(QByteArray payload) : payload_(std::move(payload)) {
        const ClipboardHtmlOffsets o = ParseClipboardHtmlHeader(View(payload_));
        // The HTML part runs to the payload's end.
        html_ = o.endHtml == static_cast<size_t>(payload_.size())
                    ? SharedTail(payload_, static_cast<qsizetype>(o.startHtml))
                    : payload_.mid(static_cast<qsizetype>(o.startHtml),
                                   static_cast<qsizetype>(o.endHtml - o.startHtml));
    }
    QStringList formats() const override { return {QStringLiteral("text/html"), HtmlFormatId}; }
    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

  protected:
    QVariant retrieveData(const QString& mimeType, QMetaType) const override {
        if (mimeType == HtmlFormatId) return payload_;
        if (mimeType == QLatin1String("text/html")) return html_;
        return {};
    }

  private:
    QByteArray payload_;
    QByteArray html_;
};

// A selection copied while editing, held in the program's own compact form;
// HTML and plain text are made from it on request.
class SelectionMimeData : public QMimeData {
  public:
    explicit SelectionMimeData(const RichEditDocument& document) : base_(document.BaseFormat()) {
        EncodeRichTextClip(document, document.SelStart(), document.SelEnd(), InByteArray(clip_));
    }
    QStringList formats() const override {
        return {QStringLiteral("text/html"), QStringLiteral("text/plain"), RichTextMimeType};
    }
    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

  protected:
    QVariant retrieveData(const QString& mimeType, QMetaType) const override {
        // Called from the window system's requests too, where nothing may be thrown.
        try {
            if (mimeType == RichTextMimeType) return clip_;
            if (mimeType == QLatin1String("text/plain")) return PlainText();
            if (mimeType == QLatin1String("text/html")) return Html();
        } catch (const std::exception&) {
        }
        return {};
    }

  private:
    QByteArray PlainText() const {
        const std::optional<std::string_view> text = RichTextClipText(View(clip_));
        if (!text) return {};
        QByteArray utf8 = QByteArray::fromStdString(codepage::Cp932ToUtf8(*text));
        // Line breaks as programs on this platform write them.
        utf8.replace("\r\n", "\n");
        return utf8;
    }
    QByteArray Html() const {
        const std::optional<FormattedText> piece = DecodeRichTextClip(View(clip_));
        if (!piece) return {};
        RichEditDocument document(base_);
        document.ReplaceSelFormatted(*piece);
        QByteArray html;
        RangeToHtml(document, 0, document.TextLength(), InByteArray(html));
        return html;
    }

    CharFormat2A base_;
    QByteArray clip_;
};

bool WriteSystemClipboard(QMimeData* data) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        delete data;
        return false;
    }
    clipboard->setMimeData(data, QClipboard::Clipboard);
    const QMimeData* now = clipboard->mimeData(QClipboard::Clipboard);
    return now && now->hasFormat(HtmlFormatId);
}

ClipboardWriter& Writer() {
    static ClipboardWriter writer;
    return writer;
}

}  // namespace

void SetClipboardWriter(ClipboardWriter writer) { Writer() = std::move(writer); }

void PutHtmlOnClipboard(QByteArray payload) {
    auto* data = new HtmlMimeData(std::move(payload));
    const bool taken = Writer() ? Writer()(data) : WriteSystemClipboard(data);
    if (!taken) throw Error("クリップボードを開くことができません");
}

QMimeData* NewSelectionMimeData(const RichEditDocument& document) {
    return new SelectionMimeData(document);
}

std::optional<FormattedText> RichTextFromMimeData(const QMimeData* data) {
    if (!data || !data->hasFormat(RichTextMimeType)) return std::nullopt;
    return DecodeRichTextClip(View(data->data(RichTextMimeType)));
}

}  // namespace kolvara
