#pragma once
#include <string>
#include <string_view>

namespace qvx {

// Writes text to standard output and flushes it, so prompts and progress lines show at once.
// On a console that cannot take them (ConsoleOutput::Plain) the colour sequences are left out.
void writeConsole(std::string_view text);

// The same for standard error: what the program says before it can do anything else.
void writeConsoleError(std::string_view text);

// Shows the prompt and reads one line (without its line end). Throws InputClosed at the end of
// input and Interrupted after Ctrl+C.
std::string readLine(std::string_view prompt);

// Like readLine, but on a terminal every typed character is echoed as "*" (backspace removes
// one). When standard input is not a terminal the line is read without any echo.
std::string readPassword(std::string_view prompt);

bool stdinIsTerminal();
bool stdoutIsTerminal();

// Prepares the console, before anything is written: it shows UTF-8 text, interprets the colour
// sequences where it can (virtual-terminal processing), and leaves QuickEdit off while no input
// is awaited (a stray click would otherwise halt the program, silently, until a key is pressed).
// The console's earlier modes and code pages come back when the program ends. Where terminals need none of this
// it only notes what the output is.
void setUpConsole();

// How what the program writes reaches the technician, as setUpConsole found it.
enum class ConsoleOutput {
    Redirected,  // a file or a pipe: the bytes go as they are
    Terminal,    // colour sequences and lines redrawn in place are shown as meant
    Plain,       // a console that shows sequences as garbage (Windows 10 1507, the legacy console):
                 // they are left out, and nothing is drawn in place
};
ConsoleOutput consoleOutput();

// The decision behind consoleOutput: whether the output is a console or terminal at all, and
// whether it accepted colour sequences.
ConsoleOutput classifyConsoleOutput(bool isConsole, bool sequencesAccepted);

// The text without its ANSI control sequences (ESC [ parameters, final letter), as a console
// that cannot interpret them is given it.
std::string withoutControlSequences(std::string_view text);

void setConsoleTitle(std::string_view title);

#ifdef _WIN32
// The writer for a console that would show the colour sequences as garbage (ConsoleOutput::Plain):
// the text without them, straight to `console` (a console screen buffer's HANDLE).
void writeColourless(void* console, std::string_view text);
#endif

}  // namespace qvx
