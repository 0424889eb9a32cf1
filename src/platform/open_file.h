#pragma once
#include <string>

namespace qvx {

enum class OpenOutcome { Opened, NotWanted, NoOpener, Failed };

// Opens a file of the working directory with the application the system associates with it
// (the browser for the protocol). QUORVEX_OPEN names another program, called without a shell
// with the file name as its one argument; set but empty, or "-", nothing is opened. The opener's
// own output goes to the null device.
OpenOutcome openWithAssociatedApp(const std::string& fileName);

// Whether a value of QUORVEX_OPEN asks for nothing to be opened: empty, or "-" for the shells
// that cannot set a variable to nothing (cmd's "set X=" removes it, as PowerShell's does).
bool openingDeclined(const std::string& configured);

}  // namespace qvx
