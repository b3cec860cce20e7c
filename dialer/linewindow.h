#pragma once

#include "platform/telephony/tapi.h"

#include <QMainWindow>
#include <QString>
#include <functional>

class QComboBox;

namespace dialer {

// Stops every sound the program plays (the purge at line events and at the end).
void StopSounds();

// The first form the program creates is its main form: the tray and the
// application's minimise act on it. CreateForm registers it; a program whose
// main form is made otherwise registers it here.
QWidget *MainForm();
void SetMainForm(QWidget *form);

// A window that works on one TAPI line: the line components, listing the line
// devices into the line chooser, opening a line with the monitor fallback,
// re-initialisation, the test whether dialing is possible, placing and
// dropping outgoing calls, and the handlers of the outgoing call and of the
// line's replies. The dialer window, Orlisk's window and the keypad dialer
// build on it.
class TLineWindow : public QMainWindow {
    Q_OBJECT
public:
    // appName: the application name given to TAPI.
    explicit TLineWindow(const QString &appName, QWidget *parent = nullptr);
    ~TLineWindow() override;

    // TAPI components, with their designed settings.
    TTAPILineService *TAPILineService1;
    TTAPILineDevice *TAPILineDevice1;
    TTAPILine *TAPILine1;
    TTAPIAddress *TAPIAddress1;
    TTAPICall *Outboundcall;
    TTAPICall *InboundCall = nullptr; // windows that take calls create it (CreateInboundCall)

    // The line chooser: one entry per line device, the index is the device ID.
    QComboBox *ComboBox1;

    // Line open, address not empty, and the line device can make calls.
    bool CanDial() const;
    // Kind 1: the incoming call component holds a call; kind 2: the outgoing one.
    bool HasCall(int Kind) const;

    // Runs FormCreate once, as the creation of the window does: an error
    // raised in it shows the error box and ends the creation there; the window
    // is usable all the same.
    void DoCreate();

    // Handlers shared by every line window.
    virtual void TAPILine1BeforeOpen(QObject *Sender);
    virtual void TAPILine1AfterOpen(QObject *Sender) = 0;
    virtual void reinitClick(QObject *Sender);
    virtual void TAPILineService1LineCreate(QObject *Sender, quint32 NewDeviceID);
    virtual void TAPILineService1LineRemove(QObject *Sender, quint32 DeviceID);

    // The replies and states of the outgoing call and the line's replies,
    // bound once here. The base stops sounds where a tone is expected, camps
    // on a busy call, sets an unknown call to voice and releases an ended
    // call; a program adds what it shows.
    virtual void TAPILine1Reply(QObject *Sender, TAsyncFunc AsyncFunc, quint32 Error);
    virtual void OutboundCallReply(QObject *Sender, TAsyncFunc AsyncFunc, quint32 Error);
    virtual void OutboundCallStateDialTone(TTAPICall *Sender, TLineDialToneMode DialTonMode, quint32 Rights);
    virtual void OutboundCallStateDialing(TTAPICall *Sender, quint32 Rights);
    virtual void OutboundCallStateProceeding(TTAPICall *Sender, quint32 Rights);
    virtual void OutboundCallStateRingBack(TTAPICall *Sender, quint32 Rights);
    virtual void OutboundCallStateBusy(TTAPICall *Sender, TLineBusyMode BusyMode, quint32 Rights);
    virtual void OutboundCallStateDisconnected(TTAPICall *Sender, TLineDisconnectMode DisconnectedMode, quint32 Rights);
    virtual void OutboundCallStateIdle(TTAPICall *Sender, quint32 Rights);
    virtual void OutboundCallStateUnknown(TTAPICall *Sender, quint32 Rights);

    // Places a call to TAPIAddress1's address; it belongs to Outboundcall.
    // A call that Outboundcall still held stays with the window until it ends,
    // so that DropOutgoingCalls reaches it.
    void MakeCall();
    // Drops every outgoing call the window holds, Outboundcall's first.
    void DropOutgoingCalls();
    // Whether the window holds outgoing calls placed before Outboundcall's.
    bool HoldsEarlierCalls() const { return !m_earlierCalls.isEmpty(); }

    // Stops sounds, closes the line and shuts TAPI down. Runs once, at the
    // latest when the window is destroyed.
    void FormDestroy(QObject *Sender);

    // Wait of the re-initialisation between shutting TAPI down and starting it.
    static constexpr int ReinitWaitMs = 1000;
    // The status bar's message while the PBX is gone.
    static QString LineGoneText();

protected:
    // Closing the main form ends the program, also while other windows are open.
    void closeEvent(QCloseEvent *event) override;
    virtual void FormCreate(QObject *Sender) = 0;
    // Called after FormCreate, whether it ended early or not.
    virtual void AfterCreate() {}
    // What the window shows once it holds no outgoing call any more; runs
    // when the last of its outgoing calls ends, whichever that is.
    virtual void NoOutgoingCallLeft() {}
    // Outboundcall's call ends: NoOutgoingCallLeft runs unless a call placed
    // before it is still held.
    void OutboundCallEnds();

    // Activates the service, lists every line device into ComboBox1 (emptied
    // first, items and text, once the service is active) and returns the
    // last device that supports interactive voice, or defaultChoice when none
    // does. logLine receives the device count, then each device's name.
    int ListLineDevices(int defaultChoice, const std::function<void(const QString &)> &logLine = {});
    // Closes the line, moves the line device to id and opens it; an owner
    // open refused with a line error is retried once with monitor privilege,
    // which then stays for the rest of the run.
    void ReopenLine(int id);
    // Creates InboundCall and hands it the offered calls of the address.
    void CreateInboundCall();

private:
    // The re-initialisation of an added or removed device. When the PBX itself
    // is gone the status bar says so in place of an error box; its devices
    // coming back re-initialise again, and a failure that repeats for them is
    // reported once.
    void ReinitForLineEvent();
    void ShowLineGone(bool gone);
    // An earlier outgoing call disconnected or went idle: released and let
    // go; the last call gone, NoOutgoingCallLeft runs.
    void EarlierCallEnded(QObject *Sender);

    bool m_destroyed = false;
    bool m_pbxGone = false;
    QString m_lineEventError; // reported by a line event's re-initialisation since the line last opened
    QList<TTAPICall *> m_earlierCalls;
};

// Makes the form, sets the global reference to it before its creation runs
// (handlers may reach the form through it), registers the first form as the
// main form and runs the creation.
template <typename Form, typename... Args>
Form *CreateForm(Form *&reference, Args &&...args)
{
    auto *form = new Form(std::forward<Args>(args)...);
    reference = form;
    if (!MainForm())
        SetMainForm(form);
    form->DoCreate();
    return form;
}

} // namespace dialer
