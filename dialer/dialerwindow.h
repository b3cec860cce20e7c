#pragma once

#include "dialer/linewindow.h"
#include "tools/registrykey.h"

#include <QStatusBar>
#include <QSystemTrayIcon>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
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

// The dialer window shared by Quorvi, Calvexa and Orlisk: tool bar with dial,
// hang-up and options, the hidden number box with its redial history, the call
// label, the two-panel status bar, line chooser, tray icon, window corners,
// version box, window place and line in the registry, and the handlers of the
// outgoing call and of an incoming call's states after its offering.
class TDialerWindow : public TLineWindow {
    Q_OBJECT
public:
    explicit TDialerWindow(QWidget *parent = nullptr);
    ~TDialerWindow() override;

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

    // The command-line parameters (without the program); the program's own
    // unless set before the creation runs.
    QStringList Params() const { return m_params; }
    void SetParams(const QStringList &params) { m_params = params; }

    // True when the creation stopped the program for want of a voice line.
    bool Halted() const { return m_halted; }

    // Handlers
    void TAPILine1AfterOpen(QObject *Sender) override;
    virtual void ComboBox1Change(QObject *Sender);
    void Leitungwhlen1Click(QObject *Sender);
    void Fensteruntenrechts1Click(QObject *Sender);
    void Fensterobenrechts1Click(QObject *Sender);
    void Information1Click(QObject *Sender);
    virtual void ApplicationEvents1Minimize(QObject *Sender);
    void CoolTrayIcon1MouseDown(QObject *Sender, Qt::MouseButton Button);
    virtual void FormClose(QObject *Sender);

    void NummerKeyPress(QObject *Sender, QChar &Key);
    void NummerKeyDown(QObject *Sender, int Key, Qt::KeyboardModifiers Shift);
    void NummerChange(QObject *Sender);
    void dialbuttonClick(QObject *Sender);
    virtual void dropbuttonClick(QObject *Sender);
    // The paste-number operation: the clipboard's text through the paste rule
    // into the number box, then NummerChange. Nothing is dialled.
    void insertnumberClick(QObject *Sender);

    void TAPILine1Reply(QObject *Sender, TAsyncFunc AsyncFunc, quint32 Error);
    void OutboundCallReply(QObject *Sender, TAsyncFunc AsyncFunc, quint32 Error);
    void OutboundCallStateDialTone(TTAPICall *Sender, TLineDialToneMode DialTonMode, quint32 Rights);
    void OutboundCallStateDialing(TTAPICall *Sender, quint32 Rights);
    void OutboundCallStateProceeding(TTAPICall *Sender, quint32 Rights);
    void OutboundCallStateRingBack(TTAPICall *Sender, quint32 Rights);
    void OutboundCallStateDisconnected(TTAPICall *Sender, TLineDisconnectMode DisconnectedMode, quint32 Rights);
    void OutboundCallStateIdle(TTAPICall *Sender, quint32 Rights);

    // The incoming call after its offering; announcing it is the business of
    // the windows that have an answer button.
    void AnnahmeClick(QObject *Sender);
    void InboundCallStateAccepted(TTAPICall *Sender, quint32 Rights);
    void InboundCallStateConnected(TTAPICall *Sender, TLineConnectedMode ConnectedMode, quint32 Rights);
    void InboundCallStateDisconnected(TTAPICall *Sender, TLineDisconnectMode DisconnectedMode, quint32 Rights);
    void InboundCallStateIdle(TTAPICall *Sender, quint32 Rights);

    // Restores the application's main form from the tray, as a click on the
    // tray icon does.
    void RestoreFromTray();

    // Writes the window place and DeviceName under RegistryKey (key created
    // when missing); nothing when the key cannot be opened.
    void StorePlaceAndLine();

protected:
    void closeEvent(QCloseEvent *event) override;
    void AfterCreate() override;

    // Creation steps shared by the dialer windows, in the order they run.
    // Reads "Main_Leftposition", "Main_Topposition" (when withPlace) and
    // "Device"; applies a saved place whose Left is above -1.
    void RestorePlaceAndLine(bool withPlace, QString &savedLine);
    // "/log" sets LogEnabled; each "/nr" parameter goes through the clipboard
    // into the number box when withNr is set.
    void EvaluateCommandLine(bool withNr);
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

    // Folder of the per-user settings file and the start log: the program folder.
    virtual QString SettingsFolder() const;

    // Layout of the window body, for subclasses that add rows.
    QVBoxLayout *BodyLayout() const { return m_body; }
    QWidget *NumberRow() const { return m_numberRow; }

private:
    void BuildWindow();
    void ConnectHandlers();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QStringList m_params;
    bool m_halted = false;
    std::unique_ptr<TStartLog> m_log;
    QVBoxLayout *m_body = nullptr;
    QWidget *m_numberRow = nullptr;
};

} // namespace dialer
