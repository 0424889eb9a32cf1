/*
 * Checks that splitWindowsCommandLine turns each command line into the argument vector the runtime
 * is expected to hand a program. Also checks that quoteWindowsArgument yields text that splitting
 * turns back into the very same argument.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"

namespace qvx {
namespace {
using Args = std::vector<std::string>;

// The cases pin the backslash rule: backslashes stay literal unless a quote follows them. In a\\"b
// c" the two backslashes before the quote become one, and that quote opens a group that the final
// quote closes, giving a\b c. Inside a group, a doubled quote adds one literal quote. Space and
// tab separate arguments, but a newline does not.
TEST(WindowsCommandLine, SplitsAsTheRuntimeDoes) {
    struct Case {
        const char* line;
        Args args;
    };
    // A leading space makes the program name empty, and an empty line still yields one empty
    // argument rather than none.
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
    // The input line is streamed into the failure message so a failing case can be told apart from
    // the others.
    for (const auto& c : cases) EXPECT_EQ(splitWindowsCommandLine(c.line), c.args) << c.line;
    // nothing after a NUL reaches the program there
    EXPECT_EQ(splitWindowsCommandLine(std::string_view("p a\0b", 5)), (Args{"p", "a"}));
}

TEST(WindowsCommandLine, QuotedArgumentsComeBackUnchanged) {
    // The list holds an empty argument, a lone space, a tab, quotes and backslash runs before a
    // quote or at the end. Each of these must be wrapped or escaped for the round trip to hold.
    const Args args = {"tessel.exe", "",     "plain", "a b",       "a\"b",          "a\\", "a\\\\\"b",
                       "end\\\\",    "\\\"", "\"\"",  "tab\there", "Müller Praxis", " "};
    // The program name is appended unquoted because the first item follows different rules (quotes
    // only group, backslashes stay).
    std::string line = args.front();
    for (std::size_t i = 1; i < args.size(); ++i) line += " " + quoteWindowsArgument(args[i]);
    EXPECT_EQ(splitWindowsCommandLine(line), args) << line;
    EXPECT_EQ(quoteWindowsArgument("plain"), "plain");
    // Worked example: the argument contains a space, so it is wrapped in quotes. The backslash
    // before the inner quote is doubled and the quote escaped, giving a\\\"b. The trailing
    // backslash is doubled so the closing quote still closes.
    EXPECT_EQ(quoteWindowsArgument("a\\\"b c\\"), "\"a\\\\\\\"b c\\\\\"");
}

}  // namespace
}  // namespace qvx
