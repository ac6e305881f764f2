#include "result/qt/HtmlClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>

#include "common/Error.h"
#include "result/ClipboardHtml.h"

namespace kolvara {

const QString HtmlFormatId = QStringLiteral("HTML Format");

namespace {

// Serves both forms from the one payload, so that a large payload is held once
// while it waits on the clipboard; each request gets a copy of its own.
class HtmlMimeData : public QMimeData {
  public:
    explicit HtmlMimeData(std::string payload) : payload_(std::move(payload)) {
        const ClipboardHtmlOffsets o = ParseClipboardHtmlHeader(payload_);
        htmlStart_ = o.startHtml;
        htmlLength_ = o.endHtml - o.startHtml;
    }
    QStringList formats() const override { return {QStringLiteral("text/html"), HtmlFormatId}; }
    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

  protected:
    QVariant retrieveData(const QString& mimeType, QMetaType) const override {
        if (mimeType == HtmlFormatId) {
            return QByteArray(payload_.data(), static_cast<qsizetype>(payload_.size()));
        }
        if (mimeType == QLatin1String("text/html")) {
            return QByteArray(payload_.data() + htmlStart_, static_cast<qsizetype>(htmlLength_));
        }
        return {};
    }

  private:
    std::string payload_;
    size_t htmlStart_ = 0;
    size_t htmlLength_ = 0;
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

void PutHtmlOnClipboard(std::string payload) {
    auto* data = new HtmlMimeData(std::move(payload));
    const bool taken = Writer() ? Writer()(data) : WriteSystemClipboard(data);
    if (!taken) throw Error("クリップボードを開くことができません");
}

}  // namespace kolvara
