#pragma once

// The PBX's own words for a socket it will not serve on or talk to.

#include "platform/telephony/pbxsocket.h"

#include <QString>

namespace pbxsim {

// Why a socket is not this user's PBX, in pbxsim's words; empty when it is.
QString SocketRefusal(const pbxsocket::Verdict &verdict);

} // namespace pbxsim
