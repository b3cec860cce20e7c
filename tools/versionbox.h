#pragma once

namespace Mtools {

// Shows the program's version box ("Information"); nothing when the program
// carries no version resource.
void ShowVersionInfo();

} // namespace Mtools
