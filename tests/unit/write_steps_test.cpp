#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/write_steps.h"
#include "temp_dir.h"

namespace qvx {
namespace {
namespace fs = std::filesystem;

constexpr const char* kFile = "old_konnektor_info.json";

// What the directory held at the end of one write step.
struct Seen {
    std::string content;  // of kFile
    std::size_t files;    // in the directory, the temporary ones included
};

std::vector<Seen> g_seen;

void recordStep() {
    const auto files = static_cast<std::size_t>(std::distance(fs::directory_iterator("."), fs::directory_iterator()));
    g_seen.push_back({test::readFile(kFile), files});
}

// A watcher of the write steps sees each step done: the file holds its earlier content up to the
// last step, which puts the whole new content in place with no temporary file left beside it.
// A kill at any step therefore leaves a whole file (the file-safety tests kill at every one).
TEST(WriteSteps, WatcherSeesEachStepDoneAndTheFileWholeAtEveryStep) {
    test::InTempDir dir;
    dir.write(kFile, "earlier");
    const std::string content(2500, 'x');  // written in several parts

    g_seen.clear();
    watchWriteSteps(recordStep);
    writeSuperseding(kFile, content);
    watchWriteSteps(nullptr);

    ASSERT_GE(g_seen.size(), 5u);  // temporary file, three parts, superseded copy, put in place
    for (std::size_t i = 0; i + 1 < g_seen.size(); ++i) {
        EXPECT_EQ(g_seen[i].content, "earlier") << "step " << i + 1;
        EXPECT_GE(g_seen[i].files, 2u) << "step " << i + 1;  // the file and the one being written
    }
    EXPECT_TRUE(g_seen.back().content == content) << g_seen.back().content.size() << " bytes";
    EXPECT_EQ(g_seen.back().files, 2u);  // the file and its superseded copy, nothing temporary

    g_seen.clear();
    writeSuperseding(kFile, "later");  // no watcher any more
    EXPECT_TRUE(g_seen.empty());
}

std::size_t g_steps = 0;

void countStep() { ++g_steps; }

// Content that comes in pieces is written in the same parts, each a step, as the whole content:
// a kill finds the same points in both.
TEST(WriteSteps, ContentInPiecesTakesTheStepsOfTheWholeContent) {
    test::InTempDir dir;
    const std::string content(5000, 'x');
    watchWriteSteps(countStep);
    g_steps = 0;
    writeFileAtomically("whole", content);
    const std::size_t whole = g_steps;
    g_steps = 0;
    writeSupersedingFrom("pieces", [&content](const TextSink& sink) {
        for (std::size_t at = 0; at < content.size(); at += 700) sink(std::string_view(content).substr(at, 700));
    });
    watchWriteSteps(nullptr);
    EXPECT_EQ(whole, 7u);  // temporary file, five parts, put in place
    EXPECT_EQ(g_steps, whole);
    EXPECT_TRUE(dir.read("pieces") == content);
}

}  // namespace
}  // namespace qvx
