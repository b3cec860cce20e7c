/*
 * Chooses the ODBC connection string, letting the environment variable override the compiled-in
 * one whenever it is set.
 */
#include "crmlist/connection.h"

#include "crmlist/connectionconfig.h"

namespace mirvola {

QString BuiltinConnectionString()
{
    return QStringLiteral(MIRVOLA_BUILTIN_CONNECTION);
}

QString ConnectionString()
{
    if (qEnvironmentVariableIsSet("MIRVOLA_CONNECTION"))
        return qEnvironmentVariable("MIRVOLA_CONNECTION");
    return BuiltinConnectionString();
}

} // namespace mirvola
