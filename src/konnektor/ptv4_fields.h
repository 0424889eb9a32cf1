#pragma once
#include "util/json.h"

namespace qvx {

// Removes from a record taken from a Konnektor of product type version 5 the fields that one of
// version 4 does not accept. Sections that are missing or no map are left as they are.
KonnektorInfo& removeFieldsUnknownToPTV4(KonnektorInfo& info);

// The same, saying so: the set-up converts the record for the new Konnektor.
KonnektorInfo& convertPTV5toPTV4(KonnektorInfo& info);

}  // namespace qvx
