#pragma once

#include "dialer/linewindow.h"
#include "tools/registrykey.h"

#include <QElapsedTimer>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

namespace dialer {

class TStartLog;

// Registry key of the dialer window's place and line.
using Mtools::RegistryKey;
// TAPI application name of the dialers.
inline constexpr const char *DialerAppName = "Quorvi-Wahl";

// Status bar with two panels: panel 0 holds a fixed text, panel 1 the line's
// name and the call states.
class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget *parent = nullptr);
    QString PanelText(int index) const;
    void SetPanelText(int index, const QString &text);
    QLabel *Panel(int index) const { return index == 0 ? m_panel0 : m_panel1; }

private:
    QLabel *m_panel0;
    QLabel *m_panel1;
};

// Watches the application's main form and reports its minimising.
class TApplicationEvents : public QObject {
    Q_OBJECT
public:
    explicit TApplicationEvents(QObject *parent);
    std::function<void(QObject *)> OnMinimize;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The word of a dial-tone kind, from a table of six words in the order of
// TLineDialToneMode; a kind outside the table gives the empty word.
QString DialToneWord(TLineDialToneMode mode, const QStringList &words);

// Where the corner commands put a window of the given outer size on a screen
// of the given full size. The bottom corner leaves 35 pixels for a task bar.
QPoint BottomRightPlace(const QSize &screen, const QSize &window);
QPoint TopRightPlace(const QSize &screen, const QSize &window);

// Brings a window back as a click on the tray icon does: out of minimised,
// visible and in front.
void RestoreWindow(QWidget *form);

// The caption "%s: Telefon-Steuerung" with the last two characters of the line's name.
QString LineCaption(const QString &lineName);

// The four function entries of the per-user settings file (index 1 to 4;
// index 0 is unused).
struct TFkeyEntries {
    QString Text[5];
    QString Number[5];
};
// folder + user name + ".ini".
QString PerUserSettingsFile(const QString &folder);
TFkeyEntries ReadFkeyEntries(const QString &fileName);

// The creation steps and parts that a program's build of the dialer window
// has. The order of the steps is the window's own; a program only chooses.
struct TDialerBuild {
    bool SingleInstance = false;  // refuse a second instance
    bool FunctionEntries = false; // read the per-user settings file (TakeFunctionEntries)
    bool SavedPlace = true;       // restore "Main_Leftposition" and "Main_Topposition"
    bool NrOption = false;        // "/nr" through the clipboard into the number box
    bool LoneNumber = false;      // a lone parameter, cleaned, into the number box
    bool PhoneBook = false;       // enable the phone-book entries (EnablePhoneBookEntries)
    bool CrmPhoneBook = false;    // the phone-book button opens the CRM contacts
    bool NumberRow = true;        // the number box in view
};

// The places of the window where a program adds its widgets.
enum class TPlace {
    ToolBarFront,     // tool bar, before the dial button
    ToolBarAfterDrop, // tool bar, after the hang-up button
    NumberRow,        // after the number box
    Body,             // below the tool bar and number row, above the call label
};

// The dialer window shared by Quorvi, Calvexa and Orlisk: tool bar with dial,
// hang-up and options, the number box with its redial history, the call
// label, the two-panel status bar, line chooser, tray icon, window corners,
// version box, window place and line in the registry, the creation in its
// fixed order, what the outgoing call's states show, and the handlers of an incoming
// call's states after its offering. Every handler is virtual and bound once.
class TDialerWindow : public TLineWindow {
    Q_OBJECT
public:
    explicit TDialerWindow(const TDialerBuild &build, QWidget *parent = nullptr);
    ~TDialerWindow() override;

    // The window's width as designed; its content may need more.
    static constexpr int DesignedWidth = 330;

    // Components
    QWidget *ToolBar1; // row of flat tool buttons
    QToolButton *dialbutton;
    QToolButton *dropbutton;
    QToolButton *Optionen;
    QMenu *Optionmenu;
    QAction *reinit;
    QAction *Leitungwhlen1;
    QAction *N1;
    QAction *Fensteruntenrechts1;
    QAction *Fensterobenrechts1;
    QAction *N2;
    QAction *Information1;
    QComboBox *Nummer;  // number box; its list is the redial history, newest first
    QComboBox *nummer2; // hidden: the redial history, oldest first
    QLineEdit *nr;      // hidden: carries clipboard text for the paste rule
    QLabel *callinfo;
    // Answer button; only windows that answer incoming calls have one.
    QToolButton *Annahme = nullptr;
    TStatusBar *StatusBar1;
    QSystemTrayIcon *CoolTrayIcon1;
    TApplicationEvents *ApplicationEvents1;

    // Fields
    bool LogEnabled = false;
    QString DeviceName; // the line last chosen, stored as "Device"

    // The command-line parameters (without the program), counted as given;
    // the program's own unless set before the creation runs.
    QStringList Params() const { return m_params; }
    void SetParams(const QStringList &params) { m_params = params; }

    const TDialerBuild &Build() const { return m_build; }
    // True when the creation stopped the program for want of a voice line.
    bool Halted() const { return m_halted; }
    // True when the creation refused a second instance.
    bool Refused() const { return m_refused; }

    // Puts a program's widget at one of the window's places.
    void AddWidget(TPlace place, QWidget *widget);

    // Handlers
    void TAPILine1AfterOpen(QObject *Sender) override;
    virtual void ComboBox1Change(QObject *Sender);
    virtual void Leitungwhlen1Click(QObject *Sender);
    virtual void Fensteruntenrechts1Click(QObject *Sender);
    virtual void Fensterobenrechts1Click(QObject *Sender);
    virtual void Information1Click(QObject *Sender);
    virtual void ApplicationEvents1Minimize(QObject *Sender);
    virtual void CoolTrayIcon1MouseDown(QObject *Sender, Qt::MouseButton Button);
    virtual void FormClose(QObject *Sender);

    virtual void NummerKeyPress(QObject *Sender, QChar &Key);
    virtual void NummerKeyDown(QObject *Sender, int Key, Qt::KeyboardModifiers Shift);
    virtual void NummerChange(QObject *Sender);
    virtual void dialbuttonClick(QObject *Sender);
    virtual void dropbuttonClick(QObject *Sender);
    // The paste-number operation: the clipboard's text through the paste rule
    // into the number box, then NummerChange. Nothing is dialled.
    virtual void insertnumberClick(QObject *Sender);
    // Puts text on the clipboard through the hidden edit, replacing what the
    // user had there (an empty text too), then runs insertnumberClick.
    void CopyAndInsertNumber(const QString &text, QObject *Sender);

    // The call states and replies as the status bar shows them.
    void TAPILine1Reply(QObject *Sender, TAsyncFunc AsyncFunc, quint32 Error) override;
    void OutboundCallReply(QObject *Sender, TAsyncFunc AsyncFunc, quint32 Error) override;
    void OutboundCallStateDialTone(TTAPICall *Sender, TLineDialToneMode DialTonMode, quint32 Rights) override;
    void OutboundCallStateDialing(TTAPICall *Sender, quint32 Rights) override;
    void OutboundCallStateProceeding(TTAPICall *Sender, quint32 Rights) override;
    void OutboundCallStateRingBack(TTAPICall *Sender, quint32 Rights) override;
    void OutboundCallStateIdle(TTAPICall *Sender, quint32 Rights) override;

    // The incoming call after its offering; announcing it is the business of
    // the windows that have an answer button.
    virtual void AnnahmeClick(QObject *Sender);
    virtual void InboundCallStateAccepted(TTAPICall *Sender, quint32 Rights);
    virtual void InboundCallStateConnected(TTAPICall *Sender, TLineConnectedMode ConnectedMode, quint32 Rights);
    virtual void InboundCallStateDisconnected(TTAPICall *Sender, TLineDisconnectMode DisconnectedMode, quint32 Rights);
    virtual void InboundCallStateIdle(TTAPICall *Sender, quint32 Rights);

    // Restores the application's main form from the tray, as a click on the
    // tray icon does.
    void RestoreFromTray();

    // Writes the window place (its frame's top-left corner) and DeviceName
    // under RegistryKey (key created when missing); nothing, and no word, when
    // the store cannot take them.
    void StorePlaceAndLine();

protected:
    void closeEvent(QCloseEvent *event) override;
    void AfterCreate() override;

    // The creation, in its fixed order; the build says which steps run.
    void FormCreate(QObject *Sender) override;
    // Creation steps with a program's content: the four function entries
    // read from the per-user settings file, and the phone-book entries.
    virtual void TakeFunctionEntries(const TFkeyEntries &) {}
    virtual void EnablePhoneBookEntries() {}

    // Folder of the per-user settings file and the start log: the program folder.
    virtual QString SettingsFolder() const;
    // Whether a tray host shows the tray icon now. Without one, a minimised
    // window stays minimised where the desktop shows it, as the icon that
    // would bring it back is nowhere.
    virtual bool TrayAvailable() const;

    // The hang-up button goes with the last outgoing call.
    void NoOutgoingCallLeft() override;

    // Makes the answer button after the hang-up button (windows that answer calls).
    void CreateAnswerButton();

    // Fixes the window's size to its content, at least the designed width;
    // again after a program changed what its widgets show.
    void FitSize();

private:
    // The tool bar's width with every button shown.
    int FullToolBarWidth() const;

    // Creation steps, in the order they run.
    void RefuseSecondInstance();
    // Reads "Main_Leftposition", "Main_Topposition" (with a saved place) and
    // "Device"; applies a saved place whose Left is above -1, moved onto a
    // screen when none shows it.
    void RestorePlaceAndLine(QString &savedLine);
    // "/log" sets LogEnabled; each "/nr" parameter goes through the clipboard
    // into the number box when the build has the option.
    void EvaluateCommandLine();
    // Creates the start log when LogEnabled (emptying an existing one).
    void OpenStartLog();
    void CloseStartLog();
    // Starts TAPI, lists the devices into the log and the chooser and chooses
    // the line (last voice line; the saved name wins). Returns -1 after the
    // stop for want of a voice line: the message is shown and the program asked
    // to end.
    int ChooseLine(const QString &savedLine);
    // Opens the chosen line and names DeviceName after it.
    void OpenChosenLine(int id);
    // The caption from the chosen line's name.
    void SetCaptionFromLine();
    // A lone command-line parameter, cleaned, into the number box.
    void TakeLoneParameter();

    // Puts the line chooser just beyond the right edge, below the tool bar.
    void PlaceLineChooser();
    void BuildWindow();
    void BindHandlers();
    bool eventFilter(QObject *watched, QEvent *event) override;

    TDialerBuild m_build;
    QElapsedTimer m_answerPressed;
    QStringList m_params;
    bool m_halted = false;
    bool m_refused = false;
    std::unique_ptr<TStartLog> m_log;
    QHBoxLayout *m_toolBar = nullptr;
    int m_afterDrop = 0; // widgets placed after the hang-up button
    QHBoxLayout *m_numberRow = nullptr;
    QVBoxLayout *m_bodyPlace = nullptr;
};

} // namespace dialer
