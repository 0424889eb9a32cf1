#pragma once

namespace qvx {

// The steps of writing a file, seen from outside: every step (temporary file created, a part of
// the content written, the superseded copy kept, the file put in place) ends with writeStepDone().
// The program itself does nothing there. A test build of it watches the steps to end itself right
// after one of them, as a power cut or a forced end would, and so shows that no file is ever left
// half-written; the shipped program has no such watcher.
void writeStepDone();

// Makes `watcher` run at the end of every later write step; nullptr: nothing runs.
using WriteStepWatcher = void (*)();
void watchWriteSteps(WriteStepWatcher watcher);

}  // namespace qvx
