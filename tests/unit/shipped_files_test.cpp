#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "temp_dir.h"
#include "util/utf8.h"

namespace qvx::test {
namespace {
namespace fs = std::filesystem;

// Windows PowerShell 5.1 reads a script without byte-order mark in the ANSI code page, so every
// umlaut and "√" of the KIM diagnosis would come out garbled; its scripts have Windows line ends.
// Checked in the source tree (what the zip and the installation take) and beside the built program.
TEST(ShippedFiles, KimDebugScriptIsUtf8WithByteOrderMarkAndCrLf) {
    for (const fs::path& script : {fs::path(QVX_SOURCE_DIR) / "resources" / "KIM-Debug.ps1",
                                   fs::path(QVX_BINARY).parent_path() / "resources" / "KIM-Debug.ps1"}) {
        constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
        const std::string bytes = readFile(script);
        ASSERT_TRUE(bytes.starts_with(kByteOrderMark)) << script;
        const std::string text = bytes.substr(kByteOrderMark.size());
        EXPECT_TRUE(isValidUtf8(text)) << script;
        EXPECT_NE(text.find("[√]"), std::string::npos) << script;
        EXPECT_TRUE(text.ends_with("\r\n")) << script;
        std::size_t lines = 0, bareLineFeeds = 0, loneCarriageReturns = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++lines;
                if (i == 0 || text[i - 1] != '\r') ++bareLineFeeds;
            } else if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
                ++loneCarriageReturns;
            }
        }
        EXPECT_EQ(bareLineFeeds, 0u) << script;
        EXPECT_EQ(loneCarriageReturns, 0u) << script;
        EXPECT_GT(lines, 100u) << script;  // the whole script, not a stub of it
    }
}

// A folder or file name with [ or ] (a practice folder "Praxis [alt]") is a wildcard pattern to
// -Path: the script names files with -LiteralPath only.
TEST(ShippedFiles, KimDebugScriptTakesFileNamesLiterally) {
    const std::string text = readFile(fs::path(QVX_SOURCE_DIR) / "resources" / "KIM-Debug.ps1");
    std::size_t uses = 0;
    for (const std::string_view command : {"Get-Content", "Get-ChildItem", "Test-Path"}) {
        for (std::size_t at = text.find(command); at != std::string::npos; at = text.find(command, at + 1)) {
            ++uses;
            const std::string_view rest = std::string_view(text).substr(at + command.size());
            EXPECT_TRUE(rest.starts_with(" -LiteralPath ")) << text.substr(at, 60);
        }
    }
    EXPECT_GE(uses, 3u);
}

// Hooks that let an environment variable steer the program (QUORVEX_TEST_*) exist in its test build
// only: set on a practice PC, they must not reach the program the technicians get. The built quorvex
// is what the package and the installation take.
TEST(ShippedFiles, ProgramHasNoTestHook) {
    const std::string hook = "QUORVEX_TEST_KILL_AT_WRITE_STEP";
    EXPECT_NE(readFile(QVX_KILLABLE_BINARY).find(hook), std::string::npos);  // what the search finds where it is
    const std::string shipped = readFile(QVX_BINARY);
    EXPECT_EQ(shipped.find("QUORVEX_TEST_"), std::string::npos);
}

}  // namespace
}  // namespace qvx::test
