#include "control_api.h"

#include "faults.h"
#include "http_frontend.h"
#include "konnektor_state.h"
#include "stop_signal.h"

#include <stdexcept>

namespace qvx::sim {

void addControlRoutes(Frontend& frontend, KonnektorState& state, FaultTable& faults, StopSignal& stop,
                      std::function<nlohmann::ordered_json()> handshakes) {
    frontend.add({"POST", std::regex("/__sim/faults"), nullptr,
                  [&faults](const Exchange& ex) {
                      const auto patch = nlohmann::ordered_json::parse(ex.body, nullptr, false);
                      if (patch.is_discarded()) {
                          return Reply::json({{"error", "the body is not JSON"}}, 400);
                      }
                      try {
                          faults.merge(patch);
                      } catch (const std::invalid_argument& e) {
                          return Reply::json({{"error", e.what()}}, 400);
                      }
                      return Reply::json(nlohmann::ordered_json::object());
                  },
                  false});
    frontend.add({"POST", std::regex("/__sim/release"), nullptr,
                  [&stop](const Exchange&) {
                      stop.releaseWaits();
                      return Reply::json(nlohmann::ordered_json::object());
                  },
                  false});
    frontend.add({"GET", std::regex("/__sim/state"), nullptr,
                  [&state, handshakes = std::move(handshakes)](const Exchange&) {
                      auto snapshot = state.snapshot();
                      snapshot["tls_handshakes"] = handshakes();
                      return Reply::json(snapshot);
                  },
                  false});
}

}  // namespace qvx::sim
