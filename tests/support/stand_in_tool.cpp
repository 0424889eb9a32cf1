/*
 * Writes a shell script tessel.exe into a given directory and steers it through files beside it.
 * Each call appends a <call> line and then one line per argument to tessel.calls, and the script
 * chooses its answer files by its third argument. answer() writes those files, and calls() parses
 * the log back into argument lists.
 */
#include "stand_in_tool.h"

#include "temp_dir.h"

namespace qvx::test {
namespace fs = std::filesystem;

namespace {

constexpr const char* kCallsFile = "tessel.calls";
constexpr const char* kCallMark = "<call>";

// The answer files are named after the command: tessel.<command>.exit / .info / .errorlog.
constexpr const char* kScript = R"sh(#!/bin/sh
here=$(dirname "$0")
{ echo '<call>'; for a in "$@"; do printf '%s\n' "$a"; done; } >> "$here/tessel.calls"
echo "TESSEL-GESCHWAETZ auf der Ausgabe"
echo "TESSEL-GESCHWAETZ auf der Fehlerausgabe" >&2
answer="$here/tessel.$3"
for a in "$@"; do
  case "$a" in
    dest=*) if [ -f "$answer.info" ]; then cp "$answer.info" "${a#dest=}"; fi ;;
    errorlog=*) if [ -f "$answer.errorlog" ]; then cp "$answer.errorlog" "${a#errorlog=}"; fi ;;
  esac
done
exit "$(cat "$answer.exit" 2>/dev/null || echo 0)"
)sh";

}  // namespace

StandInTool::StandInTool(fs::path dir) : dir_(std::move(dir)) {
    writeFile(dir_ / "tessel.exe", kScript);
    fs::permissions(dir_ / "tessel.exe", fs::perms::owner_all, fs::perm_options::add);
}

void StandInTool::answer(const std::string& command, const ToolAnswer& answer) const {
    const fs::path base = dir_ / ("tessel." + command);
    writeFile(base.string() + ".exit", std::to_string(answer.exitCode) + "\n");
    for (const auto& [suffix, content] : {std::pair{".info", answer.info}, std::pair{".errorlog", answer.errorLog}}) {
        std::error_code ec;
        // An earlier answer's file is removed first, so an unset info or error log means the
        // script copies nothing; removing a missing file only sets ec.
        fs::remove(base.string() + suffix, ec);
        if (content) writeFile(base.string() + suffix, *content);
    }
}

// The log exists only after the first call, hence the empty string before it.
std::string StandInTool::recorded() const { return fs::exists(dir_ / kCallsFile) ? readFile(dir_ / kCallsFile) : std::string(); }

std::vector<std::vector<std::string>> StandInTool::calls() const {
    std::vector<std::vector<std::string>> out;
    const std::string text = recorded();
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        // Lines before the first marker belong to no call and are dropped; "<call>\nx\n<call>\n"
        // gives {{"x"}, {}}.
        if (line == kCallMark) out.emplace_back();
        else if (!out.empty()) out.back().push_back(line);
    }
    return out;
}

}  // namespace qvx::test
