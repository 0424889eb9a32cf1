// The trace file: whole lines from several threads, appended by every start, for its owner alone,
// mended after a run that was killed while it wrote, and one red line when it cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "captured_console.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "trace/exchange_trace.h"
#include "trace/secret_values.h"
#include "util/json.h"

namespace qvx {
namespace {

using test::capturedConsole;
using test::InTempDir;
using test::ScopedEnv;

std::vector<Json> linesOf(const std::filesystem::path& file, std::vector<std::string>* damaged = nullptr) {
    std::vector<Json> out;
    std::istringstream in(test::readFile(file));
    for (std::string text; std::getline(in, text);) {
        const Json line = Json::parse(text, nullptr, false);
        if (line.is_discarded()) {
            if (damaged) damaged->push_back(text);
            else ADD_FAILURE() << "not a whole JSON line: " << text.substr(0, 200);
            continue;
        }
        out.push_back(line);
    }
    return out;
}

WireExchange anExchange(std::string body) {
    WireExchange ex;
    ex.server = ServerKind::Konnektor;
    ex.method = "POST";
    ex.url = "https://192.168.178.10:9443/administration/json-store/vpnservice";
    ex.requestHeaders = {{"X-TOKEN", "3F9A0C17B2E4D5A6"}};
    ex.requestBody = std::move(body);
    ex.status = 200;
    ex.body = "{}";
    return ex;
}

TEST(TraceFile, LinesFromSeveralThreadsStayWholeAndASecondStartAppends) {
    InTempDir dir;
    const ScopedEnv env("QUORVEX_TRACE", "trace.jsonl");
    constexpr int kPerThread = 200;
    for (int start = 0; start < 2; ++start) {
        auto trace = ExchangeTrace::startFromEnvironment("Quorvex 0.9");
        ASSERT_TRUE(trace);
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&trace, t] {
                for (int i = 0; i < kPerThread; ++i)
                    trace->exchanged(anExchange("{\"N\": \"" + std::string(8000 + i, static_cast<char>('a' + t)) + "\"}"));
            });
        }
        for (auto& th : threads) th.join();
        trace->finish(0);
    }
    const auto lines = linesOf(dir / "trace.jsonl");
    ASSERT_EQ(lines.size(), 2u * (1 + 2 * kPerThread + 1));
    EXPECT_EQ(lines.front()["kind"], "start");
    EXPECT_EQ(lines.front()["program"], "Quorvex 0.9");
    EXPECT_EQ(lines[1 + 2 * kPerThread]["kind"], "end");
    EXPECT_EQ(lines[1 + 2 * kPerThread]["exit"], 0);
    EXPECT_EQ(lines[2 + 2 * kPerThread]["kind"], "start");
    EXPECT_EQ(lines[1]["request"]["headers"][0][1], "(verborgen)");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "trace.jsonl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TraceFile, AFileLeftByAKilledRunIsNarrowedAndGoesOnOnANewLine) {
    InTempDir dir;
    test::writeFile(dir / "trace.jsonl", "{\"kind\": \"start\"}\n{\"kind\": \"http\", \"url\": \"https://192.1");
    ::chmod((dir / "trace.jsonl").c_str(), 0644);
    const ScopedEnv env("QUORVEX_TRACE", (dir / "trace.jsonl").string());
    auto trace = ExchangeTrace::startFromEnvironment("Quorvex 0.9");
    ASSERT_TRUE(trace);
    trace->finish(0);
    std::vector<std::string> damaged;
    const auto lines = linesOf(dir / "trace.jsonl", &damaged);
    EXPECT_EQ(damaged, std::vector<std::string>{"{\"kind\": \"http\", \"url\": \"https://192.1"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]["kind"], "start");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "trace.jsonl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TraceFile, APathThatCannotBeWrittenGivesOneRedLineAndNoTrace) {
    InTempDir dir;
    const ScopedEnv env("QUORVEX_TRACE", "fehlt/trace.jsonl");
    std::unique_ptr<ExchangeTrace> trace;
    const std::string shown = capturedConsole([&] { trace = ExchangeTrace::startFromEnvironment("Quorvex 0.9"); });
    EXPECT_FALSE(trace);
    EXPECT_EQ(shown,
              "\033[31m[X] Die Datei 'fehlt/trace.jsonl' kann nicht geschrieben werden! Bitte prüfen Sie die Schreibrechte im "
              "aktuellen Verzeichnis.\033[0m\n");
}

TEST(TraceFile, NoVariableNoTrace) {
    InTempDir dir;
    for (const auto& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const ScopedEnv env("QUORVEX_TRACE", value);
        std::unique_ptr<ExchangeTrace> trace;
        EXPECT_EQ(capturedConsole([&] { trace = ExchangeTrace::startFromEnvironment("Quorvex 0.9"); }), "");
        EXPECT_FALSE(trace);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(TraceFile, ConsoleQuestionsWithTheirAnswersAndThePasswordKeptOutEverywhere) {
    InTempDir dir;
    const ScopedEnv env("QUORVEX_TRACE", "trace.jsonl");
    auto trace = ExchangeTrace::startFromEnvironment("Quorvex 0.9");
    ASSERT_TRUE(trace);
    trace->shown("Menü\n");
    trace->answered("Auswahl: ", "1", false);
    trace->answered("Konnektor Passwort: ", "Tausch#Geheim-7", true);
    trace->exchanged(anExchange("j_username=admin&j_password=Tausch%23Geheim-7"));
    keepOutOfTrace("Pp3xQ9rT2mZk");
    trace->shown(" > Zertifikat-Kennwort: Pp3xQ9rT2mZk\n");
    trace->finish(0);
    const auto lines = linesOf(dir / "trace.jsonl");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(
        lines[1].dump(),
        Json({{"t", lines[1]["t"]}, {"kind", "console"}, {"shown", "Menü\n"}, {"prompt", "Auswahl: "}, {"answer", "1"}}).dump());
    EXPECT_EQ(lines[2]["answer"], "(verborgen)");
    EXPECT_EQ(lines[2]["masked"], true);
    EXPECT_EQ(lines[3]["request"]["body"], "j_username=admin&j_password=(verborgen)");
    EXPECT_EQ(lines[4]["shown"], " > Zertifikat-Kennwort: (verborgen)\n");
    const std::string file = test::readFile(dir / "trace.jsonl");
    for (const char* secret : {"Tausch#Geheim-7", "Tausch%23Geheim-7", "Pp3xQ9rT2mZk"})
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace qvx
