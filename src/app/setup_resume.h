#pragma once
#include <map>
#include <string>

#include "app/setup_progress.h"
#include "app/setup_state.h"

namespace qvx {

// The progress record for this run of phase 2, right after its gate held. A record left by an
// interrupted run of this snapshot on this Konnektor is taken over when the technician agrees: each
// of its finished steps that the Konnektor still shows (the step's row says how to tell) goes into
// `earlier` (id -> outcome) and is not run again, and what it kept for later steps goes back into
// the state; every other step runs (again), in order. A record that is damaged or belongs to
// another snapshot or Konnektor is set aside under a time-stamped name. Otherwise the record is new.
SetupProgress takeOverOrStart(StepContext& context, std::map<std::string, StepOutcome, std::less<>>& earlier);

}  // namespace qvx
