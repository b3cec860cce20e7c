#pragma once

#include "dialer/dialerwindow.h"

class QPushButton;

namespace orlisk {

// Function entries of the per-user settings file, indexed 1 to 4 (0 unused).
extern QString FkeyText[5];
extern QString FkeyNumber[5];

// Orlisk's window: the dialer window without number entry, phone book and
// answering, with four buttons that each dial a configured number, hang up a
// second later and confirm. Every other handler is the dialer window's own.
class TFQuorvimain : public dialer::TDialerWindow {
    Q_OBJECT
public:
    // Function entries and the lone parameter; no saved place, no "/nr",
    // no single-instance check, no number box in view, no phone book.
    static dialer::TDialerBuild OrliskBuild();

    explicit TFQuorvimain(QWidget *parent = nullptr);

    QPushButton *f1;
    QPushButton *f2;
    QPushButton *f3;
    QPushButton *f4;

    virtual void f1Click(QObject *Sender);
    virtual void f2Click(QObject *Sender);
    virtual void f3Click(QObject *Sender);
    virtual void f4Click(QObject *Sender);

    // Drops the outgoing calls only; the button stays where it is.
    void dropbuttonClick(QObject *Sender) override;

    // Between placing a function button's call and dropping it.
    static constexpr int FunctionKeyWaitMs = 1000;

protected:
    void TakeFunctionEntries(const dialer::TFkeyEntries &entries) override;

private:
    // Dials entry n of FkeyNumber as stored, waits, hangs up and confirms.
    void FunctionKeyAction(int n);
    void BuildFunctionButtons();
    void CentreOnScreen();
};

extern TFQuorvimain *FQuorvimain;

} // namespace orlisk
