/*
 * Extends TDialerWindow with a phone-book button and its menu, a paste button, an optional
 * function-entry menu and an answer button, and names the caller of an offered call from the CRM
 * contacts. The constructor adds these widgets through AddWidget and binds their handlers. The
 * base window's creation later hands the per-user entries to TakeFunctionEntries and calls
 * EnablePhoneBookEntries. The entries are copied into FkeyText and FkeyNumber; a menu pick writes
 * the stored number into the number box and runs NummerChange. While the window lives,
 * contacts::FQuorvimain points at it, so the contacts code reaches SetNummerText and NummerChange
 * through IDialerWindow.
 */
#include "dialer/fquorvimain.h"

#include "contacts/crmmain.h"
#include "contacts/daten.h"
#include "dialer/icons.h"
#include "numbers/numberrules.h"
#include "platform/app/application.h"
#include "platform/app/bind.h"
#include "platform/app/dialogs.h"
#include "tools/mtools.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QToolButton>

namespace quorvi {

QString FkeyText[5];
QString FkeyNumber[5];
TFQuorvimain *FQuorvimain = nullptr;

using platform::Bind;

// Five options are set on top of the defaults; SavedPlace and NumberRow stay true and CrmPhoneBook
// stays false, so the phone-book face opens the private contacts.
dialer::TDialerBuild TFQuorvimain::QuorviBuild()
{
    dialer::TDialerBuild build;
    build.SingleInstance = true;
    build.FunctionEntries = true;
    build.NrOption = true;
    build.LoneNumber = true;
    build.PhoneBook = true;
    return build;
}

TFQuorvimain::TFQuorvimain(const dialer::TDialerBuild &build, QWidget *parent)
    : TDialerWindow(build, parent)
{
    BuildQuorviParts();
    // The contacts code reaches this window through the pointer, so it is set once the parts
    // exist.
    contacts::FQuorvimain = this;
}

TFQuorvimain::~TFQuorvimain()
{
    // The pointer is cleared only while it still points here, so a window that took it over later
    // keeps it.
    if (contacts::FQuorvimain == this)
        contacts::FQuorvimain = nullptr;
}

void TFQuorvimain::BuildQuorviParts()
{
    telbutton = new QToolButton;
    telbutton->setObjectName("telbutton");
    telbutton->setText(QStringLiteral("&Telefonbuch"));
    telbutton->setAutoRaise(true);
    telbutton->setPopupMode(QToolButton::MenuButtonPopup);
    telmenu = new QMenu(this);
    telmenu->setObjectName("telmenu");
    CRM1 = telmenu->addAction(QStringLiteral("CRM"));
    CRM1->setObjectName("CRM1");
    Privat1 = telmenu->addAction(QStringLiteral("Kontakte"));
    Privat1->setObjectName("Privat1");
    telmenu->addSeparator();
    telbutton->setMenu(telmenu);
    // ToolBarFront puts the phone-book button before the dial button.
    AddWidget(dialer::TPlace::ToolBarFront, telbutton);
    // The face runs CRM1Click; the arrow drops the menu down.
    Bind(this, telbutton, &QToolButton::clicked, &TFQuorvimain::CRM1Click);
    Bind(this, CRM1, &QAction::triggered, &TFQuorvimain::CRM1Click);
    Bind(this, Privat1, &QAction::triggered, &TFQuorvimain::Privat1Click);

    // The answer button stays hidden until InboundCallStateOffering shows it for an offered call.
    CreateAnswerButton();
    Bind(this, InboundCall, &TTAPICall::OnStateOffering, &TFQuorvimain::InboundCallStateOffering);

    insertnumber = new QToolButton;
    insertnumber->setObjectName("insertnumber");
    insertnumber->setIcon(dialer::PasteIcon());
    insertnumber->setAutoRaise(true);
    insertnumber->setToolTip(QString::fromUtf8("Rufnummer einfügen"));
    AddWidget(dialer::TPlace::NumberRow, insertnumber);
    Bind(this, insertnumber, &QToolButton::clicked, &TFQuorvimain::insertnumberClick);

    // Without function entries the window ends here: SpeedButton1, Popup and the four Funktion
    // actions stay null.
    if (!Build().FunctionEntries)
        return;
    SpeedButton1 = new QToolButton;
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setIcon(dialer::FunctionIcon());
    SpeedButton1->setAutoRaise(true);
    AddWidget(dialer::TPlace::NumberRow, SpeedButton1);
    Popup = new QMenu(this);
    Popup->setObjectName("Popup");
    // The two arrays run in parallel, so slot n-1 belongs to entry n: entry 3 gets the text
    // "Funktion3", the object name "Funktion31" and Funktion31Click.
    QAction **entries[] = {&Funktion11, &Funktion21, &Funktion31, &Funktion41};
    using Handler = void (TFQuorvimain::*)(QObject *);
    const Handler handlers[] = {&TFQuorvimain::Funktion11Click, &TFQuorvimain::Funktion21Click,
                                &TFQuorvimain::Funktion31Click, &TFQuorvimain::Funktion41Click};
    for (int n = 1; n <= 4; ++n) {
        QAction *action = Popup->addAction(QStringLiteral("Funktion%1").arg(n));
        action->setObjectName(QStringLiteral("Funktion%1").arg(n) + "1");
        *entries[n - 1] = action;
        Bind(this, action, &QAction::triggered, handlers[n - 1]);
    }
    Bind(this, SpeedButton1, &QToolButton::clicked, &TFQuorvimain::SpeedButton1Click);
}

void TFQuorvimain::TakeFunctionEntries(const dialer::TFkeyEntries &entries)
{
    // Index 0 is unused, so only 1 to 4 are copied; the numbers wait in FkeyNumber until
    // TakeFunctionEntry reads one on a menu pick.
    for (int n = 1; n <= 4; ++n) {
        FkeyText[n] = entries.Text[n];
        FkeyNumber[n] = entries.Number[n];
    }
    Funktion11->setText(FkeyText[1]);
    Funktion21->setText(FkeyText[2]);
    Funktion31->setText(FkeyText[3]);
    Funktion41->setText(FkeyText[4]);
}

void TFQuorvimain::EnablePhoneBookEntries()
{
    // Each entry follows its own source, while telbutton stays enabled as long as either is
    // available; with the CRM unavailable and the contacts available, CRM1 is off, but the face
    // still works by passing to Privat1Click.
    CRM1->setEnabled(!contacts::Data->CrmUnavailable);
    Privat1->setEnabled(!contacts::Data->AccessUnavailable);
    telbutton->setEnabled(!contacts::Data->CrmUnavailable || !contacts::Data->AccessUnavailable);
}

QString TFQuorvimain::PbxDialNumber(const QString &S) const
{
    return numbers::PbxDialNumber(S);
}

void TFQuorvimain::SpeedButton1Click(QObject *)
{
    // At the window's top-left corner; the menu keeps itself on the screen.
    Popup->popup(pos());
}

void TFQuorvimain::TakeFunctionEntry(int n)
{
    // setEditText adds no item to the list; NummerChange then handles the number as a changed
    // entry, with Popup as the sender.
    Nummer->setEditText(FkeyNumber[n]);
    NummerChange(Popup);
}

void TFQuorvimain::Funktion11Click(QObject *)
{
    TakeFunctionEntry(1);
}

void TFQuorvimain::Funktion21Click(QObject *)
{
    TakeFunctionEntry(2);
}

void TFQuorvimain::Funktion31Click(QObject *)
{
    TakeFunctionEntry(3);
}

void TFQuorvimain::Funktion41Click(QObject *)
{
    TakeFunctionEntry(4);
}

void TFQuorvimain::SetNummerText(const QString &text)
{
    Nummer->setEditText(text);
}

void TFQuorvimain::NummerChange(QObject *Sender)
{
    // TDialerWindow and IDialerWindow both declare NummerChange; this single override serves the
    // contacts code and runs the window's own handler.
    TDialerWindow::NummerChange(Sender);
}

// ---------------------------------------------------------------- phone book

void TFQuorvimain::CRM1Click(QObject *Sender)
{
    // With the CRM unavailable, the face and CRM1 fall back to the private contacts, which in turn
    // do nothing when those are unavailable as well.
    if (contacts::Data->CrmUnavailable) {
        Privat1Click(Sender);
        return;
    }
    // Quorvi's face opens the private contacts under the design caption; the
    // window's own "CRM" button switches over.
    contacts::ShowContactWindow(!Build().CrmPhoneBook, QString(), ContactWindowDesign());
}

void TFQuorvimain::Privat1Click(QObject *)
{
    if (contacts::Data->AccessUnavailable)
        return;
    // The private contacts always open under the caption "private Kontakte", with the same design
    // button as the face.
    contacts::ShowContactWindow(true, QStringLiteral("private Kontakte"), ContactWindowDesign());
}

contacts::Tfcrm::DesignButton TFQuorvimain::ContactWindowDesign() const
{
    return Build().CrmPhoneBook ? contacts::Tfcrm::DesignButton::Crm : contacts::Tfcrm::DesignButton::Privat;
}

// ---------------------------------------------------------------- incoming call

QString TFQuorvimain::LookupCallerName(const QString &Number)
{
    contacts::TData &data = *contacts::Data;
    // With the CRM unavailable no search runs, and the caller is shown by the number as it came.
    if (data.CrmUnavailable)
        return Number;
    // A contact window keeps the sources open for itself; otherwise they are
    // closed again, also when opening or reading fails.
    const bool windowOpen = contacts::fcrm != nullptr;
    const auto closeSources = qScopeGuard([&] {
        if (!windowOpen)
            data.CloseContacts();
    });
    data.OpenContacts(false);
    platform::TQuery &query = data.telsuche;
    query.Open();
    query.DisableControls();
    // Guards are destroyed in reverse order, so the controls are enabled again before the sources
    // are closed.
    const auto enableControls = qScopeGuard([&] { query.EnableControls(); });
    // A "0" is put in front of the caller ID before the comparison, so a caller ID of "301234"
    // only matches a stored number that cleans to "0301234".
    const QString key = QStringLiteral("0") + Number;
    // The first record in query order wins; within a record the three telephone fields are tried
    // before the mobile field.
    query.First();
    // telephone1, telephone2, telephone3, mobilephone
    const platform::TField *numberFields[] = {&data.WideStringField6, &data.WideStringField7,
                                              &data.WideStringField8, &data.WideStringField5};
    for (; !query.Eof(); query.Next()) {
        for (const platform::TField *field : numberFields) {
            // An empty number cleans to nothing and never matches.
            const QStringView number = field->AsStringView();
            if (!number.isEmpty() && numbers::PbxDialNumber(number) == key)
                return data.WideStringField1.AsString();
        }
    }
    return Number;
}

void TFQuorvimain::InboundCallStateOffering(TTAPICall *, TLineOfferingMode, quint32)
{
    // The call label shows the contact's full name when a stored number matches, otherwise the
    // caller ID as delivered.
    const QString caller = LookupCallerName(InboundCall->CallerID());
    callinfo->setText(QStringLiteral("Anruf von ") + caller);
    Annahme->show();
    // The window comes back from the tray so that the answer button just shown can be seen.
    RestoreFromTray();
}

} // namespace quorvi
