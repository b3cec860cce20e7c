#include "dialer/programstart.h"

#include "platform/app/application.h"
#include "platform/core/termination.h"

#include <QCoreApplication>
#include <QWidget>

namespace dialer {

TProgramStart::TProgramStart(platform::TApplication &app, const QString &title)
    : m_app(app)
{
    if (!title.isEmpty())
        m_app.SetTitle(title);
    // The main form ends the program when it closes, also while it hides in
    // the tray and other windows close.
    m_app.setQuitOnLastWindowClosed(false);
    platform::OnTerminationSignals(&m_signals, [this] { Terminate(); });
}

TProgramStart::~TProgramStart()
{
    // A request now would reach forms that are going.
    m_ending = true;
    for (auto it = m_deletes.rbegin(); it != m_deletes.rend(); ++it)
        (*it)();
}

int TProgramStart::Run()
{
    QWidget *form = MainForm();
    if (!form || m_app.Terminated())
        return 0;
    m_shown = true;
    form->show();
    // Ended during a box of the show: the loop that heard it was the box's.
    if (m_app.Terminated())
        return 0;
    return m_app.exec();
}

void TProgramStart::Terminate()
{
    if (m_ending)
        return;
    m_ending = true;
    m_app.Terminate();
    if (QWidget *form = MainForm(); form && m_shown)
        form->close();
    // Ends every loop that runs, a box's too; a box opened after this returns at once.
    QCoreApplication::exit(0);
}

} // namespace dialer
