/*
 * Carries out dialogs, clipboard access and web links with Qt, behind one replaceable object.
 * TheDesktop() follows a process-wide pointer, which starts at a single real Desktop and which
 * ScopedDesktop redirects and puts back. The two file dialogs are set up separately, then share
 * one helper that runs them, reads the chosen path and frees them.
 */
#include "common/qt/Desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include "BuildConfig.h"
#include "common/AppInfo.h"

namespace kolvara {
namespace {

Desktop& RealDesktop() {
    static Desktop desktop;
    return desktop;
}

// Returns the pointer itself by reference, so that ScopedDesktop can change it. Being a local
// static, it is ready at the first call, even during static initialization.
Desktop*& Current() {
    static Desktop* current = &RealDesktop();
    return current;
}

// On the heap: a dialog must not be freed twice when its owner goes while it runs.
QString RunFileDialog(QFileDialog* created) {
    const QPointer<QFileDialog> dialog(created);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // exec() runs an event loop, in which the owner can be deleted together with this child
    // dialog. The QPointer is then null, and the result counts as cancelled.
    if (!dialog) return {};
    const QString path = accepted ? dialog->selectedFiles().value(0) : QString();
    delete dialog;
    return path;
}

}  // namespace

void Desktop::ShowError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kAppTitle), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

bool Desktop::AskYesNo(QWidget* owner, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    owner);
    box.setDefaultButton(QMessageBox::Yes);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec() == QMessageBox::Yes;
}

void Desktop::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

bool Desktop::SetClipboard(QMimeData* data) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        // Ownership came with the call, so data is freed here too.
        delete data;
        return false;
    }
    clipboard->setMimeData(data, QClipboard::Clipboard);
    // The clipboard keeps the very object it took.
    return clipboard->mimeData(QClipboard::Clipboard) == data;
}

const QMimeData* Desktop::ClipboardData() {
    // Stands in for null; static, because the caller receives a bare pointer that must outlive
    // this call.
    static const QMimeData empty;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    return data ? data : &empty;
}

QString Desktop::AskSaveFileName(QWidget* owner, const QString& suggestedPath) {
    auto* dialog = new QFileDialog(owner, QStringLiteral("名前を付けて保存"), QString(),
                                   QStringLiteral("HTML (*.html *.htm)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets ".html".
    dialog->setDefaultSuffix(QStringLiteral("html"));
    dialog->selectFile(suggestedPath);
    return RunFileDialog(dialog);
}

QString Desktop::AskOpenFileName(QWidget* owner, const QString& filter,
                                 const QString& startFolder) {
    auto* dialog =
        new QFileDialog(owner, QStringLiteral("画像ファイルを開く"), startFolder, filter);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    return RunFileDialog(dialog);
}

std::string Desktop::AdListUrl() const { return build::kAdListUrl; }

std::string Desktop::AdListCaFile() const { return {}; }

Desktop& TheDesktop() { return *Current(); }

ScopedDesktop::ScopedDesktop(Desktop& desktop) : previous_(Current()) { Current() = &desktop; }

// Guards have to end in reverse order: with A, then B inside it, B's end restores A's desktop and
// A's end the one before.
ScopedDesktop::~ScopedDesktop() { Current() = previous_; }

}  // namespace kolvara
