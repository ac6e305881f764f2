#include "result/qt/TfrmResult.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "common/CodePage.h"
#include "common/StrFormat.h"
#include "common/qt/BusyCursor.h"
#include "common/qt/Desktop.h"
#include "common/qt/DialogStartFolder.h"
#include "common/qt/ErrorBox.h"
#include "common/qt/ProgramFont.h"
#include "common/qt/WindowLook.h"
#include "common/qt/WindowTitle.h"
#include "result/ClipboardHtml.h"
#include "result/HtmlFragment.h"
#include "result/qt/ClipboardWriter.h"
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
    auto* save = new QShortcut(QKeySequence::Save, this);
    connect(save, &QShortcut::activated, this, [this] { RunGuarded([this] { SaveAsHtml(); }); });
}

void TfrmResult::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TfrmResult::FormShow() {
    CentreOnScreen(this);  // like every result window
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
    const BusyCursor busy;
    // Built straight into the array the clipboard keeps.
    QByteArray payload;
    RichTextToClipboardHtml(RichEdit1->Document(), DefaultCredits(), InByteArray(payload));
    PutHtmlOnClipboard(std::move(payload));
}

QString TfrmResult::SuggestedSavePath() const {
    const QString folder = DialogStartFolder(pictureFile_);
    QString name = QFileInfo(pictureFile_).completeBaseName();
    const QString extension = QStringLiteral(".html");
    // A name the folder's file system can hold: shortened, a whole character
    // at a time, to its longest name (in bytes).
    const long longest = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    const qsizetype limit = longest > 0 ? longest : 255;
    while (!name.isEmpty() && QFile::encodeName(name + extension).size() > limit)
        name.chop(name.size() >= 2 && name.back().isLowSurrogate() ? 2 : 1);
    if (name.isEmpty()) name = QStringLiteral("kolvara");
    return QDir(folder).filePath(name + extension);
}

void TfrmResult::SaveAsHtml() {
    const QString suggested = SuggestedSavePath();
    const QString path = TheDesktop().AskSaveFileName(this, suggested);
    if (path.isEmpty()) return;
    const BusyCursor busy;
    // Atomic, and only into a regular file: a FIFO chosen in the dialog would
    // hold the window until some reader came.
    constexpr FileWriteMode kSaveMode{
        .synced = false, .throughSpecialFiles = false, .rewriteInPlaceInLockedFolder = false};
    WriteClipboardHtmlFile(QFile::encodeName(path).toStdString(), RichEdit1->Document(),
                           DefaultCredits(), ClipboardHtmlPart::kHtml, kSaveMode);
}

}  // namespace kolvara
