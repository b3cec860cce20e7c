#pragma once

#include "platform/core/exception.h"

#include <QString>
#include <QStringList>

// The line error of the TAPI components. Its message is the symbolic name
// of the TAPI error code, such as "LINEERR_INVALADDRESS".
class ELineError : public platform::Exception {
public:
    explicit ELineError(quint32 errorCode);
    // From a symbolic name; an unknown name keeps its text and code 0x80000048
    // (LINEERR_OPERATIONFAILED).
    explicit ELineError(const QString &name);

    quint32 ErrorCode() const { return m_code; }

private:
    quint32 m_code;
};

// Error codes of the TAPI line functions used by the components and the PBX.
namespace lineerr {
constexpr quint32 ALLOCATED = 0x80000001;
constexpr quint32 BADDEVICEID = 0x80000002;
constexpr quint32 CALLUNAVAIL = 0x80000005;
constexpr quint32 INCOMPATIBLEAPIVERSION = 0x8000000C;
constexpr quint32 INUSE = 0x8000000F;
constexpr quint32 INVALAPPHANDLE = 0x80000014;
constexpr quint32 INVALADDRESS = 0x80000010;
constexpr quint32 INVALCALLCOMPLMODE = 0x80000017;
constexpr quint32 INVALCALLHANDLE = 0x80000018;
constexpr quint32 INVALCALLPRIVILEGE = 0x8000001A;
constexpr quint32 INVALCALLSTATE = 0x8000001C;
constexpr quint32 INVALLINEHANDLE = 0x8000002B;
constexpr quint32 INVALMEDIAMODE = 0x8000002F;
constexpr quint32 INVALPARAM = 0x80000032;
constexpr quint32 NODEVICE = 0x80000042;
constexpr quint32 NODRIVER = 0x80000043;
constexpr quint32 NOTOWNER = 0x80000046;
constexpr quint32 OPERATIONFAILED = 0x80000048;
constexpr quint32 OPERATIONUNAVAIL = 0x80000049;
constexpr quint32 RESOURCEUNAVAIL = 0x8000004B;
constexpr quint32 UNINITIALIZED = 0x80000050;
} // namespace lineerr

// "LINEERR_INUSE" for 0x8000000F; an unknown code gives "LINEERR_0x%08X".
QString LineErrorName(quint32 errorCode);
// The code of a symbolic name (case-insensitive, the "LINEERR_" prefix may be
// left out); 0 when the name is unknown.
quint32 LineErrorCode(const QString &name);
// Every symbolic name the table knows, in code order.
QStringList LineErrorNames();
