// Drives the real windows on the offscreen platform and prints how long the
// user waits: start button to result window, one full repaint of a scrolled
// result window, and the copy button; and the peak memory of the process.
//   kolvara-gui-bench PICTURE.jpg
#include <sys/resource.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <cstdio>

#include "ads/WebText.h"
#include "app/Application.h"
#include "app/TfrmMain.h"
#include "convert/qt/FontMeasurer.h"
#include "result/qt/ResultView.h"
#include "result/qt/TfrmResult.h"

using namespace kolvara;

namespace {

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

TfrmResult* NewestResult(TfrmMain& main, int before) {
    const auto forms = main.findChildren<TfrmResult*>();
    return forms.size() > before ? forms.last() : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // The main window starts the list download.
    InitWebText();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    InstallFontSubstitutions();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PICTURE\n", argv[0]);
        return 2;
    }
    SetErrorBoxHook(
        [](const QString& text) { std::fprintf(stderr, "error: %s\n", qPrintable(text)); });

    TfrmMain main;
    main.show();
    if (!QTest::qWaitForWindowExposed(&main)) return 1;
    main.FormCtrl1DropFile(nullptr, {QByteArray(argv[1])});

    std::printf("%-6s %-10s %10s %12s %10s %10s\n", "rows", "cells", "open_s", "repaint_ms",
                "copy_s", "peak_MiB");
    for (const char* rows : {"256", "999"}) {
        main.ComboBox1->setEditText(QString::fromLatin1(rows));
        const int before = static_cast<int>(main.findChildren<TfrmResult*>().size());
        QElapsedTimer clock;
        clock.start();
        main.Button1->click();
        TfrmResult* form = NewestResult(main, before);
        if (!form) return 1;
        if (!QTest::qWaitForWindowExposed(form)) return 1;
        QCoreApplication::processEvents();
        const double open = clock.nsecsElapsed() / 1e9;

        // A full repaint with the view scrolled to the middle of the text.
        ResultView* view = form->RichEdit1;
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum() / 2);
        QCoreApplication::processEvents();
        const int repaints = 50;
        clock.restart();
        for (int i = 0; i < repaints; ++i) view->viewport()->repaint();
        const double repaint = clock.nsecsElapsed() / 1e6 / repaints;

        clock.restart();
        form->Button1Click();
        const double copy = clock.nsecsElapsed() / 1e9;

        const RichEditDocument& doc = view->Document();
        const long cells = (doc.LineCount() - 1) * static_cast<long>(doc.LineEnd(0) / 2);
        std::printf("%-6s %-10ld %10.3f %12.2f %10.3f %10.0f\n", rows, cells, open, repaint, copy,
                    PeakMiB());
        std::fflush(stdout);
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return 0;
}
