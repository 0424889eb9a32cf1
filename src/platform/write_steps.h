#pragma once

namespace qvx {

// A test hook for the crash safety of the files the program writes. Every step of writing a file
// (temporary file created, a part of the content written, the superseded copy kept, the file put
// in place) ends with this call. With the environment variable QUORVEX_TEST_KILL_AT_WRITE_STEP=N
// the process ends itself by SIGKILL (Windows: TerminateProcess) right after the N-th such step of
// the run, as a power cut or a forced end would; unset, the call does nothing.
void writeStepDone();

}  // namespace qvx
