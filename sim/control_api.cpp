/*
 * Registers the test-control routes on a frontend, each as a lambda that holds references to the
 * shared fault table, stop signal, answer hold and Konnektor state taken from ControlTargets. Each
 * route parses its body with the non-throwing JSON parser, answers 400 with an "error" message
 * when the input is bad, and answers an empty JSON object on success. The referenced objects must
 * stay alive as long as the frontend can still run these routes. The factory state is copied and
 * the handshake callback is moved into the lambdas that use them.
 */
#include "control_api.h"

#include "action_support.h"
#include "answer_hold.h"
#include "faults.h"
#include "http_frontend.h"
#include "konnektor_state.h"
#include "scenario.h"
#include "stop_signal.h"

#include <algorithm>
#include <chrono>
#include <regex>
#include <stdexcept>
#include <string>

namespace qvx::sim {

namespace {

// The longest a GET /__sim/held waits, so that a forgotten wait does not hold a server thread for long.
constexpr long long kLongestHeldWaitMs = 60'000;

// The wait_ms=N of a query, 0 when absent.
std::chrono::milliseconds heldWait(const std::string& query) {
    // The value must follow the start of the query or an '&' and end at an '&' or the end, so
    // "xwait_ms=5" does not match. At most nine digits are taken, so stoll cannot overflow.
    static const std::regex kWait(R"((?:^|&)wait_ms=(\d{1,9})(?:&|$))");
    std::smatch m;
    if (!std::regex_search(query, m, kWait)) return std::chrono::milliseconds(0);
    // For example, "a=1&wait_ms=250" gives 250 ms, and "wait_ms=90000" is capped to 60000 ms; an
    // absent or malformed value such as "wait_ms=-1" gives 0.
    return std::chrono::milliseconds(std::min(std::stoll(m[1].str()), kLongestHeldWaitMs));
}

}  // namespace

// targets arrives by value, so the reference members are bound here, while factory and handshakes
// become owned copies inside their routes.
void addControlRoutes(Frontend& frontend, ControlTargets targets) {
    KonnektorState& state = targets.state;
    FaultTable& faults = targets.faults;
    StopSignal& stop = targets.stop;
    AnswerHold& hold = targets.hold;
    frontend.add({"POST", std::regex("/__sim/faults"), nullptr,
                  [&faults](const Exchange& ex) {
                      // With exceptions turned off, bad JSON yields a discarded value instead of
                      // throwing.
                      const auto patch = nlohmann::ordered_json::parse(ex.body, nullptr, false);
                      if (patch.is_discarded()) {
                          return Reply::json({{"error", "the body is not JSON"}}, 400);
                      }
                      // merge checks the whole patch before it changes anything, so a 400 leaves
                      // the table as it was.
                      try {
                          faults.merge(patch);
                      } catch (const std::invalid_argument& e) {
                          return Reply::json({{"error", e.what()}}, 400);
                      }
                      return Reply::json(nlohmann::ordered_json::object());
                  },
                  false});
    frontend.add({"POST", std::regex("/__sim/release"), nullptr,
                  [&stop, &hold](const Exchange&) {
                      // Both kinds of waiting end: the answers delayed by a fault and the one
                      // answer held on purpose.
                      stop.releaseWaits();
                      hold.release();
                      return Reply::json(nlohmann::ordered_json::object());
                  },
                  false});
    // {"request": n}: the answer to the n-th request journaled from now on waits for the release; null disarms.
    frontend.add({"POST", std::regex("/__sim/hold"), nullptr,
                  [&hold](const Exchange& ex) {
                      const auto body = nlohmann::ordered_json::parse(ex.body, nullptr, false);
                      // A body that is not an object falls to end(), so it is treated as invalid
                      // without calling find on a non-object.
                      const auto n = body.is_object() ? body.find("request") : body.end();
                      const bool valid =
                          n != body.end() && (n->is_null() || (n->is_number_integer() && n->get<long long>() >= 1));
                      if (!valid) return Reply::json({{"error", "{\"request\": n} with n >= 1, or null, is expected"}}, 400);
                      // When arm refuses, the answer is 409 rather than 400, because the input
                      // itself was valid.
                      if (!hold.arm(n->is_null() ? std::nullopt : std::optional<long long>(n->get<long long>()))) {
                          return Reply::json({{"error", "an answer is held; release it first"}}, 409);
                      }
                      return Reply::json(nlohmann::ordered_json::object());
                  },
                  false});
    frontend.add({"GET", std::regex("/__sim/held"), nullptr,
                  [&hold](const Exchange& ex) { return Reply::json(hold.status(heldWait(ex.query))); }, false});
    // A card pushed into a slot while the simulator runs: it joins the end of the card list.
    frontend.add({"POST", std::regex("/__sim/insert-card"), nullptr,
                  [&state](const Exchange& ex) {
                      const auto card = nlohmann::ordered_json::parse(ex.body, nullptr, false);
                      // A card needs a non-empty CARDHANDLE, because that is the key used below to
                      // detect duplicates.
                      if (!card.is_object() || textOf(card, "CARDHANDLE").empty()) {
                          return Reply::json({{"error", "a card entry with a CARDHANDLE is expected"}}, 400);
                      }
                      for (const auto& [key, value] : card.items()) {
                          // Any key that isSettingName accepts is refused, so the error message
                          // names the first such key.
                          if (isSettingName(key)) {
                              return Reply::json({{"error", "settings cannot be given to a card inserted later: " + key}}, 400);
                          }
                      }
                      // The duplicate check and the append run inside the same transact call, on
                      // the current "cards" rows.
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
    // The sessions end: now, or once {"after": N} more requests of a session have come in; their requests are then
    // refused ({"answer": "forbidden"}, the default) or answered with the login form ({"answer": "login_page"}).
    frontend.add({"POST", std::regex("/__sim/end-session"), nullptr,
                  [&state](const Exchange& ex) {
                      // An empty body counts as {}, so a bare POST ends the sessions now with the
                      // forbidden answer.
                      const auto body = nlohmann::ordered_json::parse(ex.body.empty() ? "{}" : ex.body, nullptr, false);
                      if (!body.is_object()) return Reply::json({{"error", "a JSON object is expected"}}, 400);
                      auto answer = KonnektorState::EndedAnswer::Forbidden;
                      if (const auto a = body.find("answer"); a != body.end()) {
                          // Any other value, including a value that is not a string, gets the 400
                          // below.
                          if (*a == "login_page") answer = KonnektorState::EndedAnswer::LoginPage;
                          else if (*a != "forbidden")
                              return Reply::json({{"error", "answer is \"forbidden\" or \"login_page\""}}, 400);
                      }
                      const auto after = body.find("after");
                      if (after == body.end()) {
                          state.endSessions(answer);
                      } else if (after->is_number_integer() && after->get<long long>() >= 1 &&
                                 after->get<long long>() <= 1'000'000) {
                          state.endSessionsAfter(after->get<int>(), answer);
                      } else {
                          return Reply::json({{"error", "after is a number of requests >= 1"}}, 400);
                      }
                      return Reply::json(nlohmann::ordered_json::object());
                  },
                  false});
    // Back to the factory state: the scenario's data and bookkeeping, every session ended.
    frontend.add({"POST", std::regex("/__sim/reset"), nullptr,
                  [&state, factory = targets.factory](const Exchange&) {
                      // factory was copied when the route was registered, so every reset returns
                      // to the same state.
                      state.resetTo(factory);
                      return Reply::json(nlohmann::ordered_json::object());
                  },
                  false});
    frontend.add({"GET", std::regex("/__sim/state"), nullptr,
                  [&state, handshakes = std::move(targets.handshakes)](const Exchange&) {
                      auto snapshot = state.snapshot();
                      // The callback runs on each GET, so the counts are current and are added on
                      // top of the state snapshot.
                      snapshot["tls_handshakes"] = handshakes();
                      return Reply::json(snapshot);
                  },
                  false});
}

}  // namespace qvx::sim
