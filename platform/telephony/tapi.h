#pragma once

// Everything a program needs of the TAPI components.
#include "platform/telephony/lineerror.h"
#include "platform/telephony/pbxprotocol.h"
#include "platform/telephony/tapicomponents.h"
#include "platform/telephony/tapitypes.h"
