#pragma once
#include "ais/QVX_AIS_Dispatcher.h"

namespace qvx {

// Runs the menu until the technician leaves. An unexpected failure is reported (F999) and the
// menu starts again with fresh state; Ctrl+C and the end of input end the program.
// Returns the program's exit status.
int runGuarded(AIS_Dispatcher& ais);

}  // namespace qvx
