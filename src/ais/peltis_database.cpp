#include "ais/peltis_database.h"

#include <cstdlib>
#include <stdexcept>

namespace qvx {
namespace {

// PostgreSQL's built-in type OIDs (they never change between server versions).
constexpr Oid kBool = 16;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kNumeric = 1700;

using Result = Owned<PGresult, PQclear>;

}  // namespace

PeltisDatabase::PeltisDatabase()
    // The practice software's own installation trusts local connections of its administrator
    // role; the database may hold any encoding, we always want UTF-8 texts.
    : conn_(PQconnectdb("dbname=tavu_peltis_db user=tavu_peltis_admin client_encoding=UTF8")) {
    if (!conn_) throw std::runtime_error("libpq: kein Speicher");
    if (PQstatus(conn_.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn_.get()));
}

Json PeltisDatabase::query(const std::string& statement) {
    const Result result(PQexec(conn_.get(), statement.c_str()));
    if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK) throw std::runtime_error(PQerrorMessage(conn_.get()));
    Json rows = Json::array();
    const int columns = PQnfields(result.get());
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        Json row = Json::object();
        for (int c = 0; c < columns; ++c) {
            row[PQfname(result.get(), c)] = PQgetisnull(result.get(), r, c)
                                                ? Json(nullptr)
                                                : typedValue(PQftype(result.get(), c), PQgetvalue(result.get(), r, c));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

Json typedValue(unsigned int typeOid, const char* text) {
    switch (typeOid) {
        case kBool: return Json(text[0] == 't');
        case kInt2:
        case kInt4:
        case kInt8:
        case kFloat4:
        case kFloat8:
        case kNumeric: {
            // JSON's own number syntax covers every integer and decimal form PostgreSQL prints
            // (big integers become floating point); NaN and Infinity are left to strtod.
            Json number = Json::parse(text, nullptr, false);
            if (number.is_number()) return number;
            return Json(std::strtod(text, nullptr));
        }
        default: return Json(text);
    }
}

}  // namespace qvx
