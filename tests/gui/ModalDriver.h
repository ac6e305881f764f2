#pragma once

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace kolvara::test {

// Acts on the next modal window (or popup, such as a context menu) from
// inside its own loop, as a user would. Stops with its owner, so it cannot
// reach into another test.
class ModalDriver {
  public:
    ModalDriver() { timer_.setInterval(0); }
    ~ModalDriver() { timer_.stop(); }
    void OnNextModal(std::function<void(QWidget*)> act) {
        OnNext(&QApplication::activeModalWidget, std::move(act));
    }
    void OnNextPopup(std::function<void(QWidget*)> act) {
        OnNext(&QApplication::activePopupWidget, std::move(act));
    }

  private:
    void OnNext(QWidget* (*find)(), std::function<void(QWidget*)> act) {
        QObject::disconnect(&timer_, nullptr, nullptr, nullptr);
        QObject::connect(&timer_, &QTimer::timeout, [this, find, act = std::move(act)] {
            QWidget* window = find();
            if (!window) return;
            timer_.stop();
            act(window);
        });
        timer_.start();
    }

    QTimer timer_;
};

// The file's bytes; empty when it cannot be read.
inline QByteArray ReadFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The settings file after agreeing from an empty start.
inline const QByteArray kAgreedFile("[General]\r\nAgree=1\r\n\r\n");

}  // namespace kolvara::test
