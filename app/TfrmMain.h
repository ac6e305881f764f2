#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "ads/StringList.h"
#include "ads/Ticker.h"
#include "app/PictureDrop.h"
#include "components/IniFileIo.h"
#include "components/qt/LinkLabel.h"
#include "convert/qt/Picture.h"
#include "terms/qt/TfrmAgree.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

namespace kolvara {

class PictureLoadJob;
class PreviewImage;
class TFormCtrl;
class TGetHtmlThread;

// The main window: drop a picture, choose rows and string, read the estimate,
// start a conversion.
class TfrmMain : public QWidget {
    Q_OBJECT
  public:
    explicit TfrmMain(QWidget* parent = nullptr);
    // exePath names the program file; its settings file lies beside it.
    // decoderHelper is the program that decodes pictures; empty: the one
    // installed with the program. Throws kolvara::Error when the settings file
    // exists but cannot be read.
    explicit TfrmMain(const QString& exePath, QWidget* parent = nullptr,
                      const QString& decoderHelper = {});
    ~TfrmMain() override;

    // Controls, in the order the window declares them.
    QPushButton* Button1;
    PreviewImage* Image1;
    TFormCtrl* FormCtrl1;
    QLineEdit* Edit1;
    QLabel* Label1;
    QComboBox* ComboBox1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Panel1;
    TLinkLabel* LinkLabel1;
    QLabel* lblSize;
    QLabel* Label4;
    QComboBox* ComboBox2;
    QTimer* Timer1;
    TLinkLabel* lblCm;
    QFrame* Bevel1;
    QTimer* Timer2;
    QLabel* Label5;
    std::unique_ptr<TIniFileIo> IniFileIo1;
    // The preview panel's context menu and the commands in it, which are also
    // the window's Ctrl+O and Ctrl+V.
    QMenu* PopupMenu1;
    QAction* Open1;
    QAction* Paste1;

    // The terms-of-use dialog that the agreement gate shows; the application
    // owns it. Windows built without one skip the dialog.
    void SetAgreeDialog(TfrmAgree* dialog) { frmAgree_ = dialog; }
    // Asks the application to end once its message loop runs; empty posts a
    // quit to the application.
    std::function<void()> Terminate;
    // Files named on the command line, each in the file system's own bytes:
    // handled like a drop once the terms are agreed to and the window has
    // been drawn.
    void SetStartupFiles(const QByteArrayList& files) { startupFiles_ = files; }

    // Handlers. A drop starts loading the picture; the window stays
    // responsive meanwhile, and drops that come in wait their turn.
    void FormCtrl1DropFile(QObject* sender, const QByteArrayList& files);
    void FormCtrl1DropFile(QObject* sender, const PictureDrop& drop);
    // Filters a typed character of the rows field: returns it, or 0 to discard it.
    char16_t ComboBox1KeyPress(QObject* sender, char16_t key);
    void ComboBox1Change(QObject* sender);
    void Button1Click(QObject* sender);
    void AdListLoaded(QObject* sender);
    void ShowNextAd();
    void Timer1Timer(QObject* sender);
    void Timer2Timer(QObject* sender);
    void lblCmClick(QObject* sender);
    void LinkLabel1Click(QObject* sender);
    void Open1Click(QObject* sender);
    void Paste1Click(QObject* sender);

  signals:
    // A dropped picture has been loaded, or refused with a message.
    void PictureLoaded();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The tests read the window's state through it.
    friend class MainWindowState;

    void FormCreate();
    void FormShow();
    // True when the user has agreed to the terms, now or before.
    bool AgreementGate();
    void FormClose();
    void FormDestroy();
    void UpdateEstimate(const std::string& text);
    // The loading job has ended: the picture is shown, or the reason.
    void PictureLoadFinished();
    std::string StringFieldBytes() const;

    QString decoderHelper_;
    QString currentPictureFile_;  // the name shown: a file's path, or the pasted picture's name
    bool currentPictureIsFile_ = false;
    Picture picture_;
    // The picture being loaded; drops that arrive meanwhile wait here, in order.
    std::unique_ptr<PictureLoadJob> loading_;
    QList<PictureDrop> pendingDrops_;
    // The start button was pressed while a picture loaded: the run follows it.
    bool startWhenLoaded_ = false;
    QByteArrayList startupFiles_;
    // The startup files wait for the window's first painting.
    bool openStartupFilesWhenDrawn_ = false;
    bool shown_ = false;
    QPointer<TfrmAgree> frmAgree_;
    // The advertisement list, the entry on display and its link.
    std::unique_ptr<Ticker> ticker_;
    // Not owned: the thread frees itself once it has handed over.
    QPointer<TGetHtmlThread> fetchThread_;
};

}  // namespace kolvara
