#pragma once
#include <map>
#include <string>

#include "app/setup_progress.h"
#include "app/setup_state.h"

namespace qvx {

// The progress record for this run of phase 2, right after its preconditions held. A record left by
// an interrupted run of this snapshot on this Konnektor is taken over when the Konnektor still shows
// what it did and the technician agrees; its finished steps before the one to continue with go
// into `earlier` (id -> outcome) and are not run again, and what later steps need of them (the
// chosen SMC-B) goes into the state. A record that is damaged or belongs to another snapshot or
// Konnektor is set aside under a time-stamped name. Otherwise the record is new.
SetupProgress takeOverOrStart(StepContext& context, std::map<std::string, StepOutcome, std::less<>>& earlier);

}  // namespace qvx
