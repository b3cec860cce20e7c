#pragma once

// The current user's registry key of the dialing programs: the dialer
// window's place and line, and the contact search window's bounds.
namespace Mtools {
inline constexpr const char *RegistryKey = "\\Software\\Pravek\\Quorvi";
}
