#include <windows.h>

#include <wincrypt.h>

#include "platform/system_trust.h"
#include "util/owned.h"

namespace qvx {
namespace {

void closeStore(void* store) { CertCloseStore(store, 0); }
using Store = Owned<void, closeStore>;
using Certificate = Owned<const CERT_CONTEXT, CertFreeCertificateContext>;
using Chain = Owned<const CERT_CHAIN_CONTEXT, CertFreeCertificateChain>;

Certificate certificateOf(const std::string& der) {
    return Certificate(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                    reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size())));
}

// The chain is judged as a whole: some chain engines let the SSL policy pass a chain that ends
// before any root (a partial chain); the chain's own status says so.
bool chainTrusted(const CERT_CHAIN_CONTEXT* chain) {
    if (chain->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR) return false;
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = nullptr;  // the host name is libcurl's to check
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) && status.dwError == 0;
}

}  // namespace

bool systemTrustsServerChain(const std::vector<std::string>& chain) {
    if (chain.empty()) return false;
    const Certificate server = certificateOf(chain.front());
    const Store sent(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!server || !sent) return false;
    for (std::size_t i = 1; i < chain.size(); ++i) {
        const Certificate extra = certificateOf(chain[i]);
        if (extra) CertAddCertificateContextToStore(sent.get(), extra.get(), CERT_STORE_ADD_USE_EXISTING, nullptr);
    }
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;  // no usage asked for: the SSL policy checks it
    PCCERT_CHAIN_CONTEXT built = nullptr;
    // The current user's engine (null), no revocation flags: what the system's own programs do,
    // without a check that a practice network often cannot reach.
    if (!CertGetCertificateChain(nullptr, server.get(), nullptr, sent.get(), &parameters, 0, nullptr, &built)) return false;
    const Chain owned(built);
    return chainTrusted(owned.get());
}

}  // namespace qvx
