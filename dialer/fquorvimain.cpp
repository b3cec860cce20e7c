#include "dialer/fquorvimain.h"

#include "contacts/crmmain.h"
#include "contacts/daten.h"
#include "dialer/icons.h"
#include "numbers/numberrules.h"
#include "platform/app/application.h"
#include "platform/app/dialogs.h"
#include "tools/mtools.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

QString FkeyText[5];
QString FkeyNumber[5];
TFQuorvimain *FQuorvimain = nullptr;

using platform::Guarded;

TFQuorvimain::TFQuorvimain(QWidget *parent)
    : TFQuorvimain(TBuild{}, parent)
{
}

TFQuorvimain::TFQuorvimain(const TBuild &build, QWidget *parent)
    : TDialerWindow(parent)
    , m_build(build)
{
    BuildQuorviParts();
    contacts::FQuorvimain = this;
}

TFQuorvimain::~TFQuorvimain()
{
    if (contacts::FQuorvimain == this)
        contacts::FQuorvimain = nullptr;
}

void TFQuorvimain::BuildQuorviParts()
{
    auto *bar = static_cast<QHBoxLayout *>(ToolBar1->layout());

    telbutton = new QToolButton(ToolBar1);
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
    bar->insertWidget(0, telbutton);
    // The face runs CRM1Click; the arrow drops the menu down.
    connect(telbutton, &QToolButton::clicked, this, Guarded([this](bool) { CRM1Click(telbutton); }));
    connect(CRM1, &QAction::triggered, this, Guarded([this](bool) { CRM1Click(CRM1); }));
    connect(Privat1, &QAction::triggered, this, Guarded([this](bool) { Privat1Click(Privat1); }));

    Annahme = new QToolButton(ToolBar1);
    Annahme->setObjectName("Annahme");
    Annahme->setText(QStringLiteral("Annehmen"));
    Annahme->setAutoRaise(true);
    Annahme->hide();
    bar->insertWidget(bar->indexOf(dropbutton) + 1, Annahme);
    connect(Annahme, &QToolButton::clicked, this, Guarded([this](bool) { AnnahmeClick(Annahme); }));
    connect(InboundCall, &TTAPICall::OnStateOffering, this,
            Guarded([this](TTAPICall *s, TLineOfferingMode m, quint32 r) { InboundCallStateOffering(s, m, r); }));

    auto *row = static_cast<QHBoxLayout *>(NumberRow()->layout());
    insertnumber = new QToolButton(NumberRow());
    insertnumber->setObjectName("insertnumber");
    insertnumber->setIcon(dialer::PasteIcon());
    insertnumber->setAutoRaise(true);
    insertnumber->setToolTip(QString::fromUtf8("Rufnummer einfügen"));
    row->addWidget(insertnumber);
    connect(insertnumber, &QToolButton::clicked, this, Guarded([this](bool) { insertnumberClick(insertnumber); }));

    if (!m_build.FunctionEntries)
        return;
    SpeedButton1 = new QToolButton(NumberRow());
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setIcon(dialer::FunctionIcon());
    SpeedButton1->setAutoRaise(true);
    row->addWidget(SpeedButton1);
    Popup = new QMenu(this);
    Popup->setObjectName("Popup");
    QAction **entries[] = {&Funktion11, &Funktion21, &Funktion31, &Funktion41};
    using Handler = void (TFQuorvimain::*)(QObject *);
    const Handler handlers[] = {&TFQuorvimain::Funktion11Click, &TFQuorvimain::Funktion21Click,
                                &TFQuorvimain::Funktion31Click, &TFQuorvimain::Funktion41Click};
    for (int n = 1; n <= 4; ++n) {
        QAction *action = Popup->addAction(QStringLiteral("Funktion%1").arg(n));
        action->setObjectName(QStringLiteral("Funktion%1").arg(n) + "1");
        *entries[n - 1] = action;
        connect(action, &QAction::triggered, this,
                Guarded([this, action, handler = handlers[n - 1]](bool) { (this->*handler)(action); }));
    }
    connect(SpeedButton1, &QToolButton::clicked, this, Guarded([this](bool) { SpeedButton1Click(SpeedButton1); }));
}

void TFQuorvimain::FormCreate(QObject *)
{
    // A refused second instance still completes its creation and ends when
    // its message loop starts.
    if (m_build.SingleInstance && Mtools::IsAlreadyRunning()) {
        m_refused = true;
        platform::ShowMessage(QStringLiteral(
            "Dieses Programm ist schon gestartet. Dies ist nicht erlaubt, deshalb beendet sich diese Instanz"));
        if (auto *app = platform::Application())
            app->Terminate();
    }
    if (m_build.FunctionEntries) {
        const dialer::TFkeyEntries entries = dialer::ReadFkeyEntries(dialer::PerUserSettingsFile(SettingsFolder()));
        for (int n = 1; n <= 4; ++n) {
            FkeyText[n] = entries.Text[n];
            FkeyNumber[n] = entries.Number[n];
        }
        Funktion11->setText(FkeyText[1]);
        Funktion21->setText(FkeyText[2]);
        Funktion31->setText(FkeyText[3]);
        Funktion41->setText(FkeyText[4]);
    }
    QString savedLine;
    RestorePlaceAndLine(true, savedLine);
    EvaluateCommandLine(true);
    OpenStartLog();
    StorePlaceAndLine();
    const int chosen = ChooseLine(savedLine);
    if (chosen < 0)
        return;
    OpenChosenLine(chosen);
    SetCaptionFromLine();
    EnablePhoneBookEntries();
    if (m_build.LoneNumber)
        TakeLoneParameter();
}

void TFQuorvimain::EnablePhoneBookEntries()
{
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
    TDialerWindow::NummerChange(Sender);
}

// ---------------------------------------------------------------- phone book

void TFQuorvimain::CRM1Click(QObject *Sender)
{
    if (contacts::Data->CrmUnavailable) {
        Privat1Click(Sender);
        return;
    }
    // Quorvi's face opens the private contacts under the design caption; the
    // window's own "CRM" button switches over.
    contacts::ShowContactWindow(!m_build.CrmPhoneBook, QString(), ContactWindowDesign());
}

void TFQuorvimain::Privat1Click(QObject *)
{
    if (contacts::Data->AccessUnavailable)
        return;
    contacts::ShowContactWindow(true, QStringLiteral("private Kontakte"), ContactWindowDesign());
}

contacts::Tfcrm::DesignButton TFQuorvimain::ContactWindowDesign() const
{
    return m_build.CrmPhoneBook ? contacts::Tfcrm::DesignButton::Crm : contacts::Tfcrm::DesignButton::Privat;
}

// ---------------------------------------------------------------- incoming call

QString TFQuorvimain::LookupCallerName(const QString &Number)
{
    contacts::TData &data = *contacts::Data;
    if (data.CrmUnavailable)
        return Number;
    // A contact window keeps the sources open for itself; otherwise they are
    // closed again, also when opening or reading fails.
    const bool windowOpen = contacts::fcrm != nullptr;
    QString result = Number;
    try {
        data.OpenContacts(false);
        platform::TQuery &query = data.telsuche;
        query.Open();
        query.DisableControls();
        const QString key = QStringLiteral("0") + Number;
        try {
            query.First();
            // telephone1, telephone2, telephone3, mobilephone
            const platform::TField *numberFields[] = {&data.WideStringField6, &data.WideStringField7,
                                                      &data.WideStringField8, &data.WideStringField5};
            bool found = false;
            while (!found && !query.Eof()) {
                for (const platform::TField *field : numberFields) {
                    // An empty number cleans to nothing and never matches.
                    const QStringView number = field->AsStringView();
                    if (!number.isEmpty() && numbers::PbxDialNumber(number) == key) {
                        found = true;
                        break;
                    }
                }
                if (!found)
                    query.Next();
            }
            if (found)
                result = data.WideStringField1.AsString();
        } catch (...) {
            query.EnableControls();
            throw;
        }
        query.EnableControls();
    } catch (...) {
        if (!windowOpen)
            data.CloseContacts();
        throw;
    }
    if (!windowOpen)
        data.CloseContacts();
    return result;
}

void TFQuorvimain::InboundCallStateOffering(TTAPICall *, TLineOfferingMode, quint32)
{
    const QString caller = LookupCallerName(InboundCall->CallerID());
    callinfo->setText(QStringLiteral("Anruf von ") + caller);
    Annahme->show();
    RestoreFromTray();
}
