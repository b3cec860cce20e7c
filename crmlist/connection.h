#pragma once

#include <QString>

namespace mirvola {

// The CRM database's ODBC connection string: MIRVOLA_CONNECTION when that is
// set (also when empty), else the one built in for the installation.
QString ConnectionString();
QString BuiltinConnectionString();

} // namespace mirvola
