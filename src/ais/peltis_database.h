#pragma once
#include <string>

#include <libpq-fe.h>

#include "util/json.h"
#include "util/owned.h"

namespace qvx {

// The practice software's PostgreSQL database, reached as its administrator role on the local
// server. libpq's environment (PGHOST, PGPORT, ...) still applies.
class PeltisDatabase {
public:
    // Throws std::runtime_error when no connection can be made.
    PeltisDatabase();

    // Runs one statement and returns its rows as objects, columns in the statement's order,
    // values typed after their column (booleans, numbers, null, everything else as text).
    // Throws std::runtime_error when the statement fails.
    Json query(const std::string& statement);

private:
    Owned<PGconn, PQfinish> conn_;
};

// A value as PostgreSQL's text form gives it, typed after its column's type OID.
Json typedValue(unsigned int typeOid, const char* text);

}  // namespace qvx
