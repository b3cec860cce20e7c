/*
 * Holds the TAPI side shared by the dialer windows. The constructor links service, device, line,
 * address and outgoing call, and binds the line and call events to virtual handlers that a window
 * overrides. Devices are listed into ComboBox1 in ID order and a line is reopened by ID, falling
 * back to monitor privilege; a created or removed line restarts TAPI, and a lost service is shown
 * in the status bar. A second outgoing call hands the current one over to an earlier-call object
 * that is released when it ends; NoOutgoingCallLeft runs once no outgoing call remains.
 */
#include "dialer/linewindow.h"

#include "platform/app/application.h"
#include "platform/app/bind.h"
#include "platform/sound/sound.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QThread>

namespace dialer {

namespace {
// QPointer clears itself when its widget is destroyed, so MainForm returns null rather than a
// dangling pointer after the main form is gone.
QPointer<QWidget> &MainFormRef()
{
    static QPointer<QWidget> form;
    return form;
}
} // namespace

void StopSounds()
{
    platform::PurgeSounds();
}

QWidget *MainForm()
{
    return MainFormRef();
}

void SetMainForm(QWidget *form)
{
    MainFormRef() = form;
}

TLineWindow::TLineWindow(const QString &appName, QWidget *parent)
    : QMainWindow(parent)
    , TAPILineService1(new TTAPILineService(this))
    , TAPILineDevice1(new TTAPILineDevice(this))
    , TAPILine1(new TTAPILine(this))
    , TAPIAddress1(new TTAPIAddress(this))
    , Outboundcall(new TTAPICall(this))
    , ComboBox1(new QComboBox(this))
{
    TAPILineService1->setObjectName("TAPILineService1");
    TAPILineService1->SetAppName(appName);
    TAPILineService1->SetAPILoVerApp(0x00010003);
    TAPILineService1->SetAPIHiVerApp(0x00020001);
    TAPILineService1->SetExtLoVersion(0x00000000);
    TAPILineService1->SetExtHiVersion(0x7FFFFFFF);
    TAPILineService1->SetInitOptions(ieoUseHiddenWindow);

    TAPILineDevice1->setObjectName("TAPILineDevice1");
    TAPILineDevice1->SetDeviceClass("tapi/line");
    TAPILineDevice1->SetService(TAPILineService1);

    TAPILine1->setObjectName("TAPILine1");
    TAPILine1->SetDevice(TAPILineDevice1);
    TAPILine1->SetCallPrivilege(cpOwner);
    TAPILine1->SetMediaModes(mmInteractiveVoice);

    TAPIAddress1->setObjectName("TAPIAddress1");
    TAPIAddress1->SetLine(TAPILine1);
    TAPIAddress1->SetTranslateOptions({});
    TAPIAddress1->SetCountryCode(0);
    Outboundcall->setObjectName("Outboundcall");
    TAPIAddress1->SetOutboundCall(Outboundcall);

    ComboBox1->setObjectName("ComboBox1");

    using platform::Bind;
    Bind(this, TAPILineService1, &TTAPILineService::OnLineCreate, &TLineWindow::TAPILineService1LineCreate);
    Bind(this, TAPILineService1, &TTAPILineService::OnLineRemove, &TLineWindow::TAPILineService1LineRemove);
    Bind(this, TAPILine1, &TTAPILine::BeforeOpen, &TLineWindow::TAPILine1BeforeOpen);
    Bind(this, TAPILine1, &TTAPILine::AfterOpen, &TLineWindow::TAPILine1AfterOpen);
    // Connected next to the bound handler, so an opened line always clears the remembered
    // line-event error and the "line gone" message, whatever a window's AfterOpen override does.
    connect(TAPILine1, &TTAPILine::AfterOpen, this, [this] {
        m_lineEventError.clear();
        ShowLineGone(false);
    });
    Bind(this, TAPILine1, &TTAPILine::OnReply, &TLineWindow::TAPILine1Reply);
    Bind(this, Outboundcall, &TTAPICall::OnReply, &TLineWindow::OutboundCallReply);
    Bind(this, Outboundcall, &TTAPICall::OnStateDialTone, &TLineWindow::OutboundCallStateDialTone);
    Bind(this, Outboundcall, &TTAPICall::OnStateDialing, &TLineWindow::OutboundCallStateDialing);
    Bind(this, Outboundcall, &TTAPICall::OnStateProceeding, &TLineWindow::OutboundCallStateProceeding);
    Bind(this, Outboundcall, &TTAPICall::OnStateRingBack, &TLineWindow::OutboundCallStateRingBack);
    Bind(this, Outboundcall, &TTAPICall::OnStateBusy, &TLineWindow::OutboundCallStateBusy);
    Bind(this, Outboundcall, &TTAPICall::OnStateDisconnected, &TLineWindow::OutboundCallStateDisconnected);
    Bind(this, Outboundcall, &TTAPICall::OnStateIdle, &TLineWindow::OutboundCallStateIdle);
    Bind(this, Outboundcall, &TTAPICall::OnStateUnknown, &TLineWindow::OutboundCallStateUnknown);
}

TLineWindow::~TLineWindow()
{
    // FormDestroy's m_destroyed flag makes this call return at once when FormDestroy has already
    // run.
    platform::RunGuarded([this] { FormDestroy(this); });
}

void TLineWindow::CreateInboundCall()
{
    // A second call keeps the existing inbound call and binding.
    if (InboundCall)
        return;
    InboundCall = new TTAPICall(this);
    InboundCall->setObjectName("InboundCall");
    TAPIAddress1->SetInboundCall(InboundCall);
}

void TLineWindow::DoCreate()
{
    platform::RunGuarded([this] { FormCreate(this); });
    AfterCreate();
}

void TLineWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Only closing the main form ends the application; other line windows just close.
    if (MainForm() == this)
        QCoreApplication::quit();
}

bool TLineWindow::CanDial() const
{
    TTAPILine *line = TAPIAddress1->Line();
    // Dialling needs an open line, an address set on TAPIAddress1 and the make-call feature;
    // reinitClick clears the address, so CanDial stays false until one is set again.
    return line && line->IsOpen() && !TAPIAddress1->Address().isEmpty()
           && line->Device()->Caps().LineFeatures.testFlag(lfMakeCall);
}

bool TLineWindow::HasCall(int Kind) const
{
    // Kind 1 asks for the incoming call, kind 2 for the outgoing one, and a handle of -1 means no
    // call; any other kind, or an incoming call never created, gives false.
    if (Kind == 1)
        return InboundCall && InboundCall->Handle() != -1;
    if (Kind == 2)
        return Outboundcall->Handle() != -1;
    return false;
}

void TLineWindow::TAPILine1BeforeOpen(QObject *)
{
    // The chooser follows the device being opened; that is no pick by the user.
    const QSignalBlocker blocker(ComboBox1);
    // The chooser index can be the device ID because ListLineDevices adds exactly one item per ID,
    // counting from 0.
    ComboBox1->setCurrentIndex(int(TAPILine1->Device()->ID()));
}

int TLineWindow::ListLineDevices(int defaultChoice, const std::function<void(const QString &)> &logLine)
{
    int chosen = defaultChoice;
    TAPILineService1->Activate();
    const quint32 count = TAPILineService1->NumDevices();
    TTAPILineDevice device;
    device.SetService(TAPILineService1);
    // Emptied only now: when TAPI cannot start, an editable chooser keeps its own text.
    ComboBox1->clear();
    ComboBox1->clearEditText();
    if (logLine)
        logLine(QString::number(count));
    for (quint32 id = 0; id < count; ++id) {
        device.SetID(id);
        const TLineDeviceCaps caps = device.Caps();
        // The last voice device wins: with devices 0 and 2 voice and 1 not, the result is 2; with
        // none, defaultChoice comes back unchanged.
        if (caps.MediaModes.testFlag(mmInteractiveVoice))
            chosen = int(id);
        if (logLine)
            logLine(caps.Name);
        ComboBox1->addItem(caps.Name);
    }
    return chosen;
}

void TLineWindow::ReopenLine(int id)
{
    // If the owner open throws ELineError, the line is opened again at monitor privilege; a
    // failure of that second open propagates, and nothing here sets the privilege back to owner.
    TAPILine1->Close();
    TAPILineDevice1->SetID(quint32(id));
    try {
        TAPILine1->Open();
    } catch (const ELineError &) {
        TAPILine1->SetCallPrivilege(cpMonitor);
        TAPILine1->Open();
    }
}

void TLineWindow::reinitClick(QObject *)
{
    TAPILine1->Close();
    TAPILineService1->Deactivate();
    // With the address cleared, no call can be made until one is set again after the reopen.
    TAPIAddress1->SetAddress(QString());
    // Blocks on purpose: TAPI's notifications wait in the queue meanwhile.
    QThread::msleep(ReinitWaitMs);
    TAPILineService1->Activate();
    TAPILine1->Open();
}

void TLineWindow::TAPILineService1LineCreate(QObject *, quint32)
{
    // A created line means the service is back, so the next removal is handled from the start.
    m_pbxGone = false;
    ReinitForLineEvent();
}

void TLineWindow::TAPILineService1LineRemove(QObject *, quint32)
{
    // A lost PBX takes all its devices at once: the first removal has found
    // it gone, the others add nothing.
    if (m_pbxGone && TAPILineService1->Lost())
        return;
    ReinitForLineEvent();
}

void TLineWindow::ReinitForLineEvent()
{
    // Only ELineError is handled here; other exceptions pass through unchanged.
    try {
        reinitClick(this);
    } catch (const ELineError &error) {
        // A lost service is shown rather than thrown, and the flag makes the removals that follow
        // return early.
        if (TAPILineService1->Lost()) {
            m_pbxGone = true;
            m_lineEventError.clear();
            ShowLineGone(true);
            return;
        }
        // A PBX that comes back announces each of its devices: the same
        // failure for the next ones adds nothing.
        if (error.Message() == m_lineEventError)
            return;
        m_lineEventError = error.Message();
        throw;
    }
}

QString TLineWindow::LineGoneText()
{
    return QString::fromUtf8("Leitung nicht verfügbar");
}

void TLineWindow::ShowLineGone(bool gone)
{
    // Windows without a status bar do not get one for this.
    auto *bar = findChild<QStatusBar *>(QString(), Qt::FindDirectChildrenOnly);
    if (!bar)
        return;
    // The message is cleared only while it is still the "line gone" text, so another message shown
    // in the meantime stays.
    if (gone)
        bar->showMessage(LineGoneText());
    else if (bar->currentMessage() == LineGoneText())
        bar->clearMessage();
}

void TLineWindow::MakeCall()
{
    if (!HasCall(2)) {
        TAPIAddress1->MakeCall();
        return;
    }
    // The running call moves to a new object, so Outboundcall is free for the new call.
    auto *earlier = new TTAPICall(this);
    Outboundcall->HandOver(earlier);
    // A refused request leaves the call where it was.
    auto giveBack = qScopeGuard([this, earlier] {
        earlier->HandOver(Outboundcall);
        delete earlier;
    });
    TAPIAddress1->MakeCall();
    giveBack.dismiss();
    // Only after a successful request is the earlier call kept, and both its disconnected and idle
    // states end it.
    m_earlierCalls.append(earlier);
    platform::Bind(this, earlier, &TTAPICall::OnStateDisconnected, &TLineWindow::EarlierCallEnded);
    platform::Bind(this, earlier, &TTAPICall::OnStateIdle, &TLineWindow::EarlierCallEnded);
}

void TLineWindow::EarlierCallEnded(QObject *Sender)
{
    auto *call = static_cast<TTAPICall *>(Sender);
    // A refused release keeps the call; its idle tries again.
    call->Deallocate();
    // Only the first end event finds the call in the list; it then removes the call, schedules its
    // deletion and checks whether any outgoing call is left.
    if (!m_earlierCalls.removeOne(call))
        return;
    call->deleteLater();
    // NoOutgoingCallLeft needs both an empty list and no call held by Outboundcall.
    if (m_earlierCalls.isEmpty() && !HasCall(2))
        NoOutgoingCallLeft();
}

void TLineWindow::OutboundCallEnds()
{
    if (!HoldsEarlierCalls())
        NoOutgoingCallLeft();
}

void TLineWindow::DropOutgoingCalls()
{
    if (HasCall(2))
        Outboundcall->Drop();
    // std::as_const keeps the loop from detaching the shared list.
    for (TTAPICall *call : std::as_const(m_earlierCalls))
        call->Drop();
}

void TLineWindow::TAPILine1Reply(QObject *, TAsyncFunc, quint32)
{
}

void TLineWindow::OutboundCallReply(QObject *, TAsyncFunc, quint32)
{
}

void TLineWindow::OutboundCallStateDialTone(TTAPICall *, TLineDialToneMode, quint32)
{
    StopSounds();
}

void TLineWindow::OutboundCallStateDialing(TTAPICall *, quint32)
{
    StopSounds();
}

void TLineWindow::OutboundCallStateProceeding(TTAPICall *, quint32)
{
}

void TLineWindow::OutboundCallStateRingBack(TTAPICall *, quint32)
{
}

void TLineWindow::OutboundCallStateDisconnected(TTAPICall *, TLineDisconnectMode, quint32)
{
    // Disconnected and idle both release Outboundcall's handle, so whichever arrives first frees
    // it.
    Outboundcall->Deallocate();
}

void TLineWindow::OutboundCallStateIdle(TTAPICall *, quint32)
{
    Outboundcall->Deallocate();
}

void TLineWindow::OutboundCallStateBusy(TTAPICall *, TLineBusyMode, quint32)
{
    StopSounds();
    // A busy call is camped on only when its status offers call completion; otherwise the busy
    // state stays as it is.
    if (Outboundcall->CallStatus().Features.testFlag(lcfCompleteCall)) {
        Outboundcall->SetCompletionMode(lccmCampon);
        Outboundcall->CompleteCall();
    }
}

void TLineWindow::OutboundCallStateUnknown(TTAPICall *, quint32)
{
    Outboundcall->SetMediaMode(mmInteractiveVoice);
}

void TLineWindow::FormDestroy(QObject *)
{
    // The flag is set before the line is closed, so any repeat call, such as the one from the
    // destructor, returns at once.
    if (m_destroyed)
        return;
    m_destroyed = true;
    StopSounds();
    TAPILine1->Close();
    TAPILineService1->Deactivate();
}

} // namespace dialer
