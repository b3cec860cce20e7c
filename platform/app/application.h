#pragma once

#include "platform/core/messages.h"

#include <QApplication>
#include <exception>
#include <utility>

namespace platform {

// The application object of every program. It carries the application title,
// ends the program on request once the message loop runs, and is the one place
// where an error that a handler lets through becomes the error box. A program
// that compiles in the resource ":/program/icon.svg" shows it on its windows.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);
    ~TApplication() override;

    // The title captions the plain message boxes and the error box; without one
    // the program's file name stands in (see ApplicationTitle).
    void SetTitle(const QString &title);

    // Asks the program to end. Takes effect when the message loop starts (or at
    // once when it runs already).
    void Terminate();
    bool Terminated() const { return m_terminated; }

    // The command line as it was given, program first: Qt takes its own
    // options (-style, -reverse, ...) out of arguments(), the programs count them.
    static QStringList CommandLine();

    // Shows the error box for an error that reached the top of a handler.
    static void HandleException(const std::exception &error);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    bool m_terminated = false;
};

// The running application object, or nullptr outside a TApplication.
TApplication *Application();

// Wraps a handler so that an error it raises ends the handler and shows the
// error box, as the default exception handling does. Use it when connecting
// signals to handlers.
template <typename Fn>
auto Guarded(Fn fn)
{
    return [fn = std::move(fn)](auto &&...args) {
        try {
            fn(std::forward<decltype(args)>(args)...);
        } catch (const std::exception &error) {
            TApplication::HandleException(error);
        }
    };
}

// Runs fn and shows the error box for what it raises; returns false then.
template <typename Fn>
bool RunGuarded(Fn &&fn)
{
    try {
        fn();
        return true;
    } catch (const std::exception &error) {
        TApplication::HandleException(error);
        return false;
    }
}

} // namespace platform
