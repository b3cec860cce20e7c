#pragma once

// What the components and the simulated PBX share: where the PBX listens and
// the words of the wire protocol (one JSON object per line over a local
// socket).
//
// Client -> PBX:   {"id": N, "op": "<request>", ...arguments}
// PBX -> client:   {"re": N, "ok": true, ...results}  or  {"re": N, "error": "LINEERR_..."}
//                  {"ev": "<event>", ...}             (unsolicited, in PBX order)
// Control commands use the same socket with {"id": N, "ctl": "<command>", ...}.

#include "platform/telephony/tapitypes.h"

#include <QString>

// The PBX's socket: QUORVI_PBX_SOCKET when set, else
// $XDG_RUNTIME_DIR/quorvi-pbx.sock, else /tmp/quorvi-pbx-<uid>.sock.
QString PbxSocketPath();

namespace pbxproto {

// Wire names of the call states ("idle", "offering", "accepted", "dialtone",
// "dialing", "ringback", "busy", "specialinfo", "connected", "proceeding",
// "onhold", "conferenced", "onholdpendconf", "onholdpendtransfer",
// "disconnected", "unknown").
QString CallStateName(TLineCallState state);
// False when the name is unknown.
bool CallStateFromName(const QString &name, TLineCallState *state);

// Wire names of the dial-tone kinds ("normal", "special", "internal",
// "external", "unknown", "unavail"); false for an unknown name.
bool DialToneModeFromName(const QString &name, int *mode);

// Wire names of the asynchronous requests ("makecall", "drop", "answer",
// "accept", "completecall").
QString AsyncFuncName(TAsyncFunc func);
bool AsyncFuncFromName(const QString &name, TAsyncFunc *func);

// Wire names of the completion modes ("campon", "callback", "intrude", "message").
QString ComplModeName(TLineCallComplMode mode);

// The lowest and highest API version the PBX speaks.
constexpr quint32 PbxApiLoVersion = 0x00010003;
constexpr quint32 PbxApiHiVersion = 0x00020002;

// Longest message line accepted by either side.
constexpr int MaxLineBytes = 1 << 20;

} // namespace pbxproto
