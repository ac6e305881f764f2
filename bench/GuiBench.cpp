// Drives the real windows and prints how long the user waits: a drop to its
// preview on screen (for every picture named), start button to result window, one full repaint of a
// scrolled result window, the copy button, saving the HTML (Ctrl+S) against the command-line
// converter's time for the same grid, and copying the whole selection (Ctrl+C); and the peak memory
// of the process. Each time is given as wall time and as the CPU time the process used, which stays
// meaningful on a machine shared with other work.
//   kolvara-gui-bench PICTURE.jpg [MORE_PICTURES...]
// The conversions use the first picture; the others are only dropped.
// On the offscreen platform by default. On X (QT_QPA_PLATFORM=xcb, for example
// under xvfb-run) it also has another program, xclip, read the copy button's
// text/html and the Ctrl+C copy's text/html through the X clipboard, and the
// peak is taken after that read.
#include <sys/resource.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "ads/WebText.h"
#include "app/Application.h"
#include "app/PreviewImage.h"
#include "app/TfrmMain.h"
#include "common/qt/Desktop.h"
#include "common/qt/ProgramFont.h"
#include "result/qt/ResultView.h"
#include "result/qt/TfrmResult.h"

using namespace kolvara;

namespace {

double CpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall and CPU seconds of one step.
struct Timing {
    double wall = -1;
    double cpu = -1;
};

class Stopwatch {
  public:
    explicit Stopwatch(int who = RUSAGE_SELF) : who_(who), cpu_(CpuSeconds(who)) { clock_.start(); }
    Timing Elapsed() const { return {clock_.nsecsElapsed() / 1e9, CpuSeconds(who_) - cpu_}; }

  private:
    int who_;
    double cpu_;
    QElapsedTimer clock_;
};

void Print(const char* what, Timing t) {
    if (t.wall < 0) {
        std::printf("  %-44s        -\n", what);
    } else {
        std::printf("  %-44s %8.3f s  (cpu %.3f s)\n", what, t.wall, t.cpu);
    }
}

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

TfrmResult* NewestResult(TfrmMain& main, int before) {
    const auto forms = main.findChildren<TfrmResult*>();
    return forms.size() > before ? forms.last() : nullptr;
}

// Another program (xclip) reading the clipboard's text/html through the X
// server while this process serves the request from its event loop; the CPU
// time is this process's. Nothing when it cannot be done here.
Timing ReadClipboardThroughX(qint64* bytes) {
    static const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
    if (QGuiApplication::platformName() != QLatin1String("xcb") || xclip.isEmpty()) return {};
    QTemporaryDir dir;
    QProcess reader;
    reader.setStandardOutputFile(dir.filePath("read"));
    QEventLoop loop;
    QObject::connect(&reader, &QProcess::finished, &loop, &QEventLoop::quit);
    const Stopwatch watch;
    reader.start(xclip, {"-o", "-t", "text/html", "-selection", "clipboard"});
    if (!reader.waitForStarted()) return {};
    loop.exec();
    const Timing t = watch.Elapsed();
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) return {};
    *bytes = QFileInfo(dir.filePath("read")).size();
    return t;
}

// The converter writing the HTML part of the same grid: best of three, its
// own CPU time.
Timing Converter(const char* picture, const char* rows, const QString& out) {
    const QString converter = QCoreApplication::applicationDirPath() + "/kolvara-convert";
    if (!QFileInfo(converter).isExecutable()) return {};
    Timing best;
    for (int run = 0; run < 3; ++run) {
        QProcess process;
        const Stopwatch watch(RUSAGE_CHILDREN);
        process.start(converter, {"-r", rows, "-f", "html", "-o", out, picture});
        if (!process.waitForFinished(120000) || process.exitCode() != 0) return {};
        const Timing t = watch.Elapsed();
        if (best.wall < 0 || t.wall < best.wall) best.wall = t.wall;
        if (best.cpu < 0 || t.cpu < best.cpu) best.cpu = t.cpu;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    // The main window starts the list download.
    InitWebText();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    InstallFontSubstitutions();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PICTURE [MORE_PICTURES...]\n", argv[0]);
        return 2;
    }
    QTemporaryDir scratch;
    if (!scratch.isValid()) return 1;
    // Errors go to standard error, and Ctrl+S saves without a dialog.
    struct BenchDesktop : Desktop {
        QString saved;
        void ShowError(const QString& text) override {
            std::fprintf(stderr, "error: %s\n", qPrintable(text));
        }
        QString AskSaveFileName(QWidget*, const QString&) override { return saved; }
    } desktop;
    desktop.saved = scratch.filePath("saved.html");
    const ScopedDesktop useBenchDesktop(desktop);

    TfrmMain main;
    main.show();
    if (!QTest::qWaitForWindowExposed(&main)) return 1;
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));

    // Each picture dropped, until its preview is painted; the first one last,
    // so that it is the one converted. Best of three.
    for (int i = argc - 1; i >= 1; --i) {
        Timing best;
        for (int run = 0; run < 3; ++run) {
            const Stopwatch dropping;
            // The picture loads in the background, and always ends with
            // PictureLoaded; the preview follows it.
            QEventLoop loaded;
            QObject::connect(&main, &TfrmMain::PictureLoaded, &loaded, &QEventLoop::quit);
            main.FormCtrl1DropFile(nullptr, {QByteArray(argv[i])});
            loaded.exec();
            main.Image1->repaint();
            const Timing t = dropping.Elapsed();
            if (main.Image1->Picture().isNull()) return 1;
            if (best.wall < 0 || t.wall < best.wall) best = t;
        }
        std::printf("%s: %d x %d\n", argv[i], main.Image1->Picture().width(),
                    main.Image1->Picture().height());
        Print("drop -> preview painted", best);
    }
    for (const char* rows : {"256", "999"}) {
        main.ComboBox1->setEditText(QString::fromLatin1(rows));
        const int before = static_cast<int>(main.findChildren<TfrmResult*>().size());
        const Stopwatch opening;
        main.Button1->click();
        TfrmResult* form = NewestResult(main, before);
        if (!form) return 1;
        if (!QTest::qWaitForWindowExposed(form)) return 1;
        QCoreApplication::processEvents();
        const Timing open = opening.Elapsed();
        ResultView* view = form->RichEdit1;
        const RichEditDocument& doc = view->Document();
        const long cells = (doc.LineCount() - 1) * static_cast<long>(doc.LineEnd(0) / 2);
        std::printf("rows %s, %ld cells\n", rows, cells);
        Print("start button -> result window", open);

        // A full repaint with the view scrolled to the middle of the text.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum() / 2);
        QCoreApplication::processEvents();
        const int repaints = 50;
        const Stopwatch painting;
        for (int i = 0; i < repaints; ++i) view->viewport()->repaint();
        const Timing paint = painting.Elapsed();
        std::printf("  %-44s %8.2f ms (cpu %.2f ms)\n", "one full repaint",
                    paint.wall * 1000 / repaints, paint.cpu * 1000 / repaints);

        // The copy button, then another program reading what it placed.
        const Stopwatch copying;
        form->Button1Click();
        Print("copy button", copying.Elapsed());
        qint64 bytes = 0;
        Print("xclip reads its text/html through X", ReadClipboardThroughX(&bytes));
        if (bytes > 0) std::printf("    (%lld bytes read)\n", static_cast<long long>(bytes));
        std::printf("  %-44s %8.0f MiB\n", "peak memory so far", PeakMiB());

        // Ctrl+S against the converter for the same grid.
        const Stopwatch saving;
        form->SaveAsHtml();
        const Timing save = saving.Elapsed();
        Print("Ctrl+S (save the HTML part)", save);
        const Timing convert = Converter(argv[1], rows, scratch.filePath("converted.html"));
        Print("kolvara-convert -f html, same grid", convert);
        if (convert.wall > 0)
            std::printf("  %-44s %8.2f    (cpu %.2f)\n", "save / converter",
                        save.wall / convert.wall, save.cpu / convert.cpu);

        // Ctrl+C of everything, then another program reading its HTML, which
        // is made on request.
        view->SelectAll();
        const Stopwatch copyingAll;
        view->Copy();
        Print("Ctrl+C of the whole selection", copyingAll.Elapsed());
        bytes = 0;
        Print("xclip reads its text/html through X", ReadClipboardThroughX(&bytes));
        if (bytes > 0) std::printf("    (%lld bytes read)\n", static_cast<long long>(bytes));
        std::fflush(stdout);
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf("peak memory at the end: %.0f MiB\n", PeakMiB());
    return 0;
}
