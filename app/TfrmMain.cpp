// The main window. Longer than most files here: it holds one handler for
// each event of the window (drops, keys, the fields, the start button, the
// ticker's timers, the link), each a few lines that hand over to the folders
// below it.
#include "app/TfrmMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QValidator>
#include <algorithm>

#include "BuildConfig.h"
#include "ads/AdList.h"
#include "ads/qt/GetHtmlThread.h"
#include "app/PictureLoadJob.h"
#include "app/PreviewImage.h"
#include "common/AppInfo.h"
#include "common/CodePage.h"
#include "common/Error.h"
#include "common/qt/BusyCursor.h"
#include "common/qt/Desktop.h"
#include "common/qt/DialogStartFolder.h"
#include "common/qt/ErrorBox.h"
#include "common/qt/FixedSizeWindow.h"
#include "common/qt/ProgramFont.h"
#include "common/qt/QtText.h"
#include "common/qt/ShellOpen.h"
#include "common/qt/WindowLook.h"
#include "common/qt/WindowTitle.h"
#include "components/qt/FormCtrl.h"
#include "components/qt/LinkLabel.h"
#include "convert/Conversion.h"
#include "convert/Estimate.h"
#include "convert/PictureFormat.h"
#include "convert/SizeLabel.h"
#include "convert/StringField.h"
#include "convert/qt/FontMeasurer.h"
#include "convert/qt/PictureLoader.h"
#include "result/qt/ResultView.h"
#include "result/qt/TfrmResult.h"
#include "terms/AgreementGate.h"

namespace kolvara {
namespace {

constexpr QRgb kSilver = 0xFFC0C0C0;
const QColor kClBlue(0, 0, 255);
const QColor kClRed(255, 0, 0);

// Keeps the string field to what code page 932 can hold: anything else is
// refused with a message and the field keeps its text.
class StringFieldValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        try {
            StringFieldText(input.toStdString());
            return Acceptable;
        } catch (const Error& e) {
            const QString message = QString::fromUtf8(e.what());
            // Shown once the edit has finished handling the key.
            QTimer::singleShot(0, [message] { ShowException(Error(message.toStdString())); });
            return Invalid;
        }
    }
};

// The open dialog's filter: every extension that loads, in both letter cases
// (file dialogs match names case-sensitively here), then any file at all,
// since a name without an extension is recognised by its content.
QString PictureFileFilter() {
    QStringList patterns;
    for (const ExtensionFormat& entry : ReadableExtensions()) {
        const QString extension = QString::fromLatin1(entry.extension);
        patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
    }
    return QStringLiteral("画像ファイル (%1);;すべてのファイル (*)").arg(patterns.join(u' '));
}

// A picture's encoded bytes on the clipboard, as a browser's "Copy Image"
// offers them; PNG first, as it is lossless and offered the most.
QByteArray PictureBytesOf(const QMimeData* mime) {
    QStringList types;
    for (const QString& format : mime->formats()) {
        if (format == QStringLiteral("image/png")) {
            types.prepend(format);
        } else if (format.startsWith(QStringLiteral("image/"))) {
            types.append(format);
        }
    }
    for (const QString& type : types) {
        QByteArray bytes = mime->data(type);
        if (!bytes.isEmpty()) return bytes;
    }
    return {};
}

QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, int w, int h) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, w, h);
    return label;
}

// A label as wide as its caption, growing to the right from x.
QLabel* MakeFittedLabel(QWidget* parent, const QString& text, int x, int y) {
    QLabel* label = MakeLabel(parent, text, x, y, 0, 0);
    label->adjustSize();
    return label;
}

}  // namespace

TfrmMain::TfrmMain(QWidget* parent) : TfrmMain(QCoreApplication::applicationFilePath(), parent) {}

TfrmMain::TfrmMain(const QString& exePath, QWidget* parent, const QString& decoderHelper)
    : QWidget(parent),
      IniFileIo1(std::make_unique<TIniFileIo>(QFile::encodeName(exePath).toStdString())),
      decoderHelper_(decoderHelper) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    KeepAtFixedSize(this, QSize(457, 320));
    setFont(ProgramFont());
    UseButtonFaceBackground(this);

    Button1 = new QPushButton(QStringLiteral("作成開始"), this);
    Button1->setGeometry(8, 144, 153, 25);
    Button1->setEnabled(false);

    Panel1 = new QLabel(QStringLiteral("画像ファイルをドラッグ＆ドロップしてください"), this);
    Panel1->setGeometry(168, 40, 281, 257);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setWordWrap(true);
    QFont panelFont = font();
    panelFont.setBold(true);
    panelFont.setPixelSize(13);
    Panel1->setFont(panelFont);
    QPalette panelPalette = Panel1->palette();
    panelPalette.setColor(QPalette::Window, QColor::fromRgb(kSilver));
    Panel1->setPalette(panelPalette);
    Panel1->setAutoFillBackground(true);

    Image1 = new PreviewImage(Panel1);
    Image1->setGeometry(1, 1, 279, 255);
    Image1->hide();  // the panel's caption shows until a picture covers it

    FormCtrl1 = new TFormCtrl(this);

    Edit1 = new QLineEdit(QStringLiteral("■"), this);
    Edit1->setGeometry(80, 80, 49, 20);
    Edit1->setMaxLength(kMaxStringFieldChars);
    Edit1->setValidator(new StringFieldValidator(Edit1));

    Label1 = MakeLabel(this, QString(), 8, 112, 0, 12);
    Label1->setAlignment(Qt::AlignCenter);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setGeometry(80, 48, 49, 20);
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setCompleter(nullptr);
    for (int rows = 8; rows <= 64; rows += 8) ComboBox1->addItem(QString::number(rows));
    ComboBox1->setCurrentIndex(3);
    ComboBox1->lineEdit()->setMaxLength(3);
    ComboBox1->installEventFilter(this);
    ComboBox1->lineEdit()->installEventFilter(this);

    // Every label but the size label is as wide as its caption.
    Label2 = MakeFittedLabel(this, QStringLiteral("高さ(行数):"), 19, 52);
    Label3 = MakeFittedLabel(this, QStringLiteral("使用文字:"), 19, 84);

    LinkLabel1 = new TLinkLabel(QStringLiteral("RIVOソフト ホームページへ..."), this);
    LinkLabel1->move(11, 184);
    LinkLabel1->adjustSize();
    LinkLabel1->SetHotColor(kClBlue);
    LinkLabel1->SetExecutable(false);
    LinkLabel1->SetEnabled(false);  // the link stays clickable

    lblSize = MakeLabel(this, QString(), 168, 302, 281, 12);

    Label4 = MakeFittedLabel(this, QStringLiteral("フォント:"), 11, 228);
    Label4->hide();
    ComboBox2 = new QComboBox(this);
    ComboBox2->setGeometry(16, 248, 137, 20);
    ComboBox2->hide();

    Timer1 = new QTimer(this);
    Timer1->setInterval(10);
    lblCm = new TLinkLabel(QStringLiteral("text"), this);  // moved out of sight by FormCreate
    lblCm->move(Ticker::kRestX, 6);
    lblCm->adjustSize();
    lblCm->SetFontColor(kClBlue);
    lblCm->SetHotColor(kClRed);
    lblCm->SetExecutable(false);
    lblCm->SetEnabled(false);  // the ticker stays clickable

    Bevel1 = new QFrame(this);
    Bevel1->setGeometry(0, 24, 457, 2);
    Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);

    Timer2 = new QTimer(this);
    Timer2->setInterval(15000);
    Timer2->setTimerType(Qt::PreciseTimer);  // one steady beat for the whole run
    Label5 = MakeFittedLabel(this, QStringLiteral("【広告】"), 6, 6);

    // The panel covers what it overlaps, such as a long estimate.
    Panel1->raise();

    Open1 = new QAction(QStringLiteral("開く..."), this);
    Open1->setShortcut(QKeySequence::Open);
    Paste1 = new QAction(QStringLiteral("貼り付け"), this);
    // Edit fields take Ctrl+V themselves before the window sees it, so their
    // paste of text stays.
    Paste1->setShortcut(QKeySequence::Paste);
    addAction(Open1);
    addAction(Paste1);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(Open1);
    PopupMenu1->addAction(Paste1);
    // The preview covers the panel and hands the request on to it.
    Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Panel1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(Panel1->mapToGlobal(at)); });

    setTabOrder(Button1, ComboBox1);
    setTabOrder(ComboBox1, Edit1);
    Panel1->setFocusPolicy(Qt::NoFocus);

    FormCtrl1->SetDoubleBuffered(false);
    FormCtrl1->SetAcceptDropFiles(true);
    FormCtrl1->SetAcceptMoves(kAcceptBothMoves);
    FormCtrl1->SetResizeEx(false);
    FormCtrl1->OnDropFile = [this](QObject* sender, const QByteArrayList& files) {
        FormCtrl1DropFile(sender, files);
    };

    auto change = [this](QObject* sender) {
        return [this, sender] { RunGuarded([this, sender] { ComboBox1Change(sender); }); };
    };
    connect(ComboBox1, &QComboBox::editTextChanged, this, change(ComboBox1));
    connect(Edit1, &QLineEdit::textChanged, this, change(Edit1));
    connect(ComboBox2, &QComboBox::currentTextChanged, this, change(ComboBox2));
    connect(Button1, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { Button1Click(Button1); }); });
    connect(Open1, &QAction::triggered, this,
            [this] { RunGuarded([this] { Open1Click(Open1); }); });
    connect(Paste1, &QAction::triggered, this,
            [this] { RunGuarded([this] { Paste1Click(Paste1); }); });
    lblCm->OnClick = [this](QObject* sender) { RunGuarded([&] { lblCmClick(sender); }); };
    LinkLabel1->OnClick = [this](QObject* sender) { RunGuarded([&] { LinkLabel1Click(sender); }); };
    connect(Timer1, &QTimer::timeout, this,
            [this] { RunGuarded([this] { Timer1Timer(Timer1); }); });
    connect(Timer2, &QTimer::timeout, this,
            [this] { RunGuarded([this] { Timer2Timer(Timer2); }); });

    FormCreate();
}

TfrmMain::~TfrmMain() { FormDestroy(); }

void TfrmMain::FormCreate() {
    lblCm->move(frameGeometry().width(), lblCm->y());
    {
        const QSignalBlocker block(ComboBox2);
        ComboBox2->clear();
        ComboBox2->addItems(QFontDatabase::families());
        ComboBox2->setCurrentIndex(-1);
    }
    setFocus(Qt::OtherFocusReason);  // no control has the focus at first
    Label1->clear();
    Label1->adjustSize();
    setWindowTitle(QString::fromUtf8(kAppTitle));
    ticker_ = std::make_unique<Ticker>();
}

void TfrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_ || event->spontaneous()) return;
    shown_ = true;
    CentreOnScreen(this);  // when first shown
    RunGuarded([this] { FormShow(); });
}

void TfrmMain::FormShow() {
    const bool agreed = AgreementGate();
    // The steps after the gate run in every case, also after a refusal.
    fetchThread_ = new TGetHtmlThread(TheDesktop().AdListUrl(), TheDesktop().AdListCaFile());
    // Before the event loop runs again, so the hand-over always finds it.
    fetchThread_->OnComplete = [this](QObject* sender) { AdListLoaded(sender); };
    // A picture that takes a while to load must not keep the window from
    // being drawn first.
    if (agreed && !startupFiles_.isEmpty()) openStartupFilesWhenDrawn_ = true;
}

void TfrmMain::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!openStartupFilesWhenDrawn_) return;
    openStartupFilesWhenDrawn_ = false;
    // Once this painting has reached the screen.
    QMetaObject::invokeMethod(
        this,
        [this, files = std::exchange(startupFiles_, {})] {
            RunGuarded([&] { FormCtrl1DropFile(FormCtrl1, files); });
        },
        Qt::QueuedConnection);
}

bool TfrmMain::AgreementGate() {
    if (HasAgreed(*IniFileIo1)) return true;
    if (!frmAgree_) return true;
    if (frmAgree_->exec() == kModalResultOk) return true;
    if (Terminate) {
        Terminate();
    } else {
        // Queued, so that the quit reaches the loop even when it has not started yet.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    return false;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}

void TfrmMain::FormClose() { QCoreApplication::quit(); }

void TfrmMain::FormDestroy() {
    // A picture still loading is given up: its decoder is killed at once.
    loading_.reset();
    pendingDrops_.clear();
    startWhenLoaded_ = false;
    // A download still running ends with the window, and its worker with it.
    if (fetchThread_) fetchThread_->Cancel();
    ticker_.reset();
}

void TfrmMain::AdListLoaded(QObject*) {
    const std::string& text = fetchThread_ ? fetchThread_->Html() : std::string();
    // An empty list leaves the strip showing the heading alone.
    if (!ticker_->Load(text, [](StringList& list) { ShuffleStrings(list); })) return;
    ShowNextAd();
}

void TfrmMain::ShowNextAd() {
    // A new caption starts just beyond the right edge.
    if (ticker_->ShowNext(frameGeometry().width())) {
        lblCm->move(ticker_->CaptionX(), lblCm->y());
        lblCm->setText(FromCp932(ticker_->Caption()));
        lblCm->adjustSize();
    }
    // Starting a running timer would restart its interval; enabling it does not.
    if (!Timer1->isActive()) Timer1->start();
}

void TfrmMain::Timer1Timer(QObject*) {
    if (ticker_->Slide()) {
        lblCm->move(ticker_->CaptionX(), lblCm->y());
        return;
    }
    Timer1->stop();
    // Never restarted: the rotation keeps the beat of the first rest.
    if (!Timer2->isActive()) Timer2->start();
}

void TfrmMain::Timer2Timer(QObject*) { ShowNextAd(); }

void TfrmMain::lblCmClick(QObject*) { ShellOpen(FromCp932(ticker_->Link())); }

void TfrmMain::LinkLabel1Click(QObject*) {
    if (TheDesktop().AskYesNo(this, QString::fromUtf8(kAppTitle),
                              QStringLiteral("RIVOソフト ホームページを表示しますか？"))) {
        ShellOpen(QString::fromUtf8(build::kHomeUrl));
    }
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    // Keys reach the rows field's edit through the combo box, which hands them
    // on without events of its own; both are filtered.
    if (watched != ComboBox1 && watched != ComboBox1->lineEdit())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Keys without a character (Delete, arrows, Home, End, Tab) keep working.
        if (text.isEmpty() || key->key() == Qt::Key_Delete || key->key() == Qt::Key_Tab ||
            key->key() == Qt::Key_Backtab) {
            return false;
        }
        // A key may carry several characters (a compose sequence): all must pass.
        for (const QChar c : text) {
            if (ComboBox1KeyPress(ComboBox1, c.unicode()) == 0) return true;
        }
        return false;
    }
    if (event->type() == QEvent::InputMethod) {
        // Text committed by an input method is typed text too: each character
        // goes through the same filter.
        auto* input = static_cast<QInputMethodEvent*>(event);
        QString kept;
        for (const QChar c : input->commitString()) {
            if (ComboBox1KeyPress(ComboBox1, c.unicode()) != 0) kept += c;
        }
        if (kept == input->commitString()) return false;
        QInputMethodEvent filtered(input->preeditString(), input->attributes());
        filtered.setCommitString(kept, input->replacementStart(), input->replacementLength());
        QCoreApplication::sendEvent(ComboBox1->lineEdit(), &filtered);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

char16_t TfrmMain::ComboBox1KeyPress(QObject*, char16_t key) {
    return key >= u'0' && key <= u'9' ? key : 0;
}

std::string TfrmMain::StringFieldBytes() const {
    return StringFieldText(Edit1->text().toStdString());
}

void TfrmMain::ComboBox1Change(QObject*) { UpdateEstimate(StringFieldBytes()); }

void TfrmMain::UpdateEstimate(const std::string& text) {
    const FontMeasurer measurer(font());
    const std::optional<std::string> label =
        kolvara::UpdateEstimate(ComboBox1->currentText().toStdString(), text, measurer,
                                picture_.Width(), picture_.Height());
    Label1->setText(label ? QString::fromStdString(*label) : QString());
    Label1->adjustSize();
    // While a picture loads, the fields alone decide: a press then starts the
    // run as soon as the picture is there.
    const bool fieldsValid =
        label.has_value() ||
        (loading_ &&
         kolvara::UpdateEstimate(ComboBox1->currentText().toStdString(), text, measurer, 1, 1)
             .has_value());
    Button1->setEnabled(fieldsValid);
}

void TfrmMain::FormCtrl1DropFile(QObject* sender, const QByteArrayList& files) {
    FormCtrl1DropFile(sender, PictureDrop{files, {}});
}

void TfrmMain::FormCtrl1DropFile(QObject*, const PictureDrop& drop) {
    if (drop.files.isEmpty() && drop.data.isEmpty()) return;
    if (loading_) {
        pendingDrops_.append(drop);
        return;
    }
    loading_ = std::make_unique<PictureLoadJob>(drop, decoderHelper_);
    connect(loading_.get(), &PictureLoadJob::Finished, this, &TfrmMain::PictureLoadFinished);
    // The window stays usable; the start button waits for the picture.
    setCursor(Qt::BusyCursor);
    ComboBox1Change(nullptr);
}

void TfrmMain::PictureLoadFinished() {
    const std::unique_ptr<PictureLoadJob> job = std::move(loading_);
    unsetCursor();
    ComboBox1Change(nullptr);
    bool loaded = false;
    RunGuarded([&] {
        // A failure keeps the previous picture and its name.
        Picture picture;
        try {
            picture = job->TakePicture();
        } catch (const LoadCancelled&) {
            return;
        }
        loaded = true;
        const PictureDrop& drop = job->Drop();
        // Shown as text; opened by its own bytes.
        currentPictureFile_ = drop.files.isEmpty() ? QString::fromUtf8(kPastedPictureName)
                                                   : QFile::decodeName(drop.files.at(0));
        currentPictureIsFile_ = !drop.files.isEmpty();
        picture_ = std::move(picture);
        Image1->SetPicture(picture_.Image());
        Image1->show();
        lblSize->setText(QString::fromStdString(
            SizeLabel(currentPictureFile_.toStdString(), picture_.Width(), picture_.Height())));
        ComboBox1Change(nullptr);
    });
    emit PictureLoaded();
    if (!pendingDrops_.isEmpty()) {
        FormCtrl1DropFile(FormCtrl1, pendingDrops_.takeFirst());
        return;
    }
    // A press made while loading runs on the picture that came; after a
    // failure its box has answered the press.
    const bool start = startWhenLoaded_ && loaded && Button1->isEnabled();
    startWhenLoaded_ = false;
    if (start) RunGuarded([this] { Button1Click(Button1); });
}

void TfrmMain::Button1Click(QObject*) {
    if (loading_) {
        startWhenLoaded_ = true;
        return;
    }
    const BusyCursor busy;
    auto* form = new TfrmResult(this);
    try {
        SetExactWindowTitle(form, currentPictureFile_);
        form->SetPictureFile(currentPictureIsFile_ ? currentPictureFile_ : QString());
        const FontMeasurer measurer(form->RichEdit1->font());
        RunConversion(form->RichEdit1->Document(), picture_.View(),
                      ComboBox1->currentText().toStdString(), Edit1->text().toStdString(),
                      measurer);
        form->RichEdit1->DocumentChanged();
    } catch (...) {
        delete form;  // never shown
        throw;
    }
    form->show();
}

void TfrmMain::Open1Click(QObject* sender) {
    const QString path = TheDesktop().AskOpenFileName(
        this, PictureFileFilter(),
        DialogStartFolder(currentPictureIsFile_ ? currentPictureFile_ : QString()));
    if (path.isEmpty()) return;
    FormCtrl1DropFile(sender, QByteArrayList{QFile::encodeName(path)});
}

void TfrmMain::Paste1Click(QObject* sender) {
    const QMimeData* mime = TheDesktop().ClipboardData();
    // A file manager's copy names files; a browser's copy holds the picture.
    PictureDrop drop{CopiedFilesOf(mime), {}};
    if (drop.files.isEmpty()) drop.data = PictureBytesOf(mime);
    if (drop.files.isEmpty() && drop.data.isEmpty())
        throw Error("クリップボードに画像も画像ファイルもありません");
    FormCtrl1DropFile(sender, drop);
}

}  // namespace kolvara
