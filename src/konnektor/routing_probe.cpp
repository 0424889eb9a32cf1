/*
 * Runs the routing test's HTTP GETs on a background thread from the moment a RoutingProbe is
 * built. The owner and that thread share the abandoned_ flag, which stops further targets and ends
 * a request under way. answers() hands over the collected results once.
 */
#include "konnektor/routing_probe.h"

#include <chrono>

#include "platform/settings.h"

namespace qvx {
namespace {

constexpr std::chrono::seconds kRoutingTimeLimit{5};

std::vector<std::string> routingTargets(bool referenceEnvironment) {
    if (referenceEnvironment)
        return {"https://" + settings::host("QUORVEX_HOST_ROUTING_REF", "erp-ref.zentral.erp.splitdns.ti-dienste.de") + "/"};
    // The reference environment's identity provider serves as the target in production mode too.
    return {"https://" + settings::host("QUORVEX_HOST_ROUTING", "idp-ref.zentral.idp.splitdns.ti-dienste.de") +
            "/.well-known/openid-configuration"};
}

std::vector<RoutingAnswer> probe(const std::vector<std::string>& targets, const std::atomic<bool>* abandoned) {
    std::vector<RoutingAnswer> answers;
    for (const auto& url : targets) {
        // Checked before each target, so abandon() stops the loop between requests.
        if (abandoned->load()) break;
        HttpSession session(SessionOptions{
            .verifyPeer = false, .useProxy = true, .caFile = {}, .abandoned = abandoned, .server = ServerKind::RoutingTarget});
        // The entry is added before the request, so a target that failed still appears in target
        // order, with failure set and no answer.
        RoutingAnswer& answer = answers.emplace_back(RoutingAnswer{url, {}, {}});
        try {
            answer.answer = session.get(url, {}, TransferLimits{kRoutingTimeLimit});
        } catch (const TransportError& e) {
            answer.failure = e;
        }
    }
    return answers;
}

}  // namespace

// The targets are read here, on the caller's thread, which owns the settings.
RoutingProbe::RoutingProbe(bool referenceEnvironment)
    : referenceEnvironment_(referenceEnvironment),
      answers_(std::async(std::launch::async, probe, routingTargets(referenceEnvironment), &abandoned_)) {}

RoutingProbe::~RoutingProbe() { abandon(); }

void RoutingProbe::abandon() {
    abandoned_ = true;
    // valid() is false once answers() has taken the result; otherwise waiting here keeps the
    // thread from outliving abandoned_, which it reads by pointer.
    if (answers_.valid()) answers_.wait();
}

// A future's result can be taken only once; an exception thrown on the background thread is
// rethrown here.
std::vector<RoutingAnswer> RoutingProbe::answers() { return answers_.get(); }

}  // namespace qvx
