/*
 * Checks the session log: printAndLog writes each message to standard output and appends it to
 * kLogFile, the colour helpers wrap text in ANSI sequences, and getLogAsHTML turns the log file
 * into HTML. Each SessionLog test captures standard output through googletest, so what reached the
 * console can be compared with what reached the file. The fixture's InTempDir provides the
 * directory in which the tests read and check the log file. ANSI_COLORS_DISABLED is cleared around
 * every test because its mere presence changes the output of every colour helper.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "report/QVX_Logging.h"
#include "temp_dir.h"

namespace qvx {
namespace {

class SessionLog : public ::testing::Test {
protected:
    // The variable is cleared on both ends so that a test which sets it cannot make later tests
    // colourless.
    void SetUp() override { unsetenv("ANSI_COLORS_DISABLED"); }
    void TearDown() override { unsetenv("ANSI_COLORS_DISABLED"); }

    // Runs f and returns what it wrote to standard output.
    template <typename F>
    std::string console(F f) {
        ::testing::internal::CaptureStdout();
        // Capture must begin before f runs. GetCapturedStdout both returns the text and ends the
        // capture.
        f();
        return ::testing::internal::GetCapturedStdout();
    }

    test::InTempDir dir;
};

TEST_F(SessionLog, NoTextShowsNothingAndCreatesNoFile) {
    // An empty list of texts prints nothing, not even a line end, and the log file is not created.
    EXPECT_EQ(console([] { printAndLog({}); }), "");
    EXPECT_FALSE(dir.exists(kLogFile));
}

TEST_F(SessionLog, TextsAreJoinedByBlanksOnConsoleAndInTheLog) {
    const std::string out = console([] { printAndLog({"\n-----", yellow("Nächste Schritte"), "-----"}); });
    // The texts are joined by single blanks and ended by one line end. The colour sequences go
    // into the file unchanged, just as on the console.
    EXPECT_EQ(out, "\n----- \033[33mNächste Schritte\033[0m -----\n");
    EXPECT_EQ(dir.read(kLogFile), "\n----- \033[33mNächste Schritte\033[0m -----\n");
}

TEST_F(SessionLog, OtherEndingOnlyOnTheConsole) {
    const std::string out = console([] {
        // The second argument replaces the line end, so the input printed next by printConsoleOnly
        // stays on the prompt's line.
        printAndLog({" > Zertifikat-Kennwort:"}, " ");
        printConsoleOnly("geheim");
        printAndLog("");
    });
    // The console has the blank ending and the secret. The log has the prompt ended by a line end
    // instead, and never the secret. Both then get the empty line from printAndLog("").
    EXPECT_EQ(out, " > Zertifikat-Kennwort: geheim\n\n");
    EXPECT_EQ(dir.read(kLogFile), " > Zertifikat-Kennwort:\n\n");
}

// A log that cannot be written (here: a directory in its place, which stops root too) is reported
// once after the message, and again only after it could be written in between.
TEST_F(SessionLog, UnwritableLogIsReportedOnceAfterTheMessage) {
    // The report is printed in red and ends with its own line end.
    const std::string report =
        "\033[31m[X] Die Datei 'Quorvex_Log.txt' kann nicht geschrieben werden! Bitte prüfen "
        "Sie die Schreibrechte im aktuellen Verzeichnis.\033[0m\n";
    // A directory at the log's path makes every write of the file fail.
    std::filesystem::create_directory(dir / kLogFile);
    EXPECT_EQ(console([] {
                  printAndLog("a");
                  printAndLog("b");
              }),
              "a\n" + report + "b\n");
    // With the obstacle gone, "c" is written without any report. That success re-arms the report,
    // so the next failure, "d", is reported again.
    std::filesystem::remove(dir / kLogFile);
    EXPECT_EQ(console([] { printAndLog("c"); }), "c\n");
    EXPECT_EQ(dir.read(kLogFile), "c\n");
    std::filesystem::remove(dir / kLogFile);
    std::filesystem::create_directory(dir / kLogFile);
    EXPECT_EQ(console([] { printAndLog("d"); }), "d\n" + report);
    std::filesystem::remove(dir / kLogFile);
}

TEST_F(SessionLog, ColourlessColouringCarriesOnlyTheReset) {
    // While colours are on, Colour::None adds no start sequence but still appends the reset.
    EXPECT_EQ(coloured("x", Colour::None), "x\033[0m");
    EXPECT_EQ(red("x"), "\033[31mx\033[0m");
    EXPECT_EQ(green("x"), "\033[32mx\033[0m");
    setenv("ANSI_COLORS_DISABLED", "", 1);  // present, even empty, switches colours off
    // With the variable set, both a named colour and None give the bare text, with the reset
    // dropped too.
    EXPECT_EQ(red("x"), "x");
    EXPECT_EQ(coloured("x", Colour::None), "x");
}

TEST_F(SessionLog, DeleteRemovesTheFileAndToleratesItsAbsence) {
    console([] { printAndLog("a"); });
    // deleteLogCache removes the file. A second call, with no file left, must not throw.
    deleteLogCache();
    EXPECT_FALSE(dir.exists(kLogFile));
    EXPECT_NO_THROW(deleteLogCache());
}

TEST(LogAsHtml, LinesColoursAndEscaping) {
    struct Case {
        const char* log;
        const char* html;
    };
    // Every line after the first is preceded by "<br>". Each of "\r\n", "\n" and a lone "\r"
    // counts as one line end and becomes "\n". So "a\r\r\nb" has two line ends and gives
    // "a\n<br>\n<br>b". A reset becomes "</span>" even when no colour opened one, and &, <, >, '
    // and " are escaped.
    const Case cases[] = {
        {"a\nb\n", "a\n<br>b\n"},
        {"\033[32m[√] ok\033[0m\n", "<span style='color: lightgreen'>[√] ok</span>\n"},
        {"\033[33mx\ny\033[0m\n", "<span style='color: yellow'>x\n<br>y</span>\n"},
        {"\033[31mF\033[0m\n", "<span style='color: red'>F</span>\n"},
        {"done\033[0m\n", "done</span>\n"},
        // raw bodies of refused requests are often HTML pages: they must show as text
        {"b'<html><b>Fehler & \"x\"</b>'\n", "b&#x27;&lt;html&gt;&lt;b&gt;Fehler &amp; &quot;x&quot;&lt;/b&gt;&#x27;\n"},
        {"a\r\nb\r\n", "a\n<br>b\n"},
        {"\n\n", "\n<br>\n"},
        {"a\rb\r", "a\n<br>b\n"},
        {"a\r\r\nb", "a\n<br>\n<br>b"},
    };
    for (const auto& c : cases) {
        // Each case gets its own directory, so a log file from one case cannot reach the next.
        test::InTempDir dir;
        dir.write(kLogFile, c.log);
        EXPECT_EQ(getLogAsHTML(), c.html) << c.log;
    }
}

// A log longer than the pieces it is read in, with line ends and colour sequences at every place
// around the pieces' borders.
TEST(LogAsHtml, LongLogIsConvertedWhateverThePiecesItIsReadIn) {
    // Each row pairs a colour sequence with the span it must become.
    const char* colours[][2] = {{"\033[33m", "<span style='color: yellow'>"},
                                {"\033[32m", "<span style='color: lightgreen'>"},
                                {"\033[31m", "<span style='color: red'>"}};
    const char* lineEnds[] = {"\n", "\r\n", "\r"};
    std::string log;
    std::string expected;
    // The log grows past 300,000 bytes. The padding of i % 13 letters and the three-way cycle of
    // colours and line ends move every sequence and line end to changing offsets, so some fall
    // across the borders of the pieces read.
    for (int i = 0; log.size() < 300'000; ++i) {
        // Every line but the first is expected to begin with "<br>", matching the short cases
        // above.
        if (i > 0) expected += "<br>";
        const std::string padding(static_cast<std::size_t>(i % 13), 'a');
        log += padding + colours[i % 3][0] + "<&>'" + "\033[0m" + lineEnds[i % 3];
        expected += padding + colours[i % 3][1] + "&lt;&amp;&gt;&#x27;</span>\n";
    }
    test::InTempDir dir;
    dir.write(kLogFile, log);
    const std::string html = getLogAsHTML();
    // The sizes are compared first for a readable failure. EXPECT_TRUE on the whole text avoids
    // printing two strings of this length.
    EXPECT_EQ(html.size(), expected.size());
    EXPECT_TRUE(html == expected);
}

}  // namespace
}  // namespace qvx
