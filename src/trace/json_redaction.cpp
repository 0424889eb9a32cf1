/*
 * Finds the byte spans of values to hide in a JSON text, then rebuilds the text with each span
 * replaced by a quoted kHidden and every other byte kept. hiddenSpans drives a small Reader with
 * an explicit stack of Frames instead of recursion. Each pass of its loop starts one value; once a
 * scalar or an empty container completes, an inner loop closes every container that ends with it.
 * Objects collect Member records, so that when an object closes, hidePatientData can decide from
 * its type member whether to hide the holder name and card number.
 */
#include "trace/json_redaction.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "util/record_names.h"
#include "util/secret_names.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace qvx {
namespace {

// The card types of a patient's cards: the electronic health card and the older insurance card.
constexpr std::array<std::string_view, 2> kPatientCards = {"EGK", "KVK"};

// A half-open byte range [begin, end) into the text.
struct Span {
    std::size_t begin;
    std::size_t end;
};

// A member of the object being read, as far as the patient-card rule needs it.
struct Member {
    std::string name;
    Span value;
    std::optional<std::string> text;  // the value when it is a string
};

// One open container; begin is the offset of its opening bracket, so its whole span is known when
// it closes.
struct Frame {
    bool object;
    std::size_t begin;
    std::string name;             // of the member whose value comes next (objects)
    std::vector<Member> members;  // read so far (objects, outside hidden values)
};

class Reader {
public:
    explicit Reader(std::string_view text) : t_(text) {}

    bool atEnd() const { return pos_ >= t_.size(); }
    std::size_t pos() const { return pos_; }
    char peek() const { return atEnd() ? '\0' : t_[pos_]; }
    void skip() { ++pos_; }

    void blanks() {
        while (!atEnd() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r')) ++pos_;
    }

    bool take(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }

    // Returns the decoded string, starting from its opening quote. Gives nothing on a missing
    // quote, an unescaped control byte, an unknown escape or an unterminated string.
    std::optional<std::string> string() {
        if (!take('"')) return std::nullopt;
        std::string out;
        while (!atEnd()) {
            const char c = t_[pos_++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (atEnd()) return std::nullopt;
            switch (t_[pos_++]) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    auto unit = hex4();
                    if (!unit) return std::nullopt;
                    char32_t cp = *unit;
                    if (cp >= 0xD800 && cp <= 0xDBFF && t_.substr(pos_, 2) == "\\u") {
                        pos_ += 2;
                        const auto low = hex4();
                        if (!low) return std::nullopt;
                        if (*low >= 0xDC00 && *low <= 0xDFFF) cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                        else cp = kReplacementCharacter;
                    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                        cp = kReplacementCharacter;
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Checks number grammar only. A leading zero as in 012 stops after the 0, and the caller then
    // fails on the 1 that follows.
    bool number() {
        take('-');
        if (take('0')) {
        } else if (!digits()) {
            return false;
        }
        if (take('.') && !digits()) return false;
        if (peek() == 'e' || peek() == 'E') {
            skip();
            if (peek() == '+' || peek() == '-') skip();
            if (!digits()) return false;
        }
        return true;
    }

    bool literal() {
        for (const std::string_view word : {"true", "false", "null"}) {
            if (t_.substr(pos_, word.size()) == word) {
                pos_ += word.size();
                return true;
            }
        }
        return false;
    }

private:
    bool digits() {
        const std::size_t start = pos_;
        while (!atEnd() && t_[pos_] >= '0' && t_[pos_] <= '9') ++pos_;
        return pos_ > start;
    }

    std::optional<char32_t> hex4() {
        if (pos_ + 4 > t_.size()) return std::nullopt;
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = t_[pos_++];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<char32_t>(c - 'A' + 10);
            else return std::nullopt;
        }
        return value;
    }

    std::string_view t_;
    std::size_t pos_ = 0;
};

// Only the first type member with a string value decides, compared upper-cased, so "egk" counts as
// a patient card and any later type member is ignored.
bool isPatientCard(const std::vector<Member>& members) {
    for (const auto& m : members) {
        if (m.name != field::type || !m.text) continue;
        const std::string type = asciiUpper(*m.text);
        return std::find(kPatientCards.begin(), kPatientCards.end(), type) != kPatientCards.end();
    }
    return false;
}

// Hides these members whatever kind of value they hold, and each repeated occurrence as well.
void hidePatientData(const std::vector<Member>& members, std::vector<Span>& spans) {
    if (!isPatientCard(members)) return;
    for (const auto& m : members)
        if (m.name == field::cardholdername || m.name == field::iccsn) spans.push_back(m.value);
}

// The spans of the values to hide, in the order they stand in the text, none within another;
// nothing when the text is no JSON. Read without recursion, so that no nesting can exhaust the stack.
std::optional<std::vector<Span>> hiddenSpans(std::string_view text) {
    Reader r(text);
    std::vector<Span> spans;
    std::vector<Frame> stack;
    constexpr std::size_t kNotHiding = static_cast<std::size_t>(-1);
    // While set, no members are recorded and no patient check runs below this depth, since the
    // whole value is replaced anyway.
    std::size_t hidingAt = kNotHiding;  // the depth whose current value is hidden as a whole
    std::size_t hiddenBegin = 0;

    r.blanks();
    for (;;) {
        // A value begins.
        const std::size_t begin = r.pos();
        // A value under a member with a secret name opens a hidden span, unless a span is already
        // open further out.
        if (hidingAt == kNotHiding && !stack.empty() && stack.back().object && isSecretName(stack.back().name)) {
            hidingAt = stack.size();
            hiddenBegin = begin;
        }
        std::optional<std::string> textValue;
        bool complete = true;
        if (r.peek() == '{' || r.peek() == '[') {
            const bool object = r.peek() == '{';
            r.skip();
            stack.push_back(Frame{object, begin, {}, {}});
            r.blanks();
            // An empty container is complete at once and closes like a scalar.
            if (r.take(object ? '}' : ']')) {
                stack.pop_back();
            } else if (object) {
                auto name = r.string();
                r.blanks();
                if (!name || !r.take(':')) return std::nullopt;
                stack.back().name = std::move(*name);
                r.blanks();
                complete = false;
            } else {
                complete = false;
            }
        } else if (r.peek() == '"') {
            textValue = r.string();
            if (!textValue) return std::nullopt;
        } else if (r.peek() == '-' || (r.peek() >= '0' && r.peek() <= '9')) {
            if (!r.number()) return std::nullopt;
        } else if (!r.literal()) {
            return std::nullopt;
        }
        if (!complete) continue;

        // The value is complete; so may be the containers around it.
        Span value{begin, r.pos()};
        for (;;) {
            // The span ends with the value that completes at the depth where it began, so a secret
            // object or array is covered up to its closing bracket.
            if (hidingAt == stack.size()) {
                spans.push_back({hiddenBegin, value.end});
                hidingAt = kNotHiding;
            }
            if (stack.empty()) {
                r.blanks();
                if (!r.atEnd()) return std::nullopt;
                // Patient spans are added when their object closes, after any spans found inside
                // their values. Sorting by begin and dropping every span inside an earlier one
                // leaves only the outermost spans.
                std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
                std::vector<Span> outermost;
                for (const auto& s : spans)
                    if (outermost.empty() || s.begin >= outermost.back().end) outermost.push_back(s);
                return outermost;
            }
            Frame& frame = stack.back();
            // Only the innermost value can be a string; the containers closed after it are none.
            std::optional<std::string> text = std::exchange(textValue, std::nullopt);
            if (frame.object && hidingAt == kNotHiding) frame.members.push_back({frame.name, value, std::move(text)});
            r.blanks();
            if (r.take(',')) {
                r.blanks();
                if (frame.object) {
                    auto name = r.string();
                    r.blanks();
                    if (!name || !r.take(':')) return std::nullopt;
                    frame.name = std::move(*name);
                    r.blanks();
                }
                break;  // the next value begins
            }
            // Neither a comma nor the matching bracket, as in "[1}" or "[1 2]", means the text is
            // no JSON.
            if (!r.take(frame.object ? '}' : ']')) return std::nullopt;
            // The closed container becomes the completed value for the next round, one level up.
            value = Span{frame.begin, r.pos()};
            if (frame.object && hidingAt == kNotHiding) hidePatientData(frame.members, spans);
            stack.pop_back();
        }
    }
}

}  // namespace

// Invalid UTF-8 gives nothing before any parsing.
std::optional<std::string> redactedJson(std::string_view text) {
    if (!isValidUtf8(text)) return std::nullopt;
    const auto spans = hiddenSpans(text);
    if (!spans) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (const auto& span : *spans) {
        // Copies the bytes between spans unchanged; the spans are sorted and disjoint, so at never
        // passes span.begin.
        out.append(text, at, span.begin - at);
        out += '"';
        out += kHidden;
        out += '"';
        at = span.end;
    }
    out.append(text, at, std::string_view::npos);
    return out;
}

}  // namespace qvx
