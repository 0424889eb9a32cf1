#pragma once
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "konnektor/session.h"
#include "report/QVX_Logging.h"
#include "util/json.h"

namespace qvx {

// What an operation needs under each field of an answer: any value, or a list it walks through.
enum class Needed { Value, List };

// Names a field that a Konnektor answer lacks, or holds in a form the operation cannot use.
inline void reportMissingField(std::string_view entity, std::string_view field) {
    printAndLog(red("[X] Antwort des Endpunkts '" + std::string(entity) + "' enthält kein Feld '" + std::string(field) + "'!"));
}

// Whether a Konnektor answer is a map holding every field an operation needs. A firmware may
// answer false, null, a list or a map without the field at status 200: that is the operation's
// own failure (it skips the item and goes on), never an unexpected one. The first field missing
// is named.
inline bool holdsFields(const Json& answer, std::string_view entity, std::initializer_list<std::string_view> fields,
                        Needed needed = Needed::Value) {
    for (const auto field : fields) {
        const auto at = answer.is_object() ? answer.find(std::string(field)) : answer.end();
        if (at == answer.end() || (needed == Needed::List && !at->is_array())) {
            reportMissingField(entity, field);
            return false;
        }
    }
    return true;
}

// The answer of a read when it holds every field needed, else nothing. A read that failed has
// been reported by the access operation (F011, F012) and adds no line of its own; an answer that
// was no JSON lacks every field.
inline const Json* answerWith(const EndpointRead& read, std::string_view entity, std::initializer_list<std::string_view> fields,
                              Needed needed = Needed::Value) {
    return read.outcome != ReadOutcome::Failed && holdsFields(read.value, entity, fields, needed) ? &read.value : nullptr;
}
inline Json* answerWith(EndpointRead& read, std::string_view entity, std::initializer_list<std::string_view> fields,
                        Needed needed = Needed::Value) {
    return read.outcome != ReadOutcome::Failed && holdsFields(read.value, entity, fields, needed) ? &read.value : nullptr;
}

}  // namespace qvx
