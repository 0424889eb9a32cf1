#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// Splits one command line into arguments as the C runtime of a Windows program does, so that a
// tool started from a command line receives the same arguments on every system:
// - the program name (first argument) runs up to the next blank or tab; double quotes in it only
//   group and are removed, backslashes are literal;
// - the other arguments are separated by blanks and tabs; double quotes group and are removed;
//   2n backslashes before a quote give n backslashes and the quote groups, 2n+1 give n
//   backslashes and a literal quote; backslashes elsewhere are literal; "" inside a quoted part
//   gives a literal quote.
// The text is UTF-8; only ASCII characters have a meaning, so other characters pass unchanged.
std::vector<std::string> splitWindowsCommandLine(std::string_view commandLine);

// Quotes one argument so that the splitting above gives it back unchanged (for every argument
// after the program name).
std::string quoteWindowsArgument(std::string_view argument);

}  // namespace qvx
