#pragma once

#include <QList>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>

#include "common/qt/Desktop.h"
#include "support/LocalHttpServer.h"

namespace kolvara::test {

// Stands in for the desktop while it lives: error boxes and opened addresses
// are recorded, questions and file dialogs answered by the test, the clipboard
// is the real one unless the test takes it over, and the advertisement list
// comes from a loopback port where nothing listens unless the test serves one
// (a local https server, whose certificate adListCaFile then names).
// Everything goes back as it was when it ends.
class FakeDesktop : public Desktop {
  public:
    FakeDesktop() : guard_(*this) {}

    QStringList errors;
    std::function<void(const QString& text)> onError;
    QStringList questions;                                                    // "caption|text"
    std::function<bool(const QString& caption, const QString& text)> answer;  // unset: No
    QStringList opened;
    std::function<void(const QUrl& url)> onOpen;
    std::function<bool(QMimeData* data)> clipboard;  // unset: the real clipboard
    const QMimeData* clipboardData = nullptr;        // what a paste finds; null: the real clipboard
    std::function<QString(QWidget* owner, const QString& suggested)> saveAs;  // unset: cancel
    std::function<QString(QWidget* owner, const QString& filter, const QString& startFolder)>
        openFile;  // unset: cancel
    std::string adListUrl = DeadLoopbackUrl("/affiliate/cm01.txt");
    std::string adListCaFile;  // empty: the system's certificate store, as in the program

    void ShowError(const QString& text) override {
        errors << text;
        if (onError) onError(text);
    }
    bool AskYesNo(QWidget*, const QString& caption, const QString& text) override {
        questions << caption + '|' + text;
        return answer && answer(caption, text);
    }
    void OpenUrl(const QUrl& url) override {
        opened << url.toString();
        if (onOpen) onOpen(url);
    }
    bool SetClipboard(QMimeData* data) override {
        return clipboard ? clipboard(data) : Desktop::SetClipboard(data);
    }
    const QMimeData* ClipboardData() override {
        return clipboardData ? clipboardData : Desktop::ClipboardData();
    }
    QString AskSaveFileName(QWidget* owner, const QString& suggested) override {
        return saveAs ? saveAs(owner, suggested) : QString();
    }
    QString AskOpenFileName(QWidget* owner, const QString& filter,
                            const QString& startFolder) override {
        return openFile ? openFile(owner, filter, startFolder) : QString();
    }
    std::string AdListUrl() const override { return adListUrl; }
    std::string AdListCaFile() const override { return adListCaFile; }

    // Gives the fake a clipboard of its own, empty at first: what is placed on
    // it stays here and is what a paste finds; the system's is left alone.
    void UseOwnClipboard() {
        own_ = std::make_unique<QMimeData>();
        clipboardData = own_.get();
        clipboard = [this](QMimeData* data) {
            own_.reset(data);
            clipboardData = data;
            return true;
        };
    }
    // Places text alone on the clipboard in use.
    void SetClipboardText(const QString& text) {
        auto* data = new QMimeData;
        data->setText(text);
        SetClipboard(data);
    }

  private:
    std::unique_ptr<QMimeData> own_;
    ScopedDesktop guard_;
};

}  // namespace kolvara::test
