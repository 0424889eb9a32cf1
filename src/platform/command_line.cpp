#include "platform/command_line.h"

namespace qvx {
namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> splitWindowsCommandLine(std::string_view line) {
    // The runtime sees a NUL-terminated text: nothing after a NUL reaches the program.
    line = line.substr(0, line.find('\0'));
    std::vector<std::string> args;
    std::size_t i = 0;

    // The program name: a leading blank gives an empty name, as it does there.
    std::string program;
    bool inQuotes = false;
    for (; i < line.size() && (inQuotes || !isSeparator(line[i])); ++i) {
        if (line[i] == '"') inQuotes = !inQuotes;
        else program += line[i];
    }
    args.push_back(std::move(program));

    for (;;) {
        while (i < line.size() && isSeparator(line[i])) ++i;
        if (i == line.size()) break;
        std::string arg;
        inQuotes = false;
        while (i < line.size()) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    arg += '"';
                } else if (inQuotes && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';
                    ++i;
                } else {
                    inQuotes = !inQuotes;
                }
                ++i;
                continue;
            }
            arg.append(backslashes, '\\');
            if (i == line.size() || (!inQuotes && isSeparator(line[i]))) break;
            arg += line[i++];
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string quoteWindowsArgument(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; elsewhere they stay.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        out += c;
        backslashes = 0;
    }
    // The closing quote follows: the backslashes before it are doubled.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

}  // namespace qvx
