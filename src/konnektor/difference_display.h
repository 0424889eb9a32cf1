#pragma once
#include <cstddef>
#include <string>
#include <utility>

#include "util/json.h"
#include "util/secret_names.h"  // kHidden: a value under a secret name

namespace qvx {

// How the verification shows the two values of a setting that differs, so that the reader sees the
// difference: what stands in for a value that cannot be shown, the JSON form where two values would
// read alike, secrets hidden, long values cut around where they differ.

inline constexpr const char* kMissing = "(fehlt)";              // a member one side lacks
inline constexpr const char* kNotRead = "(nicht gelesen)";      // a section that could not be read
inline constexpr const char* kAmbiguous = "(nicht eindeutig)";  // a terminal without its one match

// A side shows at most this many characters, "…" included; of a longer value at most
// kBeforeFirstDifference characters stand before its first difference from the other side.
inline constexpr std::size_t kShownCharacters = 80;
inline constexpr std::size_t kBeforeFirstDifference = 20;

// One side of a difference: a value, or the placeholder that stands for none.
struct Side {
    const Json* value = nullptr;
    const char* placeholder = kMissing;
};

struct ShownSides {
    std::string reference;
    std::string now;
};

// The two sides as the technician reads them on the console, in the log and on the protocol's card:
// - under a secret name "(verborgen)" for any value, on both sides, whether or not they then look
//   alike (placeholders stay);
// - each value in its display text, secrets below it hidden; where the two texts would read the same
//   (equal once blank-like characters count as blanks, invisible ones as nothing and blanks at the
//   end are dropped), or a truth value stands against a text, both values in their JSON form
//   (visibleJson);
// - each side cut to kShownCharacters around the first difference (cutAroundFirstDifference).
ShownSides shownSides(Side reference, Side now, bool secret);

// The value with every member under a secret name replaced by "(verborgen)", whatever its kind.
Json withSecretsHidden(const Json& value);

// The value's compact JSON form (true, "true", {"A":1}) in which nothing is invisible: control
// characters, spaces other than the blank, characters without width (U+200B, U+00AD, U+FEFF, ...)
// and the blanks that end a text are escaped as \uXXXX ("ENABLE\u0020"); other characters stay.
std::string visibleJson(const Json& value);

// Each text cut to at most kShownCharacters characters (code points), "…" included where text is
// left out: a longer text keeps at most kBeforeFirstDifference characters before the first
// character in which the two differ. A cut never falls inside a character, nor inside an escape
// of a JSON form ("\u200b" is compared and kept whole).
// `referenceIsJson` / `nowIsJson` say which texts are JSON forms.
ShownSides cutAroundFirstDifference(const std::string& reference, bool referenceIsJson, const std::string& now, bool nowIsJson);

}  // namespace qvx
