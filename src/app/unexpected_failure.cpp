/*
 * Writes the F999 report for the exception currently being handled: its message, its demangled
 * type and the trail of steps it unwound through. The closing line differs by whether the menu or
 * the set-up's next step follows.
 */
#include "app/unexpected_failure.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include "report/QVX_Logging.h"
#include "util/step_trail.h"

namespace qvx {
namespace {

std::string typeName(const std::type_info& type) {
    int status = 0;
    // The demangled buffer is released with std::free; on any nonzero status the raw mangled name
    // is shown instead.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? demangled.get() : type.name();
}

std::string describeTrail() {
    std::string trail;
    for (const auto& step : takeFailureTrail()) {
        if (!trail.empty()) trail += " > ";
        trail += step;
    }
    // A failure raised outside every step leaves the trail empty and is attributed to the menu.
    return trail.empty() ? "(Menü)" : trail;
}

}  // namespace

void reportUnexpectedFailure(AfterFailure after) {
    std::string what = "Unbekannte Ausnahme";
    std::string type = "unbekannt";
    // Called from a handler; outside one there is nothing to describe, and nothing to end the
    // program over.
    if (const std::exception_ptr failure = std::current_exception()) {
        // Rethrowing lets the catch clauses recover the message and dynamic type; a thrown value
        // that is no std::exception keeps the "unbekannt" defaults.
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            what = e.what();
            type = typeName(typeid(e));
        } catch (...) {}
    }
    const std::string trail = describeTrail();
    printAndLog(red("--------------------"));
    printAndLog(red("Während der Ausführung von Quorvex ist ein unbekannter Fehler aufgetreten (F999):"));
    printAndLog(red("--------------------"));
    printAndLog(red(what));
    printAndLog(red("Fehlerart: " + type + " | Ablauf: " + trail));
    // Only the words change here; the waiting for [Enter] is left to the caller.
    if (after == AfterFailure::BackToMenu) printAndLog(red("\nDrücken Sie [Enter], um zum Menü zurückzukehren."));
    else printAndLog(red("\nDie Einrichtung wird mit dem nächsten Schritt fortgesetzt."));
    printAndLog(red("--------------------"));
}

}  // namespace qvx
