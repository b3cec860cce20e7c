#pragma once

#include "contacts/crmmain.h"
#include "contacts/dialerlink.h"
#include "dialer/dialerwindow.h"

class QAction;
class QMenu;
class QToolButton;

namespace quorvi {

// Function entries of the per-user settings file, indexed 1 to 4 (0 unused).
extern QString FkeyText[5];
extern QString FkeyNumber[5];

// Quorvi's dialer window: the dialer window with the paste button, the
// function-entry menu, the phone-book button and the answer button. Other
// builds of it (Calvexa's) leave out what their build says.
class TFQuorvimain : public dialer::TDialerWindow, public contacts::IDialerWindow {
    Q_OBJECT
public:
    // Quorvi's build: every step of the creation.
    static dialer::TDialerBuild QuorviBuild();

    explicit TFQuorvimain(const dialer::TDialerBuild &build = QuorviBuild(), QWidget *parent = nullptr);
    ~TFQuorvimain() override;

    QToolButton *telbutton;   // phone book, with telmenu on its arrow
    QMenu *telmenu;
    QAction *CRM1;
    QAction *Privat1;
    QToolButton *insertnumber = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QMenu *Popup = nullptr;
    QAction *Funktion11 = nullptr;
    QAction *Funktion21 = nullptr;
    QAction *Funktion31 = nullptr;
    QAction *Funktion41 = nullptr;

    // The number clean-up, for callers that reach the window through FQuorvimain.
    QString PbxDialNumber(const QString &S) const;

    virtual void SpeedButton1Click(QObject *Sender);
    virtual void Funktion11Click(QObject *Sender);
    virtual void Funktion21Click(QObject *Sender);
    virtual void Funktion31Click(QObject *Sender);
    virtual void Funktion41Click(QObject *Sender);

    // Phone book: the face of telbutton and "CRM" (the private contacts, or
    // "Kontakte" when the CRM is unavailable), "Kontakte" (the private contacts).
    virtual void CRM1Click(QObject *Sender);
    virtual void Privat1Click(QObject *Sender);

    // An offered call: the caller's name or number, the answer button, and
    // the window back from the tray.
    virtual void InboundCallStateOffering(TTAPICall *Sender, TLineOfferingMode OfferingMode, quint32 Rights);

    // contacts::IDialerWindow
    void SetNummerText(const QString &text) override;
    void NummerChange(QObject *Sender) override;

protected:
    void TakeFunctionEntries(const dialer::TFkeyEntries &entries) override;
    void EnablePhoneBookEntries() override;

private:
    // The full name of the first CRM contact with a number equal to Number
    // once both are cleaned; Number itself when none has it.
    QString LookupCallerName(const QString &Number);
    void BuildQuorviParts();
    contacts::Tfcrm::DesignButton ContactWindowDesign() const;
    void TakeFunctionEntry(int n);
};

extern TFQuorvimain *FQuorvimain;

} // namespace quorvi
