/*
 * Tests the PtySession harness and stripAnsi against real programs running under a
 * pseudo-terminal. Each test starts a child, drives it with sendLine, sendCtrlC or sendEof, waits
 * with expect or waitExit, and then checks what was captured. Each expect returns the output from
 * the end of the previous match through the searched text, so consecutive calls consume output in
 * order. plain() gives the transcript without escape sequences and with \n line ends, while raw()
 * keeps both the colours and the terminal's \r\n. A start failure comes out of the constructor as
 * std::runtime_error.
 */
#include "pty_session.h"
#include "temp_dir.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

using namespace qvx::test;
using namespace std::chrono_literals;

namespace {

// Runs the script through /bin/sh -c, so one test can chain a prompt, a read, coloured output and
// an exit code in a single command line.
PtyOptions shell(std::string script) { return {.program = "/bin/sh", .args = {"-c", std::move(script)}}; }

// Returns the runtime_error message if construction throws, or "started" if it does not; either
// way the session is destroyed when the try block ends.
std::string startError(PtyOptions options) {
    try {
        PtySession session(std::move(options));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "started";
}

}  // namespace

TEST(PtySession, AnswersPromptAndKeepsColoursOnlyInRaw) {
    // The prompt has no newline, so expect must match text that is not at a line end; exit 3 gives
    // waitExit a status that is not zero.
    PtySession s(shell(R"(printf "Name: "; read x; printf "\033[31mHallo %s\033[0m\n" "$x"; exit 3)"));
    EXPECT_EQ(s.expect("Name: "), "Name: ");
    s.sendLine("Welt");
    EXPECT_EQ(s.expect("Hallo Welt"), "Welt\nHallo Welt");  // the terminal echoes what was typed
    EXPECT_EQ(s.waitExit(), 3);
    // The colour codes are gone and the terminal's \r\n reads as \n; the raw check below shows
    // both are still present before stripping.
    EXPECT_EQ(s.plain(), "Name: Welt\nHallo Welt\n");
    EXPECT_NE(s.raw().find("\x1b[31mHallo Welt\x1b[0m\r\n"), std::string::npos) << s.raw();
}

TEST(PtySession, CtrlCInterruptsTheProgram) {
    PtySession s({.program = "/bin/sleep", .args = {"100"}});
    // The terminal turns the Ctrl-C byte into SIGINT for sleep, and waitExit reports a death by
    // signal as 128 plus the signal number.
    s.sendCtrlC();
    EXPECT_EQ(s.waitExit(10s), 128 + SIGINT);
}

TEST(PtySession, CtrlDEndsInput) {
    PtySession s({.program = "/bin/cat"});
    s.sendLine("eins");
    // Both lines come back: the terminal echoes what was typed, then cat writes its own copy.
    EXPECT_EQ(s.expect("eins\neins\n"), "eins\neins\n");
    EXPECT_TRUE(s.running());
    // Ctrl-D at the start of an empty line makes cat's read return zero, so cat stops with status
    // 0.
    s.sendEof();
    EXPECT_EQ(s.waitExit(10s), 0);
}

TEST(PtySession, MissingOutputFailsWithTranscript) {
    PtySession live(shell("echo Bereit; exec sleep 100"));
    std::string got = "unchanged";
    // The failure is non-fatal and its message holds the transcript so far, which is why "Bereit"
    // is matched; the assignment still runs and stores the empty result.
    EXPECT_NONFATAL_FAILURE(got = live.expect("Fertig", 200ms), "Bereit");
    EXPECT_EQ(got, "");
    EXPECT_EQ(live.expect("Bereit"), "Bereit");  // the failed search left the mark in place

    // Once the program is gone waiting longer cannot help, so this fails without the 30 s wait.
    PtySession ended(shell("echo Tschuess"));
    // The shell exits right after its echo, so expect fails as soon as output ends instead of
    // waiting out its full time limit.
    EXPECT_NONFATAL_FAILURE(ended.expect("Fertig"), "before the program closed its terminal");
}

TEST(PtySession, ChildGetsEnvironmentDirectoryAndWindowSize) {
    TempDir dir;
    // Without O_CLOEXEC the descriptor would survive exec; the script tests /proc/self/fd for it,
    // and the expected FD=zu shows the child did not inherit it.
    int stray = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(stray, 3);                        // past standard input, output and error
    // The variable is set in the parent so unsetEnv has something to remove;
    // ${QVX_SELFTEST_DROP-weg} prints "weg" only when it is unset.
    ASSERT_EQ(setenv("QVX_SELFTEST_DROP", "da", 1), 0);
    PtySession s({.program = "/bin/sh",
                  .args = {"-c",
                           "echo \"TERM=$TERM\"; echo \"SET=$QVX_SELFTEST_SET\"; "
                           "echo \"DROP=${QVX_SELFTEST_DROP-weg}\"; echo \"CWD=$(pwd -P)\"; "
                           "echo \"SIZE=$(stty size)\"; test -e /proc/self/fd/" +
                               std::to_string(stray) + " && echo FD=offen || echo FD=zu"},
                  .cwd = dir.path(),
                  .env = {{"QVX_SELFTEST_SET", "gesetzt"}},
                  .unsetEnv = {"QVX_SELFTEST_DROP"},
                  .cols = 100,
                  .rows = 30});
    EXPECT_EQ(s.waitExit(), 0);
    // The path is made canonical because pwd -P resolves symlinks; stty size prints rows before
    // columns, which gives "30 100".
    EXPECT_EQ(s.plain(), "TERM=xterm\nSET=gesetzt\nDROP=weg\nCWD=" + std::filesystem::canonical(dir.path()).string() +
                             "\nSIZE=30 100\nFD=zu\n");
    // Restores the parent's environment and closes the descriptor so later tests do not see them.
    unsetenv("QVX_SELFTEST_DROP");
    close(stray);
}

TEST(PtySession, UnstartableProgramThrows) {
    // Two separate start failures: exec of a program that does not exist, and a working directory
    // that does not exist.
    EXPECT_NE(startError({.program = "/nonexistent/quorvex"}).find("cannot execute /nonexistent/quorvex"), std::string::npos);
    EXPECT_NE(startError({.program = "/bin/sh", .cwd = "/nonexistent"}).find("cannot change to directory"), std::string::npos);
}

TEST(StripAnsi, RemovesEscapeSequences) {
    struct Case {
        std::string_view in, out;
    };
    // The cases cover CSI with and without parameters, OSC ended by BEL or by ESC backslash,
    // two-byte escapes such as ESC ( B and ESC 7, a CSI cut off by a newline (the newline stays),
    // sequences left unfinished at the end, a lone trailing ESC, and UTF-8 bytes and CR/LF that
    // pass through.
    const Case cases[] = {
        {"ohne", "ohne"},
        {"\x1b[31mrot\x1b[0m", "rot"},
        {"\x1b[1;32mfett\x1b[m gr\xc3\xbcn", "fett gr\xc3\xbcn"},
        {"a\x1b[2Kb\x1b[10;5Hc\x1b[?25l", "abc"},
        {"\x1b]0;Titel\x07Text", "Text"},
        {"\x1b]8;;http://127.0.0.1/\x1b\\Link\x1b]8;;\x1b\\", "Link"},
        {"\x1b(B\x1b"
         "7x\x1b"
         "8",
         "x"},
        {"zeile\x1b[\nweiter", "zeile\nweiter"},
        {"halb\x1b[3", "halb"},
        {"halb\x1b]0;Tit", "halb"},
        {"ende\x1b", "ende"},
        {"\r\nbleibt\r", "\r\nbleibt\r"},
    };
    // PrintToString prints the escape bytes visibly, so a failing case can be read in the log.
    for (const auto& c : cases) EXPECT_EQ(stripAnsi(c.in), c.out) << "input: " << ::testing::PrintToString(std::string(c.in));
}
