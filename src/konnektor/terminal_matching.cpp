/*
 * Pairs each saved snapshot terminal with the new Konnektor's terminal that is the same device.
 * Both lists are grouped by MAC address first, and the IP address is used only where a MAC address
 * is shared. The results hold pointers into both lists, so both lists must outlive them.
 */
#include "konnektor/terminal_matching.h"

#include <map>
#include <string>

#include "util/json_text.h"
#include "util/record_names.h"

namespace qvx {
namespace {

std::string mac(const Json& row) { return displayText(row.at(field::macAdress)); }
std::string ip(const Json& row) { return displayText(row.at(field::ipAdress)); }

}  // namespace

std::vector<TerminalMatch> matchTerminals(const Json& savedRows, const Json& newRows) {
    std::map<std::string, std::vector<const Json*>> savedByMac;
    // Grouped up front, so that each saved row can see how many rows on either side share its
    // address.
    for (const auto& row : savedRows) savedByMac[mac(row)].push_back(&row);
    std::map<std::string, std::vector<const Json*>> newByMac;
    for (const auto& row : newRows) newByMac[mac(row)].push_back(&row);

    std::vector<TerminalMatch> matches;
    for (const auto& row : savedRows) {
        const std::string address = mac(row);
        const auto& sharing = savedByMac.at(address);
        const auto listed = newByMac.find(address);
        // An empty MAC address names no device, so such a row is never matched, however many rows
        // carry it.
        if (address.empty()) {
            matches.push_back({&row, TerminalMatch::Kind::Ambiguous});
            continue;
        }
        if (listed == newByMac.end()) {
            matches.push_back({&row, TerminalMatch::Kind::Missing});
            continue;
        }
        const auto& candidates = listed->second;
        const auto sameIp = [&](const std::vector<const Json*>& rows) {
            std::vector<const Json*> out;
            for (const Json* other : rows)
                if (ip(*other) == ip(row)) out.push_back(other);
            return out;
        };
        if (sharing.size() == 1) {
            // The only device with this address: the new one with the same IP where the new list has
            // several, else the first.
            const auto byIp = sameIp(candidates);
            matches.push_back({&row, TerminalMatch::Kind::Found, byIp.size() == 1 ? byIp.front() : candidates.front()});
            continue;
        }
        // Several snapshot terminals share the address: only a unique IP on both sides tells them apart.
        const auto newWithIp = sameIp(candidates);
        const auto savedWithIp = sameIp(sharing);
        // A row stays ambiguous when its IP repeats among the saved rows of its address, or
        // matches no new row, or matches several.
        if (newWithIp.size() == 1 && savedWithIp.size() == 1)
            matches.push_back({&row, TerminalMatch::Kind::Found, newWithIp.front()});
        else matches.push_back({&row, TerminalMatch::Kind::Ambiguous});
    }
    return matches;
}

}  // namespace qvx
