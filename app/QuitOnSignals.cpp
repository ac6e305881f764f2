#include "app/QuitOnSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace kolvara {
namespace {

// The write end of a pipe: the only thing the handler touches.
volatile sig_atomic_t signalWriteFd = -1;

extern "C" void OnTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // Nothing to do when the pipe is full: a byte is already waiting.
    [[maybe_unused]] const ssize_t written = ::write(signalWriteFd, &byte, 1);
    errno = saved;
}

}  // namespace

void QuitOnTerminationSignals() {
    QCoreApplication* app = QCoreApplication::instance();
    int fds[2];
    if (!app || signalWriteFd != -1 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signalWriteFd = fds[1];
    // A signal handler may not call Qt; the event loop reads the pipe instead.
    auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [fd = fds[0]] {
        char buffer[64];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        // exit() rather than quit(): it also ends the event loop of a modal
        // dialog shown before the main loop started, such as the terms of
        // use, which quit() does not reach. The main loop then ends as after
        // quit(), aboutToQuit included.
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = &OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace kolvara
