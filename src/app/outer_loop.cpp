#include "app/outer_loop.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "app/Quorvex.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "report/QVX_Logging.h"
#include "util/step_trail.h"

namespace qvx {
namespace {

constexpr int kExitInterrupted = 130;
constexpr int kExitInputClosed = 1;

std::string typeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? demangled.get() : type.name();
}

std::string describeTrail() {
    std::string trail;
    for (const auto& step : takeFailureTrail()) {
        if (!trail.empty()) trail += " > ";
        trail += step;
    }
    return trail.empty() ? "(Menü)" : trail;
}

void reportUnexpectedFailure(const std::string& what, const std::string& type) {
    const std::string trail = describeTrail();
    printAndLog(red("--------------------"));
    printAndLog(red("Während der Ausführung von Quorvex ist ein unbekannter Fehler aufgetreten (F999):"));
    printAndLog(red("--------------------"));
    printAndLog(red(what));
    printAndLog(red("Fehlerart: " + type + " | Ablauf: " + trail));
    printAndLog(red("\nDrücken Sie [Enter], um zum Menü zurückzukehren."));
    printAndLog(red("--------------------"));
}

int endAfterInterrupt() {
    printAndLog(yellow("\n--------------------"));
    printAndLog(
        yellow("Quorvex wurde mit der Tastenkombination [Strg+C] beendet.\n"
               "Drücken Sie [Enter], um dieses Fenster zu schließen."));
    clearInterrupt();
    try {
        readLine("");
    } catch (const std::exception&) {  // a second Ctrl+C or closed input: just end
    }
    return kExitInterrupted;
}

int endAfterInputClosed() {
    printAndLog(yellow("\nDie Eingabe wurde geschlossen; Quorvex wird beendet."));
    return kExitInputClosed;
}

}  // namespace

int runGuarded(AIS_Dispatcher& ais) {
    for (;;) {
        try {
            try {
                return runMenu(ais);
            } catch (const Interrupted&) {
                throw;
            } catch (const InputClosed&) {
                throw;
            } catch (const std::exception& e) {
                reportUnexpectedFailure(e.what(), typeName(typeid(e)));
            } catch (...) {
                reportUnexpectedFailure("Unbekannte Ausnahme", "unbekannt");
            }
            readLine("");
        } catch (const Interrupted&) {
            return endAfterInterrupt();
        } catch (const InputClosed&) {
            return endAfterInputClosed();
        }
    }
}

}  // namespace qvx
