#include "result/qt/ClipboardWriter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <exception>
#include <string_view>

#include "common/CodePage.h"
#include "common/Error.h"
#include "common/LargeMemory.h"
#include "common/qt/Desktop.h"
#include "result/ClipboardHtml.h"
#include "result/RichTextClip.h"

namespace kolvara {

const QString HtmlFormatId = QStringLiteral("HTML Format");
const QString RichTextMimeType = QStringLiteral("application/x-kolvara-rich-text");

namespace {

std::string_view View(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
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

// A selection copied while editing, held as a document of its own; each form
// is made from it when asked for.
class SelectionMimeData : public QMimeData {
  public:
    explicit SelectionMimeData(const RichEditDocument& document)
        : copy_(document, document.SelStart(), document.SelEnd()) {}
    QStringList formats() const override {
        return {QStringLiteral("text/html"), QStringLiteral("text/plain"), RichTextMimeType};
    }
    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

  protected:
    QVariant retrieveData(const QString& mimeType, QMetaType) const override {
        // Called from the window system's requests too, where nothing may be thrown.
        try {
            QByteArray bytes;
            if (mimeType == RichTextMimeType) {
                EncodeRichTextClip(copy_, 0, copy_.TextLength(), InByteArray(bytes));
            } else if (mimeType == QLatin1String("text/plain")) {
                bytes = QByteArray::fromStdString(codepage::Cp932ToUtf8(copy_.Text()));
                // Line breaks as programs on this platform write them.
                bytes.replace("\r\n", "\n");
            } else if (mimeType == QLatin1String("text/html")) {
                RangeToHtml(copy_, 0, copy_.TextLength(), InByteArray(bytes));
            } else {
                return {};
            }
            return bytes;
        } catch (const std::exception&) {
        }
        return {};
    }

  private:
    RichEditDocument copy_;
};

}  // namespace

ByteStorage InByteArray(QByteArray& out) {
    return [&out](size_t length) {
        out = QByteArray(static_cast<qsizetype>(length), Qt::Uninitialized);
        // Written from start to end right away.
        PreferHugePages(out.data(), length);
        return out.data();
    };
}

void PutHtmlOnClipboard(QByteArray payload) {
    auto* data = new HtmlMimeData(std::move(payload));
    const bool taken = TheDesktop().SetClipboard(data);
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
