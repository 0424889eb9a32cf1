#include "platform/console.h"

namespace qvx {

ConsoleOutput classifyConsoleOutput(bool isConsole, bool sequencesAccepted) {
    if (!isConsole) return ConsoleOutput::Redirected;
    return sequencesAccepted ? ConsoleOutput::Terminal : ConsoleOutput::Plain;
}

std::string withoutControlSequences(std::string_view text) {
    constexpr char kEscape = '\033';
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != kEscape || i + 1 >= text.size() || text[i + 1] != '[') {
            out += text[i];
            continue;
        }
        // Parameters and intermediates run from 0x20 to 0x3F; the final byte ends the sequence.
        std::size_t end = i + 2;
        while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x3F) ++end;
        if (end < text.size() && text[end] >= 0x40 && text[end] <= 0x7E) i = end;
        else out += text[i];  // no sequence after all: the ESC stays, as it came
    }
    return out;
}

}  // namespace qvx
