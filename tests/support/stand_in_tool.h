#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qvx::test {

// How the stand-in answers one kind of call (its third argument, e.g. "getinfo" or "config").
struct ToolAnswer {
    int exitCode = 0;
    std::optional<std::string> info{};      // written to the file its "dest=" argument names
    std::optional<std::string> errorLog{};  // written to the file its "errorlog=" argument names
};

// The practice software's command-line tool as a shell script "tessel.exe" in a directory. Each
// call appends its arguments to a file beside it, prints on its output and error output (which
// nobody may show) and answers as set with answer(); unset answers exit with 0 and write nothing.
class StandInTool {
public:
    static constexpr const char* kChatter = "TESSEL-GESCHWAETZ";

    explicit StandInTool(std::filesystem::path dir);

    void answer(const std::string& command, const ToolAnswer& answer) const;
    // The arguments of every call so far (without the program name), oldest first.
    std::vector<std::vector<std::string>> calls() const;
    // Everything recorded, for looking for a text that must not have reached the tool.
    std::string recorded() const;

private:
    std::filesystem::path dir_;
};

}  // namespace qvx::test
