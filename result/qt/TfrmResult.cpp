#include "result/qt/TfrmResult.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/Application.h"
#include "common/CodePage.h"
#include "common/StrFormat.h"
#include "convert/qt/FontMeasurer.h"
#include "result/ClipboardHtml.h"
#include "result/HtmlFragment.h"
#include "result/qt/HtmlClipboard.h"
#include "result/qt/ResultView.h"

namespace kolvara {

namespace {

// Owned by its owner's window: on X11 only a dialog-type window carries
// WM_TRANSIENT_FOR, which keeps it above its owner and minimises it with the
// owner. The hints give it the frame of an ordinary window.
constexpr Qt::WindowFlags kOwnedWindowFlags =
    Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
    Qt::WindowCloseButtonHint;

}  // namespace

TfrmResult::TfrmResult(QWidget* owner) : QWidget(owner, kOwnedWindowFlags) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(ProgramFont());
    // Client area of an outer 560 × 546 window with a 4-pixel frame and a 30-pixel caption.
    resize(552, 512);

    Panel1 = new QFrame(this);
    Panel1->setFixedHeight(30);
    Button1 = new QPushButton(QStringLiteral("クリップボードにコピー"), Panel1);
    Button1->setGeometry(3, 3, 153, 25);
    Label1 = new QLabel(QStringLiteral("文字数:"), Panel1);
    Label1->move(168, 9);
    Label1->adjustSize();

    RichEdit1 = new ResultView(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(RichEdit1, 1);

    setTabOrder(RichEdit1, Button1);
    connect(Button1, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { Button1Click(); }); });
}

void TfrmResult::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TfrmResult::FormShow() {
    // Centred on the screen, like every result window.
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    const int64_t n = codepage::Utf16LengthOfCp932(RichEdit1->Document().Text());
    Label1->setText(QString::fromUtf8(StrFormat("文字数: %lld文字", static_cast<long long>(n))));
    Label1->adjustSize();
}

void TfrmResult::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}

void TfrmResult::FormClose() {
    // WA_DeleteOnClose frees the window and its document once it is closed.
}

void TfrmResult::Button1Click() {
    std::string payload = RichTextToClipboardHtml(RichEdit1->Document(), DefaultCredits());
    RichEdit1->viewport()->update();  // the translation moved the selection
    PutHtmlOnClipboard(std::move(payload));
}

}  // namespace kolvara
