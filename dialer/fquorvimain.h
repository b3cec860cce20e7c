#pragma once

#include "contacts/crmmain.h"
#include "contacts/dialerlink.h"
#include "dialer/dialerwindow.h"

class QAction;
class QMenu;
class QToolButton;

// Function entries of the per-user settings file, indexed 1 to 4 (0 unused).
extern QString FkeyText[5];
extern QString FkeyNumber[5];

// Quorvi's dialer window: the dialer window with the number box in view, the
// paste button, the function-entry menu, the phone-book button and the answer
// button, and Quorvi's creation.
class TFQuorvimain : public dialer::TDialerWindow, public contacts::IDialerWindow {
    Q_OBJECT
public:
    explicit TFQuorvimain(QWidget *parent = nullptr);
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

    void SpeedButton1Click(QObject *Sender);
    void Funktion11Click(QObject *Sender);
    void Funktion21Click(QObject *Sender);
    void Funktion31Click(QObject *Sender);
    void Funktion41Click(QObject *Sender);

    // Phone book: the face of telbutton and "CRM" (the private contacts, or
    // "Kontakte" when the CRM is unavailable), "Kontakte" (the private contacts).
    void CRM1Click(QObject *Sender);
    void Privat1Click(QObject *Sender);

    // An offered call: the caller's name or number, the answer button, and
    // the window back from the tray.
    void InboundCallStateOffering(TTAPICall *Sender, TLineOfferingMode OfferingMode, quint32 Rights);

    // contacts::IDialerWindow
    void SetNummerText(const QString &text) override;
    void NummerChange(QObject *Sender) override;

    // True when the creation refused a second instance.
    bool Refused() const { return m_refused; }

protected:
    // What a build of the window leaves out (Calvexa's build has none of these).
    struct TBuild {
        bool SingleInstance = true;  // refuse a second instance
        bool FunctionEntries = true; // per-user settings file, SpeedButton1 and Popup
        bool LoneNumber = true;      // a lone parameter, cleaned, into the number box
        // The phone-book button opens the CRM contacts, and contact windows
        // come with "CRM" pressed (Calvexa's build).
        bool CrmPhoneBook = false;
    };
    TFQuorvimain(const TBuild &build, QWidget *parent = nullptr);

    void FormCreate(QObject *Sender) override;
    // Enables the phone-book entries by the availability of the contact sources.
    void EnablePhoneBookEntries();

private:
    // The full name of the first CRM contact with a number equal to Number
    // once both are cleaned; Number itself when none has it.
    QString LookupCallerName(const QString &Number);
    void BuildQuorviParts();
    contacts::Tfcrm::DesignButton ContactWindowDesign() const;
    void TakeFunctionEntry(int n);

    TBuild m_build;
    bool m_refused = false;
};

extern TFQuorvimain *FQuorvimain;
