#pragma once
#include <string>

namespace qvx {

enum class OpenOutcome { Opened, NotWanted, NoOpener, Failed };

// Opens a file of the working directory with the application the system associates with it
// (the browser for the protocol). QUORVEX_OPEN names another program, called without a shell
// with the file name as its one argument; set but empty, nothing is opened. The opener's own
// output goes to the null device.
OpenOutcome openWithAssociatedApp(const std::string& fileName);

}  // namespace qvx
