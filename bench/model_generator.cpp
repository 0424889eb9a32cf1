/*
 * Builds a synthetic information model and a terminal-ID map for benchmarks. Fixed lists of
 * Mandanten, client systems and terminals come first, then workplace entries are appended until
 * the summed entry size reaches the byte target. Each entry goes in through append, which reports
 * the entry's compact size. The map sends every terminal ID to the next one, cyclically.
 */
#include "model_generator.h"

#include <cstdio>

#include "util/json_text.h"

namespace qvx::bench {
namespace {

std::string numbered(const char* pattern, int number) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, number);
    return text;
}

Json pair(const std::string& left, const std::string& right) { return Json{{"ID_L", left}, {"ID_R", right}}; }

// Appends an entry to a list of the model and returns the bytes it adds to the compact text.
std::size_t append(Json& model, const char* list, Json entry) {
    // The extra byte stands for the comma between list entries, so the running total covers
    // entries only and not list names or brackets.
    const std::size_t size = toCompactJson(entry).size() + 1;
    model[list].push_back(std::move(entry));
    return size;
}

}  // namespace

std::string terminalId(int number) { return numbered("CT_ID_%04d", number); }

Json generateInfomodell(std::size_t bytes, int terminals) {
    // Mandanten scale with terminals but never drop below two; for example, 50 terminals give
    // 50/5+2 = 12.
    const int mandanten = terminals / 5 + 2;
    Json model = Json::object();
    for (const char* list :
         {"MANDANTEN", "CLIENTSYSTEME", "ARBEITSPLAETZE", "KARTENTERMINALS", "SMBEN", "SMB2M", "KT2M", "KT2A", "CS2M", "A2M"})
        model[list] = Json::array();

    std::size_t size = 0;
    for (int m = 1; m <= mandanten; ++m) {
        const std::string id = numbered("Mandant-%03d", m);
        const std::string smcb = numbered("SMB-%03d", m);
        size += append(model, "MANDANTEN", {{"ID", id}, {"NAME", numbered("Praxis Dr. med. Müller-Lüdenscheidt %d", m)}});
        size += append(model, "SMBEN", {{"ID", smcb}, {"ICCSN", numbered("802768831100001%05d", m)}});
        size += append(model, "SMB2M", pair(id, smcb));
    }
    for (const char* client : {"PVS-Praxisverwaltung", "KIM-Client", "Labor-Gateway"}) {
        size += append(model, "CLIENTSYSTEME", {{"ID", client}, {"NAME", std::string("Clientsystem ") + client}});
        for (int m = 1; m <= mandanten; ++m) size += append(model, "CS2M", pair(client, numbered("Mandant-%03d", m)));
    }
    for (int t = 1; t <= terminals; ++t) {
        const std::string id = terminalId(t);
        size += append(model, "KARTENTERMINALS", {{"ID", id}, {"NAME", numbered("KT-Raum-%d", t)}});
        // Terminals are dealt round-robin starting at Mandant-002: with 12 Mandanten, terminal 11
        // goes to Mandant-012 and terminal 12 wraps to Mandant-001.
        size += append(model, "KT2M", pair(numbered("Mandant-%03d", t % mandanten + 1), id));
    }
    // Workplaces carry the bulk of a large model: each one names a terminal and a Mandant.
    for (int w = 1; size < bytes; ++w) {
        const std::string id = numbered("AP-%06d", w);
        size += append(model, "ARBEITSPLAETZE", {{"ID", id}, {"NAME", numbered("Arbeitsplatz %d im Erdgeschoß", w)}});
        size += append(model, "KT2A", pair(terminalId(w % terminals + 1), id));
        size += append(model, "A2M", pair(id, numbered("Mandant-%03d", w % mandanten + 1)));
    }
    return model;
}

TerminalIdMap generateTerminalIdMap(int terminals) {
    TerminalIdMap map;
    // The modulo closes the cycle: with 3 terminals, CT_ID_0001→0002, 0002→0003 and 0003→0001, so
    // every new ID is also an old one.
    for (int t = 1; t <= terminals; ++t) map[terminalId(t)] = terminalId(t % terminals + 1);
    return map;
}

}  // namespace qvx::bench
