#pragma once
#include <concepts>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "ais/certificate_handover.h"
#include "util/json.h"

namespace qvx {

using AisInfo = Json;

class NotImplementedByAdapter : public std::logic_error {
public:
    NotImplementedByAdapter() : std::logic_error("Diese Methode muss von der AIS Klasse implementiert werden!") {}
};

// What the workflow and the protocol need from the practice software. Each adapter kind also
// offers a static `checkEnvironment()` and a `FRIENDLY_NAME` of its own, and is listed in
// AIS_CHOICES, whose build refuses a kind that lacks any of them (QVX_AIS_Dispatcher.cpp).
//
// Every operation but the last is one that each adapter must provide. The base still defines
// them, failing with NotImplementedByAdapter's text: an adapter may call that definition
// explicitly for an operation it cannot offer.
class AIS_Interface {
public:
    static constexpr const char* FRIENDLY_NAME = "INTERFACE";
    // The parameter only tells the base's test from an adapter's own: an adapter that declares
    // its own `checkEnvironment()` hides this one, parameter and all.
    struct InheritedTest {};
    static bool checkEnvironment(InheritedTest = {}) { throw NotImplementedByAdapter(); }

    virtual ~AIS_Interface() = default;

    // What phase 1 records under "ais" for the old Konnektor at `konnektorIp`.
    virtual AisInfo gatherInformation(const std::string& konnektorIp, const KonnektorInfo& info) = 0;
    // Points the practice software at the new Konnektor, with what the set-up hands over. True when
    // all of it was done; each failure has been reported.
    [[nodiscard]] virtual bool configureAIS(const std::string& konnektorIp, KonnektorInfo& info, const AisHandover& handover) = 0;
    // Ordered map from check label to result text.
    virtual Json check() = 0;
    // The client-system ID for the certificate, or nothing when the adapter needs none.
    virtual std::optional<std::string> getClientCertificateName() = 0;
    // One self-contained <div class='bigcard'> for the protocol.
    virtual std::string renderHTML(const AisInfo& aisInfo) = 0;
    // Whether configureAIS would fail for want of an administrator's rights: it needs them (a
    // service to stop and start, a protected folder to write into) and the program was started
    // without (platform/administrator_rights.h). An adapter that needs no such rights never lacks
    // them.
    virtual bool administratorRightsMissing() { return false; }
};

// The base's definitions of the operations every adapter provides: they fail with the text of
// NotImplementedByAdapter.
inline AisInfo AIS_Interface::gatherInformation(const std::string&, const KonnektorInfo&) { throw NotImplementedByAdapter(); }
inline bool AIS_Interface::configureAIS(const std::string&, KonnektorInfo&, const AisHandover&) {
    throw NotImplementedByAdapter();
}
inline Json AIS_Interface::check() { throw NotImplementedByAdapter(); }
inline std::optional<std::string> AIS_Interface::getClientCertificateName() { throw NotImplementedByAdapter(); }
inline std::string AIS_Interface::renderHTML(const AisInfo&) { throw NotImplementedByAdapter(); }

// An adapter kind that AIS_CHOICES can list: it provides every operation, and its own environment
// test and display name rather than the base's.
template <typename Adapter>
concept OffersEnvironmentTest = requires {
    { Adapter::checkEnvironment() } -> std::same_as<bool>;
};

// True when the only environment test in reach is the base's.
template <typename Adapter>
concept InheritsEnvironmentTest = requires {
    Adapter::checkEnvironment(AIS_Interface::InheritedTest{});
};

template <typename Adapter>
concept CompleteAdapter =
    std::derived_from<Adapter, AIS_Interface> && !std::is_abstract_v<Adapter> && std::is_default_constructible_v<Adapter> &&
    OffersEnvironmentTest<Adapter> && !InheritsEnvironmentTest<Adapter> &&
    (std::string_view(Adapter::FRIENDLY_NAME) != std::string_view(AIS_Interface::FRIENDLY_NAME));

}  // namespace qvx
