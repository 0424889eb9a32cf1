#pragma once

namespace qvx::sim {

class AdminServer;
class Frontend;
class KonnektorState;

// The public servers the trust lists come from: TSL (production and reference, ECC and RSA), the CRL and the
// Federal Network Agency's list, all on one frontend. Each body is a small XML document whose comment
// "konnektor-sim: <path>" names the file, so an upload shows which download it was. Faults apply under
// "download/<path without the leading slash>".
void addDownloadRoutes(Frontend& frontend);

// upload/tsl, upload/crl and upload/bnetzavl: each upload is kept in the bookkeeping under "uploads", by entity, as
// {"filename", "size", "sha256", "source"} where source is the download path the file names (null for others).
void addTrustListUploads(AdminServer& admin, KonnektorState& state);

}  // namespace qvx::sim
