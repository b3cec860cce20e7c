/*
 * Builds and runs the phone-control window on TLineWindow: a tool bar with dial, hang-up and
 * options buttons, an editable number box, a hidden line chooser, a two-panel status bar and a
 * tray icon. The constructor makes the inbound call, then the widgets, then the signal bindings.
 * AddWidget lets further widgets join the tool bar, number row or body, and each addition refits
 * the fixed window size. FormCreate runs the start-up steps in a fixed order, with m_build
 * switching the optional ones. Dialing, the number-box key filter and the call-state handlers
 * share Nummer, dropbutton, Annahme and status panel 1.
 */
#include "dialer/dialerwindow.h"

#include "dialer/icons.h"
#include "dialer/startlog.h"
#include "numbers/numberrules.h"
#include "platform/app/application.h"
#include "platform/app/bind.h"
#include "platform/app/dialogs.h"
#include "platform/app/windowplace.h"
#include "platform/core/programfolder.h"
#include "platform/inifile/inifile.h"
#include "platform/registry/registry.h"
#include "tools/mtools.h"
#include "tools/registrystore.h"
#include "tools/versionbox.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace dialer {

using platform::Bind;

// ---------------------------------------------------------------- helpers

TStatusBar::TStatusBar(QWidget *parent)
    : QStatusBar(parent)
    , m_panel0(new QLabel(QStringLiteral("Quorvi"), this))
    , m_panel1(new QLabel(this))
{
    // The window gets a fixed size in FitSize, so a size grip would have nothing to resize.
    setSizeGripEnabled(false);
    m_panel0->setObjectName("Panel0");
    m_panel1->setObjectName("Panel1");
    // Line names and call states come from outside: never markup.
    m_panel0->setTextFormat(Qt::PlainText);
    m_panel1->setTextFormat(Qt::PlainText);
    m_panel0->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_panel1->setMinimumWidth(60);
    // Panel 0 keeps its text's width; panel 1, with stretch 1, takes the rest of the bar and is
    // where this file writes line names and call states.
    addWidget(m_panel0);
    addWidget(m_panel1, 1);
}

QString TStatusBar::PanelText(int index) const
{
    return Panel(index)->text();
}

void TStatusBar::SetPanelText(int index, const QString &text)
{
    Panel(index)->setText(text);
}

TApplicationEvents::TApplicationEvents(QObject *parent)
    : QObject(parent)
{
    setObjectName("ApplicationEvents1");
    // Filtering the whole application lets it see the form's state changes without being installed
    // on the form itself; the window's destructor removes it again.
    qApp->installEventFilter(this);
}

bool TApplicationEvents::eventFilter(QObject *watched, QEvent *event)
{
    // Without an OnMinimize handler nothing is watched. The form is MainForm(), or the parent
    // widget when MainForm() gives null.
    if (event->type() == QEvent::WindowStateChange && OnMinimize) {
        QWidget *form = MainForm() ? MainForm() : qobject_cast<QWidget *>(parent());
        // Once the minimising is done, not inside it.
        if (watched == form && form->isMinimized())
            QMetaObject::invokeMethod(this, [this] { OnMinimize(this); }, Qt::QueuedConnection);
    }
    // Only observes: every event goes on to its target unchanged.
    return false;
}

// The mode's numeric value indexes the word list. With the six words used for dial tones, value 3
// gives "extern", while 6 or a negative value gives an empty string.
QString DialToneWord(TLineDialToneMode mode, const QStringList &words)
{
    const int index = int(mode);
    return index >= 0 && index < words.size() ? words.at(index) : QString();
}

// Puts the window flush with the screen's right edge and 35 pixels above flush with the bottom.
// For a 1920x1080 screen and a 300x200 frame: (1620, 845).
QPoint BottomRightPlace(const QSize &screen, const QSize &window)
{
    return QPoint(screen.width() - window.width(), screen.height() - window.height() - 35);
}

// Same screen and frame as above: (1620, 0).
QPoint TopRightPlace(const QSize &screen, const QSize &window)
{
    return QPoint(screen.width() - window.width(), 0);
}

QString LineCaption(const QString &lineName)
{
    return lineName.right(2) + QStringLiteral(": Telefon-Steuerung");
}

// Clears only the minimised flag, so a maximised or full-screen state survives. show() brings back
// a window hidden to the tray, and raise and activate bring it to the front.
void RestoreWindow(QWidget *form)
{
    if (form->isMinimized())
        form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
    form->show();
    form->raise();
    form->activateWindow();
}

// The folder, the user name and ".ini" are joined with no separator, so the folder must already
// end in one.
QString PerUserSettingsFile(const QString &folder)
{
    return folder + Mtools::GetWindowsUserName() + QStringLiteral(".ini");
}

// Fills slots 1 to 4 from the "Fkey" section, keys "1text"/"1nr" up to "4text"/"4nr"; a key
// missing from the file gives an empty string.
TFkeyEntries ReadFkeyEntries(const QString &fileName)
{
    TFkeyEntries entries;
    const platform::TIniFile ini(fileName);
    for (int n = 1; n <= 4; ++n) {
        entries.Text[n] = ini.ReadString("Fkey", QString::number(n) + "text", QString());
        entries.Number[n] = ini.ReadString("Fkey", QString::number(n) + "nr", QString());
    }
    return entries;
}

// ---------------------------------------------------------------- window

TDialerWindow::TDialerWindow(const TDialerBuild &build, QWidget *parent)
    : TLineWindow(QString::fromLatin1(DialerAppName), parent)
    , m_build(build)
    , m_params(platform::TApplication::CommandLine().mid(1))
{
    setObjectName("FQuorvimain");
    // No maximise button is offered; together with FitSize's fixed size, the window cannot be
    // enlarged.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Telefon-Steuerung"));
    if (QApplication::windowIcon().isNull()) // else the program's own icon
        setWindowIcon(TrayIcon());
    // BindHandlers connects InboundCall and the widgets that BuildWindow makes, so both must exist
    // before it runs.
    CreateInboundCall();
    BuildWindow();
    BindHandlers();
    // Designed place of the frame, used until one is stored.
    move(200, 150);
}

TDialerWindow::~TDialerWindow()
{
    // The application-wide filter is taken off before teardown, so no state change reaches it
    // during destruction.
    qApp->removeEventFilter(ApplicationEvents1);
    // Guarded, so an exception from FormDestroy cannot leave the destructor.
    platform::RunGuarded([this] { FormDestroy(this); });
}

void TDialerWindow::BuildWindow()
{
    auto *central = new QWidget(this);
    central->setObjectName("ClientArea");
    auto *body = new QVBoxLayout(central);
    body->setContentsMargins(4, 2, 4, 2);
    body->setSpacing(3);

    ToolBar1 = new QWidget(central);
    ToolBar1->setObjectName("ToolBar1");
    m_toolBar = new QHBoxLayout(ToolBar1);
    QHBoxLayout *bar = m_toolBar;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(2);
    // Every tool button is auto-raised, text-only and parented to the tool bar; Optionen switches
    // to icon-only afterwards.
    auto toolButton = [this](const char *name, const QString &caption) {
        auto *button = new QToolButton(ToolBar1);
        button->setObjectName(name);
        button->setText(caption);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return button;
    };
    dialbutton = toolButton("dialbutton", QString::fromUtf8("Wählen"));
    dropbutton = toolButton("dropbutton", QStringLiteral("Auflegen"));
    // The hang-up button stays hidden until a call is dialed or connected.
    dropbutton->hide();
    Optionen = toolButton("Optionen", QString());
    Optionen->setIcon(OptionsIcon());
    Optionen->setToolButtonStyle(Qt::ToolButtonIconOnly);
    Optionen->setToolTip(QStringLiteral("Optionen"));
    // InstantPopup opens the options menu on the first click, with no separate arrow.
    Optionen->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(dialbutton);
    bar->addWidget(dropbutton);
    bar->addStretch(1);
    bar->addWidget(Optionen);

    Optionmenu = new QMenu(this);
    Optionmenu->setObjectName("Optionmenu");
    auto entry = [this](const char *name, const QString &caption) {
        QAction *action = Optionmenu->addAction(caption);
        action->setObjectName(name);
        return action;
    };
    reinit = entry("reinit", QStringLiteral("&Neu initialisieren"));
    Leitungwhlen1 = entry("Leitungwhlen1", QString::fromUtf8("&Leitung auswählen"));
    N1 = Optionmenu->addSeparator();
    N1->setObjectName("N1");
    Fensteruntenrechts1 = entry("Fensteruntenrechts1", QStringLiteral("Fenster &unten rechts"));
    Fensterobenrechts1 = entry("Fensterobenrechts1", QStringLiteral("Fenster &oben rechts"));
    N2 = Optionmenu->addSeparator();
    N2->setObjectName("N2");
    Information1 = entry("Information1", QStringLiteral("&Information"));
    Optionen->setMenu(Optionmenu);

    auto *numberRow = new QWidget(central);
    numberRow->setObjectName("NumberRow");
    m_numberRow = new QHBoxLayout(numberRow);
    QHBoxLayout *row = m_numberRow;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    Nummer = new QComboBox(numberRow);
    Nummer->setObjectName("Nummer");
    Nummer->setEditable(true);
    // Typed numbers are not added to the list; dialbuttonClick keeps the history itself.
    Nummer->setInsertPolicy(QComboBox::NoInsert);
    Nummer->setCompleter(nullptr); // typed text stays as typed
    Nummer->setMinimumWidth(140);
    Nummer->lineEdit()->setObjectName("NummerEdit");
    row->addWidget(Nummer, 1);

    // Hidden helpers: nummer2 holds the numbers dialed, in dialing order, and nr carries text to
    // and from the clipboard.
    nummer2 = new QComboBox(central);
    nummer2->setObjectName("nummer2");
    nummer2->hide();
    nr = new QLineEdit(central);
    nr->setObjectName("nr");
    nr->hide();

    // The line chooser lies beyond the right edge: when it is dropped down,
    // only its list shows, beside the window, whose size it never changes.
    ComboBox1->setParent(central);
    ComboBox1->hide();

    callinfo = new QLabel(QStringLiteral("..."), central);
    callinfo->setObjectName("callinfo");
    // Caller names and numbers come from outside: never markup.
    callinfo->setTextFormat(Qt::PlainText);
    callinfo->setAlignment(Qt::AlignCenter);
    QFont font = callinfo->font();
    font.setBold(true);
    callinfo->setFont(font);
    QPalette palette = callinfo->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    callinfo->setPalette(palette);

    // An empty slot between the number row and callinfo for widgets placed with TPlace::Body.
    m_bodyPlace = new QVBoxLayout;
    m_bodyPlace->setContentsMargins(0, 0, 0, 0);
    m_bodyPlace->setSpacing(3);
    body->addWidget(ToolBar1);
    body->addWidget(numberRow);
    body->addLayout(m_bodyPlace);
    body->addWidget(callinfo);
    // The stretch keeps every row at the top when the window is taller than its content.
    body->addStretch(1);
    // The number row shows only in builds that ask for it.
    numberRow->setVisible(m_build.NumberRow);
    setCentralWidget(central);

    StatusBar1 = new TStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    setStatusBar(StatusBar1);

    CoolTrayIcon1 = new QSystemTrayIcon(TrayIcon(), this);
    CoolTrayIcon1->setObjectName("CoolTrayIcon1");
    CoolTrayIcon1->setToolTip(QStringLiteral("Quorvi Client"));
    CoolTrayIcon1->show();

    // BindHandlers later gives this object its OnMinimize handler.
    ApplicationEvents1 = new TApplicationEvents(this);

    Nummer->setFocus();
    FitSize();
}

// Example: with a minimum hint 250 wide and a full tool bar 310 wide, the window becomes 310 wide
// unless DesignedWidth is larger, and its height is always the size hint's.
void TDialerWindow::FitSize()
{
    // Layouts count a new widget or text in their size hints only once the
    // event loop has run; the window's size must count it now.
    for (QLayout *inner : findChildren<QLayout *>())
        inner->invalidate();
    // Lets the window's own layout pick up the central widget's new hint before the sizes are
    // read.
    centralWidget()->updateGeometry();
    // A fixed size: the window cannot be resized, so window managers offer
    // no maximise either. The designed width, or what the content needs, the
    // tool bar counted with every button that a call may show.
    setFixedSize(std::max({DesignedWidth, minimumSizeHint().width(), FullToolBarWidth()}), sizeHint().height());
}

// Adds the size hint of every widget item in the tool bar, hidden ones included; stretch items
// have no widget and count nothing. Example: buttons 60, 70 and 24 wide, spacing 2, bar margins 0
// and body margins 4+4 give 154 + 4 + 8 = 166.
int TDialerWindow::FullToolBarWidth() const
{
    int width = 0;
    int buttons = 0;
    for (int i = 0; i < m_toolBar->count(); ++i) {
        if (const QWidget *button = m_toolBar->itemAt(i)->widget()) {
            width += button->sizeHint().width();
            ++buttons;
        }
    }
    const QMargins bar = m_toolBar->contentsMargins();
    const QMargins body = centralWidget()->layout()->contentsMargins();
    return width + m_toolBar->spacing() * std::max(0, buttons - 1) + bar.left() + bar.right() + body.left()
           + body.right();
}

void TDialerWindow::AddWidget(TPlace place, QWidget *widget)
{
    // A widget the program hid stays hidden; any other shows with the window.
    const bool hidden = widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
    switch (place) {
    case TPlace::ToolBarFront:
        widget->setParent(ToolBar1);
        m_toolBar->insertWidget(0, widget);
        break;
    case TPlace::ToolBarAfterDrop:
        widget->setParent(ToolBar1);
        // In the order they are added, after the hang-up button.
        m_toolBar->insertWidget(m_toolBar->indexOf(dropbutton) + 1 + m_afterDrop++, widget);
        break;
    case TPlace::NumberRow:
        widget->setParent(Nummer->parentWidget());
        m_numberRow->addWidget(widget);
        break;
    case TPlace::Body:
        widget->setParent(centralWidget());
        m_bodyPlace->addWidget(widget);
        break;
    }
    // Changing the parent hides a widget, so its visibility is set again here.
    widget->setVisible(!hidden);
    // Each addition can widen the tool bar or add height, so the fixed size is recomputed.
    FitSize();
}

void TDialerWindow::CreateAnswerButton()
{
    // Created without a parent; AddWidget gives it the tool bar. It stays hidden until a call
    // shows it.
    Annahme = new QToolButton;
    Annahme->setObjectName("Annahme");
    Annahme->setText(QStringLiteral("Annehmen"));
    Annahme->setAutoRaise(true);
    Annahme->hide();
    AddWidget(TPlace::ToolBarAfterDrop, Annahme);
    Bind(this, Annahme, &QToolButton::clicked, &TDialerWindow::AnnahmeClick);
    // The filter records presses on this button for the double-click guard on dropbutton.
    Annahme->installEventFilter(this);
}

void TDialerWindow::BindHandlers()
{
    // The inbound call's state changes drive callinfo, the status text and the answer and hang-up
    // buttons.
    Bind(this, InboundCall, &TTAPICall::OnStateAccepted, &TDialerWindow::InboundCallStateAccepted);
    Bind(this, InboundCall, &TTAPICall::OnStateConnected, &TDialerWindow::InboundCallStateConnected);
    Bind(this, InboundCall, &TTAPICall::OnStateDisconnected, &TDialerWindow::InboundCallStateDisconnected);
    Bind(this, InboundCall, &TTAPICall::OnStateIdle, &TDialerWindow::InboundCallStateIdle);

    // Only the user's pick reopens the line; the program's selection does not.
    Bind(this, ComboBox1, &QComboBox::activated, &TDialerWindow::ComboBox1Change);
    Bind(this, Leitungwhlen1, &QAction::triggered, &TDialerWindow::Leitungwhlen1Click);
    Bind(this, reinit, &QAction::triggered, &TDialerWindow::reinitClick);
    Bind(this, Fensteruntenrechts1, &QAction::triggered, &TDialerWindow::Fensteruntenrechts1Click);
    Bind(this, Fensterobenrechts1, &QAction::triggered, &TDialerWindow::Fensterobenrechts1Click);
    Bind(this, Information1, &QAction::triggered, &TDialerWindow::Information1Click);

    connect(CoolTrayIcon1, &QSystemTrayIcon::activated, this,
            platform::Guarded([this](QSystemTrayIcon::ActivationReason reason) {
                // Trigger, double-click and unknown reasons all count as a left click.
                Qt::MouseButton button = Qt::LeftButton;
                if (reason == QSystemTrayIcon::Context)
                    button = Qt::RightButton;
                else if (reason == QSystemTrayIcon::MiddleClick)
                    button = Qt::MiddleButton;
                CoolTrayIcon1MouseDown(CoolTrayIcon1, button);
            }));
    ApplicationEvents1->OnMinimize = platform::Guarded([this](QObject *s) { ApplicationEvents1Minimize(s); });

    // Only what the user does to the number box counts as its change.
    Bind(this, Nummer->lineEdit(), &QLineEdit::textEdited, &TDialerWindow::NummerChange);
    Bind(this, Nummer, &QComboBox::activated, &TDialerWindow::NummerChange);
    // An editable combo box sends typed keys to its line edit, so both objects are filtered.
    Nummer->installEventFilter(this);
    Nummer->lineEdit()->installEventFilter(this);

    Bind(this, dialbutton, &QToolButton::clicked, &TDialerWindow::dialbuttonClick);
    Bind(this, dropbutton, &QToolButton::clicked, &TDialerWindow::dropbuttonClick);
    dropbutton->installEventFilter(this);
}

bool TDialerWindow::eventFilter(QObject *watched, QEvent *event)
{
    // NummerKeyDown sees every key first; then each character of the key's text goes through
    // NummerKeyPress, and one that comes back null swallows the whole key. For example, "a" is
    // swallowed and "5" passes.
    if ((watched == Nummer || watched == Nummer->lineEdit()) && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        bool swallow = false;
        platform::RunGuarded([&] {
            NummerKeyDown(Nummer, key->key(), key->modifiers());
            // Keys without a character of their own reach the box as they are.
            static const int plainKeys[] = {Qt::Key_Delete, Qt::Key_Tab, Qt::Key_Backtab};
            if (key->text().isEmpty() || std::find(std::begin(plainKeys), std::end(plainKeys), key->key()) != std::end(plainKeys))
                return;
            for (QChar c : key->text()) {
                NummerKeyPress(Nummer, c);
                if (c.isNull())
                    swallow = true;
            }
        });
        return swallow;
    }
    // The hang-up button appears where the answer button was: the second
    // click of a double-click on "Annehmen" must not drop the call it answered.
    if (watched == Annahme && event->type() == QEvent::MouseButtonPress)
        m_answerPressed.start();
    if (watched == dropbutton
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        && m_answerPressed.isValid() && m_answerPressed.elapsed() < QApplication::doubleClickInterval())
        return true;
    return TLineWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- line

void TDialerWindow::TAPILine1AfterOpen(QObject *)
{
    // The opened device's name goes to status panel 1, and dialing is enabled as CanDial decides.
    StatusBar1->SetPanelText(1, TAPILineDevice1->Caps().Name);
    dialbutton->setEnabled(CanDial());
}

void TDialerWindow::ComboBox1Change(QObject *)
{
    // The line is reopened by its list position; DeviceName keeps the new name for
    // StorePlaceAndLine.
    ReopenLine(ComboBox1->currentIndex());
    ComboBox1->hide();
    DeviceName = ComboBox1->currentText();
}

void TDialerWindow::PlaceLineChooser()
{
    // Activating the layout first makes the central widget's width and the tool bar's bottom
    // current.
    layout()->activate();
    ComboBox1->adjustSize();
    // Its x is the central widget's width, which puts it just past the window's right edge and
    // directly below the tool bar.
    ComboBox1->move(centralWidget()->width(), ToolBar1->geometry().bottom() + 1);
}

void TDialerWindow::Leitungwhlen1Click(QObject *)
{
    PlaceLineChooser();
    ComboBox1->show();
    ComboBox1->setFocus();
    ComboBox1->showPopup();
}

void TDialerWindow::Fensteruntenrechts1Click(QObject *)
{
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // The frame's size is used so the whole frame fits, always on the primary screen.
    move(BottomRightPlace(screen, frameGeometry().size()));
}

void TDialerWindow::Fensterobenrechts1Click(QObject *)
{
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    move(TopRightPlace(screen, frameGeometry().size()));
}

void TDialerWindow::Information1Click(QObject *)
{
    Mtools::ShowVersionInfo();
}

bool TDialerWindow::TrayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TDialerWindow::ApplicationEvents1Minimize(QObject *)
{
    // Without a tray there is no way back to a hidden window, so it stays minimised instead.
    if (!TrayAvailable())
        return;
    QWidget *form = MainForm() ? MainForm() : this;
    form->hide();
}

void TDialerWindow::CoolTrayIcon1MouseDown(QObject *, Qt::MouseButton)
{
    // Any mouse button restores the window.
    RestoreFromTray();
}

void TDialerWindow::RestoreFromTray()
{
    RestoreWindow(MainForm() ? MainForm() : this);
}

void TDialerWindow::StorePlaceAndLine()
{
    // The place of the frame (a window's pos() counts its frame), as the
    // creation restores it.
    const QPoint place = pos();
    // Stored under the same names RestorePlaceAndLine reads.
    Mtools::StoreValues({{QStringLiteral("Main_Leftposition"), place.x()},
                         {QStringLiteral("Main_Topposition"), place.y()},
                         {QStringLiteral("Device"), DeviceName}});
}

void TDialerWindow::FormClose(QObject *)
{
    StorePlaceAndLine();
}

void TDialerWindow::closeEvent(QCloseEvent *event)
{
    // Guarded, so a failed store still lets the base class finish the close.
    platform::RunGuarded([this] { FormClose(this); });
    TLineWindow::closeEvent(event);
}

// ---------------------------------------------------------------- creation steps

void TDialerWindow::FormCreate(QObject *)
{
    // The instance check comes first; a refused instance runs the rest of its steps before it
    // ends.
    if (m_build.SingleInstance)
        RefuseSecondInstance();
    if (m_build.FunctionEntries)
        TakeFunctionEntries(ReadFkeyEntries(PerUserSettingsFile(SettingsFolder())));
    // The saved line name is read before ChooseLine, which prefers it over the default line.
    QString savedLine;
    RestorePlaceAndLine(savedLine);
    // Must come before OpenStartLog, because it decides LogEnabled.
    EvaluateCommandLine();
    OpenStartLog();
    // Writes the place back at once, with DeviceName as it stands before a line is chosen.
    StorePlaceAndLine();
    const int chosen = ChooseLine(savedLine);
    // No line was found: the program is already ending, and nothing is opened.
    if (chosen < 0)
        return;
    OpenChosenLine(chosen);
    SetCaptionFromLine();
    if (m_build.PhoneBook)
        EnablePhoneBookEntries();
    if (m_build.LoneNumber)
        TakeLoneParameter();
}

void TDialerWindow::RefuseSecondInstance()
{
    // A refused second instance still completes its creation and ends when
    // its message loop starts.
    if (!Mtools::IsAlreadyRunning())
        return;
    // Remembered so that the window's later steps can tell the instance was refused.
    m_refused = true;
    platform::ShowMessage(QStringLiteral(
        "Dieses Programm ist schon gestartet. Dies ist nicht erlaubt, deshalb beendet sich diese Instanz"));
    if (auto *app = platform::Application())
        app->Terminate();
}

void TDialerWindow::RestorePlaceAndLine(QString &savedLine)
{
    // Starting at -1 means "nothing stored". Without a stored left value, the designed place (200,
    // 150) stays.
    int left = -1;
    int top = -1;
    savedLine.clear();
    platform::TRegistry registry;
    if (Mtools::OpenKeyForReading(registry)) {
        if (m_build.SavedPlace) {
            left = registry.ReadInteger("Main_Leftposition");
            top = registry.ReadInteger("Main_Topposition");
        }
        // The line name is read even in builds that do not restore the place.
        savedLine = registry.ReadString("Device");
        registry.CloseKey();
    }
    if (m_build.SavedPlace && left > -1)
        platform::SetOuterPlace(this, QPoint(left, top));
}

void TDialerWindow::EvaluateCommandLine()
{
    LogEnabled = false;
    // m_params leaves out the program name. Options are compared in lower case, so "/LOG" also
    // turns logging on.
    for (const QString &param : m_params) {
        const QString lower = param.toLower();
        if (lower == QLatin1String("/log"))
            LogEnabled = true;
        if (m_build.NrOption && lower.left(3) == QLatin1String("/nr")) {
            // The fourth character separates the option from the number.
            CopyAndInsertNumber(param.mid(4, 255), this);
        }
    }
}

void TDialerWindow::OpenStartLog()
{
    if (LogEnabled)
        m_log = std::make_unique<TStartLog>(TStartLog::FileNameIn(SettingsFolder()));
}

QString TDialerWindow::SettingsFolder() const
{
    return platform::ProgramFolder();
}

void TDialerWindow::CloseStartLog()
{
    m_log.reset();
}

int TDialerWindow::ChooseLine(const QString &savedLine)
{
    std::function<void(const QString &)> logLine;
    if (m_log)
        logLine = [this](const QString &line) { m_log->WriteLine(line); };
    // ListLineDevices fills ComboBox1 and gives a default line index, or -1 when there is none;
    // each device line it reports goes to the start log if one is open.
    int chosen = ListLineDevices(-1, logLine);
    if (chosen == -1) {
        CloseStartLog();
        platform::ShowMessage(QStringLiteral("Keine Aktive Verbindung gefunden"));
        m_halted = true;
        if (auto *app = platform::Application())
            app->Terminate();
        return -1;
    }
    // The first list entry whose text equals the saved name replaces the default; with no match,
    // the default stays.
    for (int i = 0; i < ComboBox1->count(); ++i) {
        if (ComboBox1->itemText(i) == savedLine) {
            chosen = i;
            break;
        }
    }
    // Closed on both paths, so the log file is complete before the line opens.
    CloseStartLog();
    return chosen;
}

void TDialerWindow::OpenChosenLine(int id)
{
    // The device ID must be set before Open, which opens that device.
    TAPILineDevice1->SetID(quint32(id));
    DeviceName = ComboBox1->itemText(id);
    TAPILine1->Open();
}

void TDialerWindow::SetCaptionFromLine()
{
    // The device ID is used as the position in ComboBox1, as OpenChosenLine set it from that
    // position.
    setWindowTitle(LineCaption(ComboBox1->itemText(int(TAPILineDevice1->ID()))));
}

void TDialerWindow::TakeLoneParameter()
{
    // Only a single parameter, whatever it says, becomes the number to dial.
    if (m_params.size() != 1)
        return;
    Nummer->setEditText(numbers::PbxDialNumber(m_params.constFirst()));
    dialbutton->setEnabled(true);
}

void TDialerWindow::AfterCreate()
{
    // A creation that failed half-way leaves the log with the lines written so far.
    CloseStartLog();
}

// ---------------------------------------------------------------- number box and dialing

void TDialerWindow::NummerKeyPress(QObject *, QChar &Key)
{
    const char16_t c = Key.unicode();
    // Only backspace (8), carriage return (13), digits, '#' and '*' pass. Any other character,
    // such as '+', becomes null, which makes eventFilter swallow the key.
    const bool passes = c == 8 || c == 13 || c == u'#' || c == u'*' || (c >= u'0' && c <= u'9');
    if (!passes)
        Key = QChar(0);
}

void TDialerWindow::NummerKeyDown(QObject *, int Key, Qt::KeyboardModifiers)
{
    // Return and Enter, on the main or the keypad, dial whatever the box holds.
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter)
        dialbuttonClick(Nummer);
}

void TDialerWindow::NummerChange(QObject *)
{
    // The address follows every edit, so CanDial judges the text actually shown.
    TAPIAddress1->SetAddress(Nummer->currentText());
    dialbutton->setEnabled(CanDial());
}

void TDialerWindow::dialbuttonClick(QObject *)
{
    const QString number = Nummer->currentText();
    // The address is set from the box's current text right before the call is made, even if no
    // edit reached NummerChange.
    TAPIAddress1->SetAddress(number);
    MakeCall();
    dropbutton->show();
    callinfo->setText(QString::fromUtf8("Wähle ") + number);
    // nummer2 keeps every number dialed, duplicates included; Nummer is rebuilt newest first.
    // Dialing A and then B gives Nummer the list B, A.
    nummer2->addItem(number);
    Nummer->setEditText(QString());
    Nummer->clear();
    for (int i = nummer2->count() - 1; i >= 0; --i)
        Nummer->addItem(nummer2->itemText(i));
    // Filling an empty list selects its first entry; the box stays empty.
    Nummer->setCurrentIndex(-1);
    Nummer->setEditText(QString());
}

void TDialerWindow::dropbuttonClick(QObject *)
{
    // Call 1 is the inbound call; outgoing calls are dropped in any case.
    if (HasCall(1))
        InboundCall->Drop();
    DropOutgoingCalls();
    dropbutton->hide();
}

void TDialerWindow::insertnumberClick(QObject *Sender)
{
    // The clipboard's text passes through nr, then PasteRuleNumber turns it into the number shown.
    // NummerChange then updates the address and the dial button.
    nr->clear();
    nr->paste();
    Nummer->setEditText(numbers::PasteRuleNumber(nr->text()));
    NummerChange(Sender);
}

// Puts text on the clipboard through nr and pastes it straight back, so the clipboard keeps text
// afterwards.
void TDialerWindow::CopyAndInsertNumber(const QString &text, QObject *Sender)
{
    nr->setText(text);
    nr->selectAll();
    nr->copy();
    // An empty selection copies nothing; the clipboard must not keep an
    // earlier text that nobody chose.
    if (text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
    insertnumberClick(Sender);
}

// ---------------------------------------------------------------- outgoing call

void TDialerWindow::TAPILine1Reply(QObject *, TAsyncFunc, quint32 Error)
{
    // Any nonzero reply code is a line error.
    if (Error != 0)
        StatusBar1->SetPanelText(1, QStringLiteral("Leitungs-Fehler"));
}

void TDialerWindow::OutboundCallReply(QObject *, TAsyncFunc AsyncFunc, quint32 Error)
{
    // Errors of any request are shown; success is reported only for making a call.
    if (Error != 0)
        StatusBar1->SetPanelText(1, QStringLiteral("Fehler"));
    else if (AsyncFunc == afMakeCall)
        StatusBar1->SetPanelText(1, QStringLiteral("Telefon aktiv"));
}

void TDialerWindow::OutboundCallStateDialTone(TTAPICall *Sender, TLineDialToneMode DialTonMode, quint32 Rights)
{
    // Order matches the dial-tone mode values that DialToneWord indexes.
    static const QStringList words = {QStringLiteral("normal"), QStringLiteral("special"),
                                      QStringLiteral("intern"), QStringLiteral("extern"),
                                      QStringLiteral("unbekannt"), QString::fromUtf8("nicht verfügbar")};
    // The base class handles the state first; only the status text is added here.
    TLineWindow::OutboundCallStateDialTone(Sender, DialTonMode, Rights);
    StatusBar1->SetPanelText(1, QString::fromUtf8("Wählton ") + DialToneWord(DialTonMode, words));
}

void TDialerWindow::OutboundCallStateDialing(TTAPICall *Sender, quint32 Rights)
{
    TLineWindow::OutboundCallStateDialing(Sender, Rights);
    StatusBar1->SetPanelText(1, QString::fromUtf8("Wählen ..."));
}

void TDialerWindow::OutboundCallStateProceeding(TTAPICall *, quint32)
{
    StatusBar1->SetPanelText(1, QString::fromUtf8("Ausführung ..."));
}

void TDialerWindow::OutboundCallStateRingBack(TTAPICall *, quint32)
{
    StatusBar1->SetPanelText(1, QStringLiteral("Rufton..."));
}

void TDialerWindow::OutboundCallStateIdle(TTAPICall *Sender, quint32 Rights)
{
    // Status and call info are cleared before the base class and OutboundCallEnds run.
    StatusBar1->SetPanelText(1, QString());
    callinfo->setText(QString());
    TLineWindow::OutboundCallStateIdle(Sender, Rights);
    OutboundCallEnds();
}

void TDialerWindow::NoOutgoingCallLeft()
{
    dropbutton->hide();
}

// ---------------------------------------------------------------- incoming call

void TDialerWindow::AnnahmeClick(QObject *)
{
    // While the call offers acceptance each click accepts it; then it is answered.
    if (InboundCall->CallStatus().Features.testFlag(lcfAccept))
        InboundCall->Accept();
    else
        InboundCall->Answer();
}

void TDialerWindow::InboundCallStateAccepted(TTAPICall *, quint32)
{
    StatusBar1->SetPanelText(1, QStringLiteral("Anruf angenommen"));
}

// Annahme is null when CreateAnswerButton never ran. Once connected, only the hang-up button
// remains.
void TDialerWindow::InboundCallStateConnected(TTAPICall *, TLineConnectedMode, quint32)
{
    callinfo->setText(QString());
    if (Annahme)
        Annahme->hide();
    dropbutton->show();
}

void TDialerWindow::InboundCallStateDisconnected(TTAPICall *, TLineDisconnectMode, quint32)
{
    callinfo->setText(QString());
    // A refused release leaves the answer button as it is.
    InboundCall->Deallocate();
    if (Annahme)
        Annahme->hide();
}

void TDialerWindow::InboundCallStateIdle(TTAPICall *, quint32)
{
    // An idle call is released, then every trace of it is cleared from the window.
    InboundCall->Deallocate();
    StatusBar1->SetPanelText(1, QString());
    dropbutton->hide();
    if (Annahme)
        Annahme->hide();
    callinfo->setText(QString());
}

} // namespace dialer
