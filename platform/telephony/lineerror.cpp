/*
 * Maps TAPI line error codes to their symbolic names and back, using one constant table, and
 * builds ELineError from either form. LineErrorName and LineErrorNames add the "LINEERR_" prefix
 * to the bare table names. LineErrorCode removes the prefix before it compares. The by-name
 * constructor turns any known spelling into the standard name, and an unknown text keeps its
 * wording with the OPERATIONFAILED code.
 */
#include "platform/telephony/lineerror.h"

#include <algorithm>
#include <iterator>

namespace {

// Table entries hold the bare name without the prefix, so both lookup directions can compare
// against the same text.
struct NamedCode {
    quint32 code;
    const char *name;
};

// The LINEERR_* codes of TAPI 2.x, in code order.
constexpr NamedCode kErrors[] = {
    {0x80000001, "ALLOCATED"}, {0x80000002, "BADDEVICEID"},
    {0x80000003, "BEARERMODEUNAVAIL"}, {0x80000005, "CALLUNAVAIL"},
    {0x80000006, "COMPLETIONOVERRUN"}, {0x80000007, "CONFERENCEFULL"},
    {0x80000008, "DIALBILLING"}, {0x80000009, "DIALDIALTONE"},
    {0x8000000A, "DIALPROMPT"}, {0x8000000B, "DIALQUIET"},
    {0x8000000C, "INCOMPATIBLEAPIVERSION"}, {0x8000000D, "INCOMPATIBLEEXTVERSION"},
    {0x8000000E, "INIFILECORRUPT"}, {0x8000000F, "INUSE"},
    {0x80000010, "INVALADDRESS"}, {0x80000011, "INVALADDRESSID"},
    {0x80000012, "INVALADDRESSMODE"}, {0x80000013, "INVALADDRESSSTATE"},
    {0x80000014, "INVALAPPHANDLE"}, {0x80000015, "INVALAPPNAME"},
    {0x80000016, "INVALBEARERMODE"}, {0x80000017, "INVALCALLCOMPLMODE"},
    {0x80000018, "INVALCALLHANDLE"}, {0x80000019, "INVALCALLPARAMS"},
    {0x8000001A, "INVALCALLPRIVILEGE"}, {0x8000001B, "INVALCALLSELECT"},
    {0x8000001C, "INVALCALLSTATE"}, {0x8000001D, "INVALCALLSTATELIST"},
    {0x8000001E, "INVALCARD"}, {0x8000001F, "INVALCOMPLETIONID"},
    {0x80000020, "INVALCONFCALLHANDLE"}, {0x80000021, "INVALCONSULTCALLHANDLE"},
    {0x80000022, "INVALCOUNTRYCODE"}, {0x80000023, "INVALDEVICECLASS"},
    {0x80000024, "INVALDEVICEHANDLE"}, {0x80000025, "INVALDIALPARAMS"},
    {0x80000026, "INVALDIGITLIST"}, {0x80000027, "INVALDIGITMODE"},
    {0x80000028, "INVALDIGITS"}, {0x80000029, "INVALEXTVERSION"},
    {0x8000002A, "INVALGROUPID"}, {0x8000002B, "INVALLINEHANDLE"},
    {0x8000002C, "INVALLINESTATE"}, {0x8000002D, "INVALLOCATION"},
    {0x8000002E, "INVALMEDIALIST"}, {0x8000002F, "INVALMEDIAMODE"},
    {0x80000030, "INVALMESSAGEID"}, {0x80000032, "INVALPARAM"},
    {0x80000033, "INVALPARKID"}, {0x80000034, "INVALPARKMODE"},
    {0x80000035, "INVALPOINTER"}, {0x80000036, "INVALPRIVSELECT"},
    {0x80000037, "INVALRATE"}, {0x80000038, "INVALREQUESTMODE"},
    {0x80000039, "INVALTERMINALID"}, {0x8000003A, "INVALTERMINALMODE"},
    {0x8000003B, "INVALTIMEOUT"}, {0x8000003C, "INVALTONE"},
    {0x8000003D, "INVALTONELIST"}, {0x8000003E, "INVALTONEMODE"},
    {0x8000003F, "INVALTRANSFERMODE"}, {0x80000040, "LINEMAPPERFAILED"},
    {0x80000041, "NOCONFERENCE"}, {0x80000042, "NODEVICE"},
    {0x80000043, "NODRIVER"}, {0x80000044, "NOMEM"},
    {0x80000045, "NOREQUEST"}, {0x80000046, "NOTOWNER"},
    {0x80000047, "NOTREGISTERED"}, {0x80000048, "OPERATIONFAILED"},
    {0x80000049, "OPERATIONUNAVAIL"}, {0x8000004A, "RATEUNAVAIL"},
    {0x8000004B, "RESOURCEUNAVAIL"}, {0x8000004C, "REQUESTOVERRUN"},
    {0x8000004D, "STRUCTURETOOSMALL"}, {0x8000004E, "TARGETNOTFOUND"},
    {0x8000004F, "TARGETSELF"}, {0x80000050, "UNINITIALIZED"},
    {0x80000051, "USERUSERINFOTOOBIG"}, {0x80000052, "REINIT"},
    {0x80000053, "ADDRESSBLOCKED"}, {0x80000054, "BILLINGREJECTED"},
    {0x80000055, "INVALFEATURE"}, {0x80000056, "NOMULTIPLEINSTANCE"},
};

// Shared by all three functions; LineErrorCode compares it against an upper-cased key, so it has
// to stay upper case.
const QLatin1String kPrefix("LINEERR_");

} // namespace

QString LineErrorName(quint32 errorCode)
{
    // A linear scan; table order matters only to LineErrorNames.
    const auto it = std::find_if(std::begin(kErrors), std::end(kErrors),
                                 [errorCode](const NamedCode &e) { return e.code == errorCode; });
    if (it != std::end(kErrors))
        return kPrefix + QLatin1String(it->name);
    // Unknown code, e.g. 0x1234: number(16) gives "1234", toUpper and rightJustified give
    // "00001234", result "LINEERR_0x00001234". No table entry matches that text, so LineErrorCode
    // returns 0 for it.
    return kPrefix + QStringLiteral("0x") + QString::number(errorCode, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

quint32 LineErrorCode(const QString &name)
{
    // Example: " lineerr_inuse " becomes "LINEERR_INUSE", then "INUSE" after the prefix is
    // removed, and the loop returns 0x8000000F.
    QString key = name.trimmed().toUpper();
    if (key.startsWith(kPrefix))
        key = key.mid(kPrefix.size());
    for (const NamedCode &e : kErrors) {
        if (key == QLatin1String(e.name))
            return e.code;
    }
    // No table entry has code 0, so callers, including ELineError(name), read 0 as "unknown name".
    return 0;
}

QStringList LineErrorNames()
{
    QStringList names;
    for (const NamedCode &e : kErrors)
        names << kPrefix + QLatin1String(e.name);
    return names;
}

ELineError::ELineError(quint32 errorCode)
    : platform::Exception(LineErrorName(errorCode)), m_code(errorCode)
{
}

// "inuse" gives the message "LINEERR_INUSE" and code 0x8000000F. An unknown text such as a PBX's
// free-form error stays the message, with code OPERATIONFAILED.
ELineError::ELineError(const QString &name)
    : platform::Exception(LineErrorCode(name) ? LineErrorName(LineErrorCode(name)) : name),
      m_code(LineErrorCode(name) ? LineErrorCode(name) : lineerr::OPERATIONFAILED)
{
}
