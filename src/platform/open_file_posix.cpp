#include "platform/open_file.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace qvx {

OpenOutcome openWithAssociatedApp(const std::string& fileName) {
    const auto configured = settings::environment("QUORVEX_OPEN");
    if (configured && openingDeclined(*configured)) return OpenOutcome::NotWanted;
    const std::string opener = configured ? *configured : "xdg-open";
    if (!findProgram(opener)) return OpenOutcome::NoOpener;
    // Whatever the opener prints ("xdg-open: no method available ...") is not for the technician;
    // a failure gets a line of our own.
    return runProgramDiscardingOutput({opener, fileName}) == 0 ? OpenOutcome::Opened : OpenOutcome::Failed;
}

}  // namespace qvx
