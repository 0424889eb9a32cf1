#pragma once

namespace qvx::sim {

class Frontend;

// The TI services that the routing test probes: the identity provider's discovery document and the
// e-prescription host's root page, plus a page that a test can redirect to. No login is needed; faults apply under
// "routing/<path without the leading slash>".
void addRoutingTargetRoutes(Frontend& frontend);

}  // namespace qvx::sim
