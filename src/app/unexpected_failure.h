#pragma once
#include <exception>

namespace qvx {

// How the program goes on after an unexpected failure: back to the menu once the technician has
// pressed [Enter], or, inside the set-up of the new Konnektor, with its next step.
enum class AfterFailure { BackToMenu, NextStep };

// The F999 report for the exception being handled (call it from a catch block): the failure's
// text, its kind and the steps it unwound through. Waits for nothing.
void reportUnexpectedFailure(AfterFailure after);

}  // namespace qvx
