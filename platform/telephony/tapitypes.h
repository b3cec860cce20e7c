#pragma once

// Value types of the TAPI components: enumerations, sets and the records
// that the components read from the PBX. Bit values of the sets follow the
// TAPI constants, so a set can travel as one integer.

#include <QFlags>
#include <QString>
#include <QtGlobal>

// Media modes of a line or call (LINEMEDIAMODE_*).
enum TMediaMode : quint32 {
    mmUnknown = 0x0002,
    mmInteractiveVoice = 0x0004,
    mmAutomatedVoice = 0x0008,
    mmDataModem = 0x0010,
    mmG3Fax = 0x0020,
    mmTDD = 0x0040,
    mmG4Fax = 0x0080,
    mmDigitalData = 0x0100,
    mmTeletex = 0x0200,
    mmVideotex = 0x0400,
    mmTelex = 0x0800,
    mmMixed = 0x1000,
    mmADSI = 0x2000,
    mmVoiceView = 0x4000,
    mmVideo = 0x8000,
};
Q_DECLARE_FLAGS(TMediaModes, TMediaMode)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMediaModes)

// Privilege of an application on a line or call (LINECALLPRIVILEGE_*).
// The Rights parameter of the call-state events carries these bits.
enum TCallPrivilege : quint32 {
    cpNone = 0x1,
    cpMonitor = 0x2,
    cpOwner = 0x4,
};
Q_DECLARE_FLAGS(TCallPrivileges, TCallPrivilege)
Q_DECLARE_OPERATORS_FOR_FLAGS(TCallPrivileges)

// What a line device can do (LINEFEATURE_*).
enum TLineFeature : quint32 {
    lfDevSpecific = 0x001,
    lfDevSpecificFeat = 0x002,
    lfForward = 0x004,
    lfMakeCall = 0x008,
    lfSetMediaControl = 0x010,
    lfSetTerminal = 0x020,
    lfSetDevStatus = 0x040,
    lfForwardFwd = 0x080,
    lfForwardDnd = 0x100,
};
Q_DECLARE_FLAGS(TLineFeatures, TLineFeature)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLineFeatures)

// What a call allows now (LINECALLFEATURE_*), see TCallStatus::Features.
enum TLineCallFeature : quint32 {
    lcfAccept = 0x00000001,
    lcfAddToConf = 0x00000002,
    lcfAnswer = 0x00000004,
    lcfBlindTransfer = 0x00000008,
    lcfCompleteCall = 0x00000010,
    lcfCompleteTransf = 0x00000020,
    lcfDial = 0x00000040,
    lcfDrop = 0x00000080,
    lcfGatherDigits = 0x00000100,
    lcfGenerateDigits = 0x00000200,
    lcfGenerateTone = 0x00000400,
    lcfHold = 0x00000800,
    lcfMonitorDigits = 0x00001000,
    lcfMonitorMedia = 0x00002000,
    lcfMonitorTones = 0x00004000,
    lcfPark = 0x00008000,
    lcfPrepareAddConf = 0x00010000,
    lcfRedirect = 0x00020000,
    lcfRemoveFromConf = 0x00040000,
    lcfSecureCall = 0x00080000,
    lcfSendUserUser = 0x00100000,
    lcfSetCallParams = 0x00200000,
    lcfSetMediaControl = 0x00400000,
    lcfSetTerminal = 0x00800000,
    lcfSetupConf = 0x01000000,
    lcfSetupTransfer = 0x02000000,
    lcfSwapHold = 0x04000000,
    lcfUnhold = 0x08000000,
};
Q_DECLARE_FLAGS(TLineCallFeatures, TLineCallFeature)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLineCallFeatures)

// How the line service is notified; kept for the settings, every choice
// delivers through the Qt event loop.
enum TInitOption : quint32 {
    ieoUseHiddenWindow = 0x1,
    ieoUseEvent = 0x2,
    ieoUseCompletionPort = 0x3,
};
using TInitOptions = TInitOption;

// Options of the address translation (LINETRANSLATEOPTION_*).
enum TTranslateOption : quint32 {
    toCardOverride = 0x1,
    toCancelCallWaiting = 0x2,
    toForceLocal = 0x4,
    toForceLD = 0x8,
};
Q_DECLARE_FLAGS(TTranslateOptions, TTranslateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TTranslateOptions)

// Call states, in the order of the component's state events. Plain ordinals.
enum TLineCallState : int {
    csIdle = 0,
    csOffering,
    csAccepted,
    csDialTone,
    csDialing,
    csRingBack,
    csBusy,
    csSpecialInfo,
    csConnected,
    csProceeding,
    csOnHold,
    csConferenced,
    csOnHoldPendConf,
    csOnHoldPendTransfer,
    csDisconnected,
    csUnknown,
};

// Kinds of dial tone (OnStateDialTone). Plain ordinals; the PBX may report a
// value outside the list, which then reaches the handler unchanged.
enum TLineDialToneMode : int {
    dtmNormal = 0,
    dtmSpecial,
    dtmInternal,
    dtmExternal,
    dtmUnknown,
    dtmUnavail,
};

// Kinds of busy signal (OnStateBusy).
enum TLineBusyMode : int {
    lbmStation = 0,
    lbmTrunk,
    lbmUnknown,
    lbmUnavail,
};

// Why a call was disconnected (OnStateDisconnected).
enum TLineDisconnectMode : int {
    ldmNormal = 0,
    ldmUnknown,
    ldmReject,
    ldmPickup,
    ldmForwarded,
    ldmBusy,
    ldmNoAnswer,
    ldmBadAddress,
    ldmUnreachable,
    ldmCongestion,
    ldmIncompatible,
    ldmUnavail,
    ldmNoDialtone,
};

// How a call is offered (OnStateOffering).
enum TLineOfferingMode : int {
    lomActive = 0,
    lomInactive,
};

// How a call is connected (OnStateConnected).
enum TLineConnectedMode : int {
    lcnmActive = 0,
    lcnmInactive,
    lcnmActiveHeld,
    lcnmInactiveHeld,
    lcnmConfirmed,
};

// Special information tones (OnStateSpecialInfo).
enum TLineSpecialInfo : int {
    lsiNoCircuit = 0,
    lsiCustIrreg,
    lsiReorder,
    lsiUnknown,
    lsiUnavail,
};

// Completion modes of the complete-call request (TTAPICall::CompletionMode).
enum TLineCallComplMode : int {
    lccmCampon = 0,
    lccmCallback,
    lccmIntrude,
    lccmMessage,
};

// Kinds of asynchronous request, as the reply events report them.
// The make-call request is kind 0.
enum TAsyncFunc : int {
    afMakeCall = 0,
    afDrop,
    afAnswer,
    afAccept,
    afCompleteCall,
};

// A line device's capabilities, read from the PBX for one device ID.
struct TLineDeviceCaps {
    QString Name;              // the line's name as the PBX shows it
    QString ProviderInfo;      // the service provider's description
    quint32 PermanentLineID = 0;
    TMediaModes MediaModes;    // media modes the device supports
    TLineFeatures LineFeatures; // e.g. lfMakeCall
    quint32 NumAddresses = 0;
    quint32 APIVersion = 0;    // negotiated within APILoVerApp..APIHiVerApp
    quint32 ExtVersion = 0;    // 0: the device has no provider extension
};

// A call's status, read afresh from the PBX at each use.
struct TCallStatus {
    TLineCallState State = csIdle;
    quint32 StateMode = 0;     // the mode of the state (e.g. a TLineDialToneMode)
    TLineCallFeatures Features; // what the call allows now
    TCallPrivileges Privilege; // this application's privilege on the call
    TMediaModes MediaMode;
};

// Call information (lineGetCallInfo).
struct TCallInfo {
    QString CallerID;          // empty when withheld
    QString CallerIDName;
    QString CalledID;          // for an outgoing call: the dialled string
    TMediaModes MediaMode;
    bool Inbound = false;
};

// A line device's status, read afresh from the PBX at each use.
struct TDeviceStatus {
    // Calls on the device in an active state. -1 (all bits set) is a value
    // no real count takes.
    int NumActiveCalls = 0;
    int NumOnHoldCalls = 0;
    int NumOpens = 0;          // how many lines are open on the device
    TMediaModes OpenMediaModes; // media modes for which lines are open with owner privilege
};
