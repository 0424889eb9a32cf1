/*
 * Picks one practice-software adapter at construction and forwards each operation to it.
 * AIS_CHOICES builds its list once: PELTIS, VESTRION, NoAIS. The dispatcher tries them in that
 * order and creates the first whose checkEnvironment passes.
 */
#include "ais/QVX_AIS_Dispatcher.h"

#include <stdexcept>
#include <string_view>

#include "ais/QVX_AIS_NoAIS.h"
#include "ais/QVX_AIS_PELTIS.h"
#include "ais/QVX_AIS_VESTRION.h"

namespace qvx {
namespace {

template <CompleteAdapter Adapter>
AisKind kindOf() {
    // The capture-less lambda converts to a plain function pointer.
    return AisKind{Adapter::FRIENDLY_NAME, &Adapter::checkEnvironment,
                   []() -> std::unique_ptr<AIS_Interface> { return std::make_unique<Adapter>(); }};
}

// The kinds in the order given; each must be a complete adapter, or the program does not build.
template <typename... Adapters>
const std::vector<AisKind>& choicesOf() {
    static_assert((CompleteAdapter<Adapters> && ...),
                  "every adapter kind provides every operation, checkEnvironment and FRIENDLY_NAME");
    static const std::vector<AisKind> choices = {kindOf<Adapters>()...};
    return choices;
}

AisKind choose(const std::vector<AisKind>& choices) {
    // Stops at the first test that passes, so later kinds are never tested; when none pass,
    // construction fails.
    for (const auto& kind : choices)
        if (kind.checkEnvironment()) return kind;
    throw std::runtime_error("No AIS passes the environment check!");
}

}  // namespace

const std::vector<AisKind>& AIS_CHOICES() { return choicesOf<PELTIS, VESTRION, NoAIS>(); }

// AIS_Class reads the member copy AIS_choices. This holds only because AIS_choices is declared
// before AIS_Class and adapter_.
AIS_Dispatcher::AIS_Dispatcher(const std::vector<AisKind>& choices)
    : AIS_choices(choices), AIS_Class(choose(AIS_choices)), adapter_(AIS_Class.create()) {}

// Compares the names' text, not pointers.
bool AIS_Dispatcher::practiceSoftwareFound() const { return std::string_view(AIS_Class.FRIENDLY_NAME) != NoAIS::FRIENDLY_NAME; }

bool AIS_Dispatcher::administratorRightsMissing() { return adapter_->administratorRightsMissing(); }

AisInfo AIS_Dispatcher::gatherInformation(const std::string& konnektorIp, const KonnektorInfo& info) {
    return adapter_->gatherInformation(konnektorIp, info);
}

bool AIS_Dispatcher::configureAIS(const std::string& konnektorIp, KonnektorInfo& info, const AisHandover& handover) {
    return adapter_->configureAIS(konnektorIp, info, handover);
}

bool AIS_Dispatcher::standalone() const { return std::string_view(AIS_Class.FRIENDLY_NAME) == NoAIS::FRIENDLY_NAME; }

Json AIS_Dispatcher::check() { return adapter_->check(); }

std::optional<std::string> AIS_Dispatcher::getClientCertificateName() { return adapter_->getClientCertificateName(); }

std::string AIS_Dispatcher::renderHTML(const AisInfo& aisInfo) { return adapter_->renderHTML(aisInfo); }

}  // namespace qvx
