#pragma once
// Values that no record of the program's work may hold, wherever they turn up: the password typed
// for the Konnektor, the passphrase of a client-system bundle. Kept for the whole run (a value is
// taken in once and never given out); whoever learns such a value hands it in at once.
#include <string>
#include <string_view>

namespace qvx {

// Values shorter than this are not searched for in free text (every such run of letters would
// go): they are hidden only where the record knows them to stand (the typed answer, the login form).
inline constexpr std::size_t kShortestSearchedSecret = 4;

void keepOutOfTrace(std::string_view value);

// The text with every kept-out value replaced by "(verborgen)": as it is, as a form or URL
// encodes it, and as JSON text writes it (escaped, or with \u escapes outside ASCII).
std::string withoutSecretValues(std::string_view text);

}  // namespace qvx
