#pragma once

#include "dialer/linewindow.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace keypad {

// TAPI application name of the keypad dialer.
inline constexpr const char *KeypadAppName = "Vero Vevo Re";

// The keypad dialer: a test window that dials on a chosen line from a keypad
// or an edit field and shows the outgoing call's progress. Its line handling,
// make-call, drop, busy and unknown handling are the dialer's.
class TForm1 : public dialer::TLineWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    QGroupBox *GroupBox1;
    QPlainTextEdit *Memo1;
    QLabel *Label1;
    QGroupBox *KeypadGroupBox;
    QPushButton *Button[13]; // Button[1] .. Button[12]; [0] unused
    QPushButton *DialButton;
    QPushButton *ClearButton;
    QStatusBar *StatusBar1;
    QLineEdit *Edit1;
    QPushButton *Button13;
    QPushButton *Button14;
    QAction *Datei1;
    QAction *ReInit;
    QAction *Beenden1;

    void TAPILine1AfterOpen(QObject *Sender) override;
    virtual void ComboBox1Change(QObject *Sender);
    virtual void ReInitClick(QObject *Sender);
    virtual void Beenden1Click(QObject *Sender);

    virtual void KeypadClick(QObject *Sender);
    virtual void ClearButtonClick(QObject *Sender);
    virtual void DialButtonClick(QObject *Sender);
    virtual void Button13Click(QObject *Sender);
    virtual void Button14Click(QObject *Sender);
    // The display refresh: the memo shows the address as its only line.
    void TAPIPhone1StateDisplay();

    // The call states and replies as the display label shows them.
    void TAPILine1Reply(QObject *Sender, TAsyncFunc AsyncFunc, quint32 Error) override;
    void OutboundCallReply(QObject *Sender, TAsyncFunc AsyncFunc, quint32 Error) override;
    void OutboundCallStateProceeding(TTAPICall *Sender, quint32 Rights) override;
    void OutboundCallStateDialing(TTAPICall *Sender, quint32 Rights) override;
    void OutboundCallStateRingBack(TTAPICall *Sender, quint32 Rights) override;
    void OutboundCallStateDialTone(TTAPICall *Sender, TLineDialToneMode DialTonMode, quint32 Rights) override;
    void OutboundCallStateDisconnected(TTAPICall *Sender, TLineDisconnectMode DisconnectedMode, quint32 Rights) override;
    void OutboundCallStateIdle(TTAPICall *Sender, quint32 Rights) override;

protected:
    void FormCreate(QObject *Sender) override;
    bool event(QEvent *e) override;
    void NoOutgoingCallLeft() override;

private:
    void BuildWindow();
    void BindHandlers();
    void ResetDialCaption();
};

extern TForm1 *Form1;

} // namespace keypad
