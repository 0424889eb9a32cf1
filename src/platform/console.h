#pragma once
#include <string>
#include <string_view>

namespace qvx {

// Writes text to standard output and flushes it, so prompts and progress lines show at once.
void writeConsole(std::string_view text);

// Shows the prompt and reads one line (without its line end). Throws InputClosed at the end of
// input and Interrupted after Ctrl+C.
std::string readLine(std::string_view prompt);

// Like readLine, but on a terminal every typed character is echoed as "*" (backspace removes
// one). When standard input is not a terminal the line is read without any echo.
std::string readPassword(std::string_view prompt);

bool stdinIsTerminal();
bool stdoutIsTerminal();

// Lets the console interpret the colour sequences (a no-op where terminals always do) and makes
// it show UTF-8 text.
void enableConsoleColours();

void setConsoleTitle(std::string_view title);

}  // namespace qvx
