/*
 * Checks the process helpers: running a program with its output discarded and getting its exit
 * code back, splitting a command line into arguments, and ending the wait when Ctrl+C arrives.
 * Each test writes small /bin/sh scripts into the fixture's temporary directory and starts them by
 * name. The checks read /proc and send POSIX signals, so they need a system that provides both.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/interrupt.h"
#include "platform/process.h"
#include "temp_dir.h"

namespace qvx {
namespace {
namespace fs = std::filesystem;

class QuietProcess : public ::testing::Test {
protected:
    // Writes an executable shell script into the temporary directory.
    void script(const std::string& name, const std::string& body) {
        test::writeFile(dir.path() / name, "#!/bin/sh\n" + body);
        // Adds owner read, write and execute on top of the existing bits, so the script can be
        // started directly.
        fs::permissions(dir.path() / name, fs::perms::owner_all, fs::perm_options::add);
    }
    test::InTempDir dir;
};

TEST_F(QuietProcess, OutputGoesNowhereAndTheExitCodeComesBack) {
    // The program looks at its own output descriptors.
    script("outputs", R"sh(test "$(readlink /proc/$$/fd/1)" = /dev/null || exit 1
test "$(readlink /proc/$$/fd/2)" = /dev/null || exit 2
echo nicht zu sehen; echo auch nicht >&2
exit 7
)sh");
    // Exit code 1 or 2 would mean an output descriptor was not /dev/null. Getting 7 back shows
    // that both were redirected and that the code is passed through, by both entry points.
    EXPECT_EQ(runProgramDiscardingOutput({"outputs"}), 7);
    EXPECT_EQ(runCommandLineDiscardingOutput("outputs"), 7);
    // A program that cannot be started throws runtime_error rather than returning a code. A quoted
    // name with blanks is taken as one program name.
    EXPECT_THROW(runProgramDiscardingOutput({"keine-solche-datei-qvx"}), std::runtime_error);
    EXPECT_THROW(runCommandLineDiscardingOutput("\"keine solche datei\" a"), std::runtime_error);
}

TEST_F(QuietProcess, CommandLineArrivesSplitAtTheProgramFromTheWorkingDirectory) {
    script("args", "for a in \"$@\"; do printf '%s|' \"$a\"; done > received\n");
    // The arguments pass through unchanged. "a b" stays one argument, \" gives a literal quote, ""
    // gives an empty argument, and in e\\"f g" the two backslashes before the quote become one
    // while the quote opens quoting, giving e\f g.
    EXPECT_EQ(runCommandLineDiscardingOutput(R"(args swrp "a b" c\"d "" e\\"f g" ./x.p12)"), 0);
    EXPECT_EQ(dir.read("received"), "swrp|a b|c\"d||e\\f g|./x.p12|");
}

TEST_F(QuietProcess, CtrlCEndsTheWaitAndTheProgram) {
    // The current SIGINT disposition is saved so that it can be restored after
    // installInterruptHandler replaces it.
    struct sigaction previous {};
    sigaction(SIGINT, nullptr, &previous);
    installInterruptHandler();
    // Ctrl+C arrives while the program runs on and would wait for a long time.
    script("waits", "echo $$ > pid\nkill -INT $PPID\nexec sleep 600\n");
    EXPECT_THROW(runProgramDiscardingOutput({"waits"}), Interrupted);
    // The interrupt state is cleared and the old handler restored, so later tests neither see a
    // pending interrupt nor keep this handler.
    clearInterrupt();
    sigaction(SIGINT, &previous, nullptr);
    const pid_t child = std::stoi(dir.read("pid"));
    // Signal 0 only tests whether the process exists. A non-zero result means the interrupt also
    // ended the program, not just the wait.
    EXPECT_NE(kill(child, 0), 0) << "the program still runs";
}

}  // namespace
}  // namespace qvx
