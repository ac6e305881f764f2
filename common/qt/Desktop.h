#pragma once

#include <QString>
#include <string>

class QMimeData;
class QUrl;
class QWidget;

namespace kolvara {

// Everything the program asks of the desktop around it: message boxes, file
// dialogs, the clipboard, opening web pages, and where the advertisement list
// comes from. The base class does the real thing; tests derive from it,
// replace what they watch, and install it with a ScopedDesktop, so one guard
// puts every side effect back.
class Desktop {
  public:
    virtual ~Desktop() = default;

    // A modal box with the error icon and OK, captioned with the program's title.
    virtual void ShowError(const QString& text);
    // A modal question with Yes and No, Yes the default; every window of the
    // program waits for the answer. True for Yes.
    virtual bool AskYesNo(QWidget* owner, const QString& caption, const QString& text);
    // Opens a web address with the user's default handler; the result is not examined.
    virtual void OpenUrl(const QUrl& url);
    // Hands data (ownership included) to the system clipboard. False when the
    // clipboard did not take it.
    virtual bool SetClipboard(QMimeData* data);
    // What the system clipboard holds now; it keeps ownership, and the data
    // lasts until the clipboard changes. Never null.
    virtual const QMimeData* ClipboardData();
    // A save dialog starting at suggestedPath (a whole path: its folder and
    // the name offered); the chosen path, or empty when the user cancelled.
    virtual QString AskSaveFileName(QWidget* owner, const QString& suggestedPath);
    // An open dialog for a picture, showing startFolder; the chosen path, or
    // empty when cancelled.
    virtual QString AskOpenFileName(QWidget* owner, const QString& filter,
                                    const QString& startFolder);
    // The address the advertisement list is downloaded from.
    virtual std::string AdListUrl() const;
    // A PEM file of the certificates the list's server is checked against;
    // empty (the program's answer) for the system's certificate store.
    virtual std::string AdListCaFile() const;
};

// The desktop in use: the real one unless a ScopedDesktop stands in.
Desktop& TheDesktop();

// Puts desktop in place for its own lifetime; the one before comes back when
// it ends. Guards nest.
class ScopedDesktop {
  public:
    explicit ScopedDesktop(Desktop& desktop);
    ~ScopedDesktop();
    ScopedDesktop(const ScopedDesktop&) = delete;
    ScopedDesktop& operator=(const ScopedDesktop&) = delete;

  private:
    Desktop* previous_;
};

}  // namespace kolvara
