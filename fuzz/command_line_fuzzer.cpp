// The Windows command-line splitter: any line splits without harm, and arguments quoted with
// quoteWindowsArgument come back unchanged.
//
// Input: the arguments, separated by line feeds (no NUL: the runtime would end the line there).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "platform/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = qvx::fuzz::asText(data, size);

    const std::vector<std::string> split = qvx::splitWindowsCommandLine(input);
    QVX_FUZZ_CHECK(!split.empty());
    for (std::size_t i = 0; i < split.size(); ++i) {
        QVX_FUZZ_CHECK(split[i].find('\0') == std::string::npos);
        if (i > 0) QVX_FUZZ_CHECK(split[i].size() <= input.size());
    }

    if (input.find('\0') != std::string_view::npos) return 0;
    std::vector<std::string> arguments{"C:\\Programme\\tool.exe"};
    for (std::size_t start = 0; start <= input.size();) {
        const auto end = std::min(input.find('\n', start), input.size());
        arguments.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    std::string line = arguments.front();
    for (std::size_t i = 1; i < arguments.size(); ++i) line += " " + qvx::quoteWindowsArgument(arguments[i]);
    QVX_FUZZ_CHECK(qvx::splitWindowsCommandLine(line) == arguments);
    return 0;
}
