#include "fkeydial/fquorvimain.h"

#include "platform/app/bind.h"
#include "platform/app/dialogs.h"
#include "platform/app/windowplace.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QToolButton>

namespace orlisk {

QString FkeyText[5];
QString FkeyNumber[5];
TFQuorvimain *FQuorvimain = nullptr;

using platform::Bind;

dialer::TDialerBuild TFQuorvimain::OrliskBuild()
{
    dialer::TDialerBuild build;
    build.SingleInstance = false;
    build.FunctionEntries = true;
    build.SavedPlace = false;
    build.NrOption = false;
    build.LoneNumber = true;
    build.PhoneBook = false;
    build.NumberRow = false;
    return build;
}

TFQuorvimain::TFQuorvimain(QWidget *parent)
    : TDialerWindow(OrliskBuild(), parent)
{
    BuildFunctionButtons();
    // The hang-up button is there from the start; only an idle call hides it.
    dropbutton->show();
    CentreOnScreen();
}

void TFQuorvimain::BuildFunctionButtons()
{
    QPushButton **buttons[] = {&f1, &f2, &f3, &f4};
    using Handler = void (TFQuorvimain::*)(QObject *);
    const Handler handlers[] = {&TFQuorvimain::f1Click, &TFQuorvimain::f2Click, &TFQuorvimain::f3Click,
                                &TFQuorvimain::f4Click};
    for (int n = 1; n <= 4; ++n) {
        const QString name = QStringLiteral("f%1").arg(n);
        auto *button = new QPushButton(name);
        button->setObjectName(name);
        QFont font = button->font();
        font.setPixelSize(16);
        font.setBold(true);
        button->setFont(font);
        button->setMinimumHeight(36);
        // Enter presses the focused button, as Space does.
        button->setAutoDefault(true);
        AddWidget(dialer::TPlace::Body, button);
        Bind(this, button, &QPushButton::clicked, handlers[n - 1]);
        *buttons[n - 1] = button;
    }
    // The number box is out of sight; the keyboard starts on the first button.
    f1->setFocus();
}

void TFQuorvimain::CentreOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame is centred, as far as it is known before the window shows.
    platform::CentreFrame(this, screen->geometry());
}

void TFQuorvimain::TakeFunctionEntries(const dialer::TFkeyEntries &entries)
{
    for (int n = 1; n <= 4; ++n) {
        FkeyText[n] = entries.Text[n];
        FkeyNumber[n] = entries.Number[n];
    }
    // Empty captions too: the design captions are never shown.
    f1->setText(FkeyText[1]);
    f2->setText(FkeyText[2]);
    f3->setText(FkeyText[3]);
    f4->setText(FkeyText[4]);
    // A long caption widens the window: centred at its final size.
    FitSize();
    CentreOnScreen();
}

void TFQuorvimain::f1Click(QObject *)
{
    FunctionKeyAction(1);
}

void TFQuorvimain::f2Click(QObject *)
{
    FunctionKeyAction(2);
}

void TFQuorvimain::f3Click(QObject *)
{
    FunctionKeyAction(3);
}

void TFQuorvimain::f4Click(QObject *)
{
    FunctionKeyAction(4);
}

void TFQuorvimain::FunctionKeyAction(int n)
{
    // The number as stored: no clean-up, no outside-line digit.
    Nummer->setEditText(FkeyNumber[n]);
    NummerChange(this);
    // Whatever the dial button's state; a refused dial ends the action here.
    dialbuttonClick(this);
    // Blocks on purpose: the call's events wait in the queue until the
    // confirmation's message loop runs.
    QThread::msleep(FunctionKeyWaitMs);
    dropbuttonClick(this);
    platform::ShowMessage(FkeyNumber[n] + QString::fromUtf8(" ausgeführt."));
}

void TFQuorvimain::dropbuttonClick(QObject *)
{
    DropOutgoingCalls();
}

} // namespace orlisk
