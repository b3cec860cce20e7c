/*
 * Builds the keypad dialer's window in code and ties its keys, buttons, chooser and menu to
 * handlers, while the line, the calls and the drop logic are inherited from dialer::TLineWindow.
 * Keypad presses and Button13 put digits into TAPIAddress1's address, which the memo then shows as
 * its only line. DialButton makes a call while its caption reads "Dial" and drops the outgoing
 * calls while it reads "Drop". The proceeding state sets "Drop", and NoOutgoingCallLeft sets
 * "Dial" back. The other call-state and reply overrides only set the display label or play and
 * stop sounds around the base handlers.
 */
#include "keypad/form1.h"

#include "dialer/dialerwindow.h"
#include "platform/app/bind.h"
#include "platform/sound/sound.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace keypad {

// Passed to the program start in main.
TForm1 *Form1 = nullptr;

using platform::Bind;

namespace {
// Captions and key codes of the keypad, row by row as on a telephone.
struct Key {
    const char *caption;
    // Key code that KeypadClick reads back: 0 to 9 stand for their digit, 10 for "*" and 11 for
    // "#".
    int tag;
};
// The order fixes the grid place: entry i goes to row i/3, column i%3. For example "*" at index 9
// lands in row 3, column 0.
const Key kKeys[12] = {{"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"5", 5}, {"6", 6},
                       {"7", 7}, {"8", 8}, {"9", 9}, {"*", 10}, {"0", 0}, {"#", 11}};
} // namespace

TForm1::TForm1(QWidget *parent)
    : TLineWindow(QString::fromLatin1(KeypadAppName), parent)
{
    setObjectName("Form1");
    setWindowTitle(QStringLiteral("Quorvi-Wahl"));
    Outboundcall->setObjectName("OutboundCall");
    // BindHandlers connects to the widgets that BuildWindow creates, so the window must be built
    // first; in the other order it would bind null pointers.
    BuildWindow();
    BindHandlers();
}

TForm1::~TForm1() = default;

void TForm1::BuildWindow()
{
    auto *menu = menuBar()->addMenu(QStringLiteral("&Datei"));
    menu->setObjectName("Datei1");
    Datei1 = menu->menuAction();
    ReInit = menu->addAction(QStringLiteral("&Initialisierung"));
    ReInit->setObjectName("ReInit");
    Beenden1 = menu->addAction(QStringLiteral("&Beenden"));
    Beenden1->setObjectName("Beenden1");

    auto *central = new QWidget(this);
    auto *body = new QVBoxLayout(central);

    GroupBox1 = new QGroupBox(QStringLiteral("Display "), central);
    GroupBox1->setObjectName("GroupBox1");
    auto *display = new QVBoxLayout(GroupBox1);
    Memo1 = new QPlainTextEdit(GroupBox1);
    Memo1->setObjectName("Memo1");
    Memo1->setFixedHeight(48);
    Label1 = new QLabel(QStringLiteral("Label1"), GroupBox1);
    Label1->setObjectName("Label1");
    Label1->setTextFormat(Qt::PlainText);
    display->addWidget(Memo1);
    display->addWidget(Label1);

    KeypadGroupBox = new QGroupBox(QStringLiteral("Keypad"), central);
    KeypadGroupBox->setObjectName("KeypadGroupBox");
    auto *grid = new QGridLayout(KeypadGroupBox);
    // Button[0] stays unused so that Button[i + 1] holds key index i. For example, Button[11] is
    // the "0" key with tag 0.
    Button[0] = nullptr;
    for (int i = 0; i < 12; ++i) {
        auto *button = new QPushButton(QString::fromLatin1(kKeys[i].caption), KeypadGroupBox);
        button->setObjectName(QStringLiteral("Button%1").arg(i + 1));
        button->setProperty("Tag", kKeys[i].tag);
        grid->addWidget(button, i / 3, i % 3);
        Button[i + 1] = button;
    }
    ClearButton = new QPushButton(QStringLiteral("Clear"), KeypadGroupBox);
    ClearButton->setObjectName("ClearButton");
    grid->addWidget(ClearButton, 0, 3);
    DialButton = new QPushButton(QStringLiteral("Dial"), KeypadGroupBox);
    DialButton->setObjectName("DialButton");
    // The Dial button spans the three key columns in row 4, below the key rows 0 to 3, and Clear
    // sits in column 3 beside the first row.
    grid->addWidget(DialButton, 4, 0, 1, 3);

    // With NoInsert, typed text never adds an entry, so typing names a line only when it equals an
    // existing item (see ComboBox1Change).
    ComboBox1->setParent(central);
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setEditText(QStringLiteral("ComboBox1"));

    auto *editRow = new QHBoxLayout;
    // Button13 dials this preset text as it stands.
    Edit1 = new QLineEdit(QStringLiteral("46"), central);
    Edit1->setObjectName("Edit1");
    Button13 = new QPushButton(QString::fromUtf8("Wählen"), central);
    Button13->setObjectName("Button13");
    Button14 = new QPushButton(QStringLiteral("Auflegen"), central);
    Button14->setObjectName("Button14");
    editRow->addWidget(Edit1);
    editRow->addWidget(Button13);
    editRow->addWidget(Button14);

    body->addWidget(GroupBox1);
    body->addWidget(KeypadGroupBox);
    body->addWidget(ComboBox1);
    body->addLayout(editRow);
    setCentralWidget(central);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    setStatusBar(StatusBar1);
}

void TForm1::BindHandlers()
{
    // All twelve keys share one handler, which tells them apart by their "Tag" property.
    for (int i = 1; i <= 12; ++i)
        Bind(this, Button[i], &QPushButton::clicked, &TForm1::KeypadClick);
    Bind(this, ClearButton, &QPushButton::clicked, &TForm1::ClearButtonClick);
    Bind(this, DialButton, &QPushButton::clicked, &TForm1::DialButtonClick);
    Bind(this, Button13, &QPushButton::clicked, &TForm1::Button13Click);
    Bind(this, Button14, &QPushButton::clicked, &TForm1::Button14Click);
    Bind(this, ReInit, &QAction::triggered, &TForm1::ReInitClick);
    Bind(this, Beenden1, &QAction::triggered, &TForm1::Beenden1Click);
    // A pick from the list, or typing in the chooser's field, changes the line.
    Bind(this, ComboBox1, &QComboBox::activated, &TForm1::ComboBox1Change);
    // textEdited fires only on the user's typing, so the setCurrentIndex call inside
    // ComboBox1Change does not run the handler again.
    Bind(this, ComboBox1->lineEdit(), &QLineEdit::textEdited, &TForm1::ComboBox1Change);
}

// ---------------------------------------------------------------- start and line

void TForm1::FormCreate(QObject *)
{
    Memo1->appendPlainText(QStringLiteral("System - Check"));
    // Line 0 unless a line supports voice, without a word either way.
    const int chosen = ListLineDevices(0);
    // The device ID is set before Open, so the line opens on the chosen device.
    TAPILineDevice1->SetID(quint32(chosen));
    TAPILine1->Open();
}

bool TForm1::event(QEvent *e)
{
    // The status bar holds the line's name; the menu's (empty) status tips
    // would wipe it.
    if (e->type() == QEvent::StatusTip)
        return true;
    return TLineWindow::event(e);
}

void TForm1::TAPILine1AfterOpen(QObject *)
{
    Memo1->appendPlainText(QStringLiteral("Lines - Check: OK"));
    StatusBar1->showMessage(TAPILineDevice1->Caps().Name);
    // The Dial button follows CanDial each time the line opens, a key is pressed or the number is
    // cleared.
    DialButton->setEnabled(CanDial());
    TAPIPhone1StateDisplay();
}

void TForm1::ComboBox1Change(QObject *Sender)
{
    ClearButton->setEnabled(true);
    // A pick names its line; typed text names one only when it equals it.
    const int index = Sender == ComboBox1 ? ComboBox1->currentIndex()
                                          : ComboBox1->findText(ComboBox1->currentText(), Qt::MatchExactly);
    // With no matching line, the line is closed and the error is raised, so no line stays open on
    // an unknown choice.
    if (index < 0) {
        TAPILine1->Close();
        throw ELineError(lineerr::BADDEVICEID);
    }
    ComboBox1->setCurrentIndex(index);
    ReopenLine(index);
}

void TForm1::ReInitClick(QObject *Sender)
{
    reinitClick(Sender);
}

void TForm1::Beenden1Click(QObject *)
{
    close();
}

// ---------------------------------------------------------------- keypad and dialing

void TForm1::KeypadClick(QObject *Sender)
{
    const int key = Sender->property("Tag").toInt();
    const TDeviceStatus status = TAPILine1->DeviceStatus();
    // Digits are added only when the device status reports NumActiveCalls other than -1, but the
    // Dial button and the display are refreshed either way.
    if (status.NumActiveCalls != -1) {
        QString digit;
        if (key < 10)
            digit = QString::number(key);
        else if (key == 10)
            digit = QStringLiteral("*");
        else if (key == 11)
            digit = QStringLiteral("#");
        TAPIAddress1->SetAddress(TAPIAddress1->Address() + digit);
    }
    DialButton->setEnabled(CanDial());
    TAPIPhone1StateDisplay();
}

void TForm1::TAPIPhone1StateDisplay()
{
    Memo1->clear();
    Memo1->appendPlainText(TAPIAddress1->Address());
}

void TForm1::ClearButtonClick(QObject *)
{
    Memo1->clear();
    TAPIAddress1->SetAddress(QString());
    DialButton->setEnabled(CanDial());
}

void TForm1::DialButtonClick(QObject *)
{
    // Call events come through the message loop: within one click the caption stands.
    if (DialButton->text() == QLatin1String("Dial")) {
        ClearButton->setEnabled(false);
        MakeCall();
    }
    if (DialButton->text() == QLatin1String("Drop")) {
        DropOutgoingCalls();
        ClearButton->setEnabled(true);
    }
}

void TForm1::Button13Click(QObject *)
{
    // The edit field's text replaces any digits typed on the keypad.
    TAPIAddress1->SetAddress(Edit1->text());
    MakeCall();
}

void TForm1::Button14Click(QObject *)
{
    DropOutgoingCalls();
}

void TForm1::ResetDialCaption()
{
    DialButton->setText(QStringLiteral("Dial"));
}

// ---------------------------------------------------------------- call progress

void TForm1::TAPILine1Reply(QObject *, TAsyncFunc, quint32 Error)
{
    if (Error != 0)
        Label1->setText(QStringLiteral("Line Error"));
}

void TForm1::OutboundCallReply(QObject *, TAsyncFunc AsyncFunc, quint32 Error)
{
    if (Error != 0) {
        Label1->setText(QStringLiteral("Call Error"));
    } else if (AsyncFunc == afMakeCall) {
        Label1->setText(QStringLiteral("Please use your Handset"));
        platform::PlaySoundAlias(QStringLiteral("RingOut"), true);
    }
}

void TForm1::OutboundCallStateProceeding(TTAPICall *, quint32)
{
    Label1->setText(QStringLiteral("Proceeding ..."));
    // The caption switches DialButtonClick to dropping, until NoOutgoingCallLeft sets it back.
    DialButton->setText(QStringLiteral("Drop"));
}

void TForm1::OutboundCallStateDialing(TTAPICall *Sender, quint32 Rights)
{
    TLineWindow::OutboundCallStateDialing(Sender, Rights);
    Label1->setText(QStringLiteral("Dialing ..."));
}

void TForm1::OutboundCallStateRingBack(TTAPICall *, quint32)
{
    Label1->setText(QStringLiteral("Ring Back"));
}

void TForm1::OutboundCallStateDialTone(TTAPICall *Sender, TLineDialToneMode DialTonMode, quint32 Rights)
{
    // Six words, in the order in which dialer::DialToneWord looks them up for a mode.
    static const QStringList words = {QStringLiteral("normal"), QStringLiteral("special"),
                                      QStringLiteral("internal"), QStringLiteral("external"),
                                      QStringLiteral("unknown"), QStringLiteral("unavail")};
    TLineWindow::OutboundCallStateDialTone(Sender, DialTonMode, Rights);
    Label1->setText(QStringLiteral("Dialton ") + dialer::DialToneWord(DialTonMode, words));
}

void TForm1::OutboundCallStateDisconnected(TTAPICall *Sender, TLineDisconnectMode DisconnectedMode, quint32 Rights)
{
    // The call's end is handled here and the sounds are stopped before the base class handles the
    // disconnect.
    OutboundCallEnds();
    dialer::StopSounds();
    TLineWindow::OutboundCallStateDisconnected(Sender, DisconnectedMode, Rights);
}

void TForm1::OutboundCallStateIdle(TTAPICall *Sender, quint32 Rights)
{
    OutboundCallEnds();
    Label1->clear();
    TLineWindow::OutboundCallStateIdle(Sender, Rights);
}

void TForm1::NoOutgoingCallLeft()
{
    // "Drop" hangs up every call the window holds: it stays while one is left.
    ResetDialCaption();
}

} // namespace keypad
