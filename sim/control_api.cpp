#include "control_api.h"

#include "action_support.h"
#include "faults.h"
#include "http_frontend.h"
#include "konnektor_state.h"
#include "scenario.h"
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
    // A card pushed into a slot while the simulator runs: it joins the end of the card list.
    frontend.add({"POST", std::regex("/__sim/insert-card"), nullptr,
                  [&state](const Exchange& ex) {
                      const auto card = nlohmann::ordered_json::parse(ex.body, nullptr, false);
                      if (!card.is_object() || textOf(card, "CARDHANDLE").empty()) {
                          return Reply::json({{"error", "a card entry with a CARDHANDLE is expected"}}, 400);
                      }
                      for (const auto& [key, value] : card.items()) {
                          if (isSettingName(key)) {
                              return Reply::json({{"error", "settings cannot be given to a card inserted later: " + key}}, 400);
                          }
                      }
                      return state.transact([&](nlohmann::ordered_json& endpoints, nlohmann::ordered_json&) {
                          auto& rows = rowsOf(endpoints, "cards");
                          if (findRow(rows, "CARDHANDLE", textOf(card, "CARDHANDLE")) != nullptr) {
                              return Reply::json({{"error", "a card with this CARDHANDLE is inserted already"}}, 400);
                          }
                          rows.push_back(card);
                          return Reply::json(nlohmann::ordered_json::object());
                      });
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
