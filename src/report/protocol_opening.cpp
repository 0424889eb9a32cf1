#include "report/protocol_opening.h"

#include <string>

#include "platform/open_file.h"
#include "report/QVX_HtmlRenderer.h"
#include "report/QVX_Logging.h"

namespace qvx {

// Announces in green, on the console and in the log, whether the protocol was created or extended,
// then tries to open it with the associated application.
void announceProtocol(ProtocolNews news) {
    printAndLog(green(news == ProtocolNews::Created ? "=> Protokoll wurde erstellt -> 'Quorvex-Protokoll.html'"
                                                    : "=> Protokoll wurde ergänzt -> 'Quorvex-Protokoll.html'"));
    switch (openWithAssociatedApp(kProtocolFile)) {
        case OpenOutcome::NoOpener:
        case OpenOutcome::Failed:
            printAndLog(
                yellow(" > Das Protokoll konnte nicht automatisch geöffnet werden. Bitte öffnen Sie "
                       "'Quorvex-Protokoll.html' selbst."));
            break;
        case OpenOutcome::Opened:
        // A declined opening stays as silent as a successful one.
        case OpenOutcome::NotWanted: break;
    }
}

}  // namespace qvx
