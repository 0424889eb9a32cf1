/*
 * Serves fixed trust-list downloads and records the lists uploaded back to the admin server. Each
 * kDownloads entry gets a GET route whose body bodyOf generates, a small XML document that carries
 * a marker comment naming its path. The upload hooks for tsl, crl and bnetzavl read that marker
 * back through sourceOf and append a record to the bookkeeping under "uploads", keyed by entity.
 */
#include "download_servers.h"

#include "action_support.h"
#include "admin_server.h"
#include "encoding.h"
#include "http_frontend.h"
#include "konnektor_state.h"

#include <array>
#include <stdexcept>

namespace qvx::sim {

namespace {

using json = nlohmann::ordered_json;

struct Download {
    const char* path;
    const char* root;  // the document element, as the real list would have it
    const char* contentType;
};

constexpr std::array kDownloads{
    Download{"/ECC/ECC-RSA_TSL.xml", "TrustServiceStatusList", "application/xml"},
    Download{"/ECC/ECC-RSA_TSL-ref.xml", "TrustServiceStatusList", "application/xml"},
    Download{"/TSL.xml", "TrustServiceStatusList", "application/xml"},
    Download{"/TSL-ref.xml", "TrustServiceStatusList", "application/xml"},
    Download{"/crl/vpnk-ca1.crl", "CertificateRevocationList", "application/pkix-crl"},
    Download{"/TL-DE.xml", "TrustServiceStatusList", "application/xml"},
    Download{"/P-BNetzA/Pseudo-BNetzA-VL.xml", "TrustServiceStatusList", "application/xml"},
};

// bodyOf writes this marker followed by the path and " -->", and sourceOf reads the path back up
// to the next blank.
constexpr const char* kMarker = "<!-- konnektor-sim: ";

std::string bodyOf(const Download& d) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + kMarker + d.path + " -->\n<" + d.root +
           " Id=\"konnektor-sim\"><SchemeInformation><SchemeName>" + d.path + "</SchemeName></SchemeInformation></" + d.root +
           ">\n";
}

// The download path a file names in its marker comment.
json sourceOf(const std::string& content) {
    const auto start = content.find(kMarker);
    if (start == std::string::npos) return nullptr;
    // For example, "<!-- konnektor-sim: /TSL.xml -->" yields "/TSL.xml". A file with no marker, or
    // with no blank after the path, yields JSON null.
    const auto from = start + std::char_traits<char>::length(kMarker);
    const auto end = content.find(' ', from);
    if (end == std::string::npos) return nullptr;
    return content.substr(from, end - from);
}

}  // namespace

void addDownloadRoutes(Frontend& frontend) {
    for (const auto& d : kDownloads) {
        const std::string path = d.path;
        // Each dot is escaped, because an unescaped '.' in the regex would match any character.
        frontend.add({"GET", std::regex(std::regex_replace(path, std::regex(R"([.])"), R"(\.)")),
                      [path](const Exchange&) { return "download/" + path.substr(1); },
                      [d](const Exchange&) {
                          Reply reply;
                          reply.contentType = d.contentType;
                          reply.body = bodyOf(d);
                          return reply;
                      }});
    }
}

void addTrustListUploads(AdminServer& admin, KonnektorState& state) {
    // Setting "uploads" to an empty object makes the key present before any upload arrives.
    state.transact([](json&, json& books) { books["uploads"] = json::object(); });
    for (const char* entity : {"tsl", "crl", "bnetzavl"}) {
        // entity points to a string literal, so the captured pointer stays valid for as long as
        // the hook exists.
        admin.setUploadHook(entity, [entity](KonnektorState& st, const Exchange& ex) -> std::optional<Reply> {
            for (const auto& part : *ex.parts) {
                // Only the first part named upload_file that carries a filename is recorded; a
                // request with no such part gets a 400.
                if (part.name != "upload_file" || !part.filename) continue;
                json upload{{"filename", *part.filename},
                            {"size", part.content.size()},
                            {"sha256", sha256Hex(part.content)},
                            {"source", sourceOf(part.content)}};
                // On the first push_back, the null entry for an entity becomes an array.
                st.transact([&](json&, json& books) { books["uploads"][entity].push_back(std::move(upload)); });
                return Reply::json(json::object());
            }
            return errorPage(400);
        });
    }
}

}  // namespace qvx::sim
