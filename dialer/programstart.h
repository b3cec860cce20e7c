#pragma once

#include "dialer/linewindow.h"

#include <QObject>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace platform {
class TApplication;
}

namespace dialer {

// The start of a dialing program, shared by their main()s: the application
// title, the global objects (forms, the contact data module) deleted in the
// reverse order of their making with their references cleared, termination
// requests, and the message loop.
//
// SIGTERM and SIGINT (log-out, shutdown, Ctrl+C) close the main form as the
// user's close does, once, and end the program at any moment: also while a
// box is open, before or inside the message loop. A main form never shown
// has nothing to store and is not closed.
class TProgramStart {
public:
    // title: the application title; empty sets none.
    explicit TProgramStart(platform::TApplication &app, const QString &title = QString());
    ~TProgramStart();
    TProgramStart(const TProgramStart &) = delete;
    TProgramStart &operator=(const TProgramStart &) = delete;

    // Takes the object a global reference points to: deleted when the start
    // ends, after the objects taken later, and the reference cleared.
    template <typename T>
    T *Keep(T *&reference);
    // Makes the object into the global reference and keeps it. An error raised
    // while it is made passes on; nothing is kept then.
    template <typename T, typename... Args>
    T *Make(T *&reference, Args &&...args);
    // Makes a form as CreateForm does (the first form is the main form) and keeps it.
    template <typename Form, typename... Args>
    Form *MakeForm(Form *&reference, Args &&...args);

    // Shows the main form and runs the message loop, unless the start has
    // ended the program already (no voice line, a refused second instance, a
    // termination request). The program's exit code.
    int Run();

private:
    void Terminate();

    platform::TApplication &m_app;
    QObject m_signals; // owns the watcher of termination requests
    std::vector<std::function<void()>> m_deletes;
    bool m_shown = false;
    bool m_ending = false;
};

template <typename T>
T *TProgramStart::Keep(T *&reference)
{
    T **where = &reference;
    m_deletes.push_back([where] {
        delete *where;
        *where = nullptr;
    });
    return reference;
}

template <typename T, typename... Args>
T *TProgramStart::Make(T *&reference, Args &&...args)
{
    reference = new T(std::forward<Args>(args)...);
    return Keep(reference);
}

template <typename Form, typename... Args>
Form *TProgramStart::MakeForm(Form *&reference, Args &&...args)
{
    CreateForm(reference, std::forward<Args>(args)...);
    return Keep(reference);
}

} // namespace dialer
