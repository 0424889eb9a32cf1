#include "report/protocol_opening.h"

#include <string>

#include "platform/open_file.h"
#include "report/QVX_HtmlRenderer.h"
#include "report/QVX_Logging.h"

namespace qvx {

void announceProtocol(ProtocolNews news) {
    const char* what = news == ProtocolNews::Created ? "erstellt" : "ergänzt";
    printAndLog(green(std::string("=> Protokoll wurde ") + what + " -> '" + kProtocolFile + "'"));
    switch (openWithAssociatedApp(kProtocolFile)) {
        case OpenOutcome::NoOpener:
        case OpenOutcome::Failed:
            printAndLog(yellow(std::string(" > Das Protokoll konnte nicht automatisch geöffnet werden. Bitte öffnen Sie '") +
                               kProtocolFile + "' selbst."));
            break;
        case OpenOutcome::Opened:
        case OpenOutcome::NotWanted: break;
    }
}

}  // namespace qvx
