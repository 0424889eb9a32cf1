#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "temp_dir.h"

namespace qvx {
namespace {
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(WindowsCommandLine, SplitsAsTheRuntimeDoes) {
    struct Case {
        const char* line;
        Args args;
    };
    const Case cases[] = {
        // the configuration command as the tool must receive it
        {R"(tessel.exe swrp quorvex config konnektorB64="S29ubmVrdG9yLTE=" ip=10.0.0.98 tls=true )"
         R"(clientp12="./PVS Empfang.p12" errorlog="errorlog.txt")",
         {"tessel.exe", "swrp", "quorvex", "config", "konnektorB64=S29ubmVrdG9yLTE=", "ip=10.0.0.98", "tls=true",
          "clientp12=./PVS Empfang.p12", "errorlog=errorlog.txt"}},
        {"p a  b\tc \t", {"p", "a", "b", "c"}},
        {"p a\nb", {"p", "a\nb"}},
        {R"(p "a b" "" c "")", {"p", "a b", "", "c", ""}},
        {R"(p a"b c"d)", {"p", "ab cd"}},
        {R"(p a\\b a\b\ a\)", {"p", R"(a\\b)", R"(a\b\)", R"(a\)"}},
        {R"(p a\"b a\\"b c" a\\\"b a\\\\"b")", {"p", R"(a"b)", R"(a\b c)", R"(a\"b)", R"(a\\b)"}},
        {R"(p "a\\" "a\"")", {"p", R"(a\)", R"(a")"}},
        {R"(p "a""b" """" "a"" b")", {"p", R"(a"b)", R"(")", R"(a" b)"}},
        {R"(p "offen bis zum Ende)", {"p", "offen bis zum Ende"}},
        {R"(p "Müller Praxis" Weiß)", {"p", "Müller Praxis", "Weiß"}},
        // the program name: quotes only group, backslashes stay as they are
        {R"("C:\Program Files\tessel.exe" x)", {R"(C:\Program Files\tessel.exe)", "x"}},
        {R"(C:\dir\"mit Blank"\t.exe\" x)", {R"(C:\dir\mit Blank\t.exe\ x)"}},
        {" p", {"", "p"}},
        {"", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitWindowsCommandLine(c.line), c.args) << c.line;
    // nothing after a NUL reaches the program there
    EXPECT_EQ(splitWindowsCommandLine(std::string_view("p a\0b", 5)), (Args{"p", "a"}));
}

TEST(WindowsCommandLine, QuotedArgumentsComeBackUnchanged) {
    const Args args = {"tessel.exe", "", "plain", "a b", "a\"b", "a\\", "a\\\\\"b", "end\\\\", "\\\"", "\"\"",
                       "tab\there", "Müller Praxis", " "};
    std::string line = args.front();
    for (std::size_t i = 1; i < args.size(); ++i) line += " " + quoteWindowsArgument(args[i]);
    EXPECT_EQ(splitWindowsCommandLine(line), args) << line;
    EXPECT_EQ(quoteWindowsArgument("plain"), "plain");
    EXPECT_EQ(quoteWindowsArgument("a\\\"b c\\"), "\"a\\\\\\\"b c\\\\\"");
}

class QuietProcess : public ::testing::Test {
protected:
    void script(const std::string& name, const std::string& body) {
        test::writeFile(dir.path() / name, "#!/bin/sh\n" + body);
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
    EXPECT_EQ(runProgramDiscardingOutput({"outputs"}), 7);
    EXPECT_EQ(runCommandLineDiscardingOutput("outputs"), 7);
    EXPECT_THROW(runProgramDiscardingOutput({"keine-solche-datei-qvx"}), std::runtime_error);
    EXPECT_THROW(runCommandLineDiscardingOutput("\"keine solche datei\" a"), std::runtime_error);
}

TEST_F(QuietProcess, CommandLineArrivesSplitAtTheProgramFromTheWorkingDirectory) {
    script("args", "for a in \"$@\"; do printf '%s|' \"$a\"; done > received\n");
    EXPECT_EQ(runCommandLineDiscardingOutput(R"(args swrp "a b" c\"d "" e\\"f g" ./x.p12)"), 0);
    EXPECT_EQ(dir.read("received"), "swrp|a b|c\"d||e\\f g|./x.p12|");
}

TEST_F(QuietProcess, CtrlCEndsTheWaitAndTheProgram) {
    struct sigaction previous {};
    sigaction(SIGINT, nullptr, &previous);
    installInterruptHandler();
    // Ctrl+C arrives while the program runs on and would wait for a long time.
    script("waits", "echo $$ > pid\nkill -INT $PPID\nexec sleep 600\n");
    EXPECT_THROW(runProgramDiscardingOutput({"waits"}), Interrupted);
    clearInterrupt();
    sigaction(SIGINT, &previous, nullptr);
    const pid_t child = std::stoi(dir.read("pid"));
    EXPECT_NE(kill(child, 0), 0) << "the program still runs";
}

}  // namespace
}  // namespace qvx
