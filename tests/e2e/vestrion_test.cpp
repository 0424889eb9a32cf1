#include "command.h"
#include "quorvex_fixture.h"
#include "stand_in_tool.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;
using Args = std::vector<std::string>;

// The tool's getinfo answer. Its "clientid" names the uploaded CS_ID and the .p12 file, and its
// konnektor "id" reaches config base64-encoded, with "tls" as tls=true.
constexpr const char* kToolInfo =
    R"({"konnektor": {"id": "TI-Konnektor Praxis", "port": 443, "tls": true}, "clientid": "PVS-Empfang", )"
    R"("upgm": {"black": false, "emp": true, "kim": true, "nfdm": false}})";
constexpr const char* kB64 = "VEktS29ubmVrdG9yIFByYXhpcw==";  // of "TI-Konnektor Praxis"

class VestrionSwap : public QuorvexRun {
protected:
    // The one argument of every (upload) request to `path` named `part`.
    std::vector<std::string> partsOf(const std::string& path, const std::string& part) {
        std::vector<std::string> out;
        // Journal entries without a "multipart" list are skipped, and a part without "content"
        // contributes an empty string.
        for (const auto& e : sim->journal())
            if (e["path"] == path && e.contains("multipart"))
                for (const auto& p : e["multipart"])
                    if (p["name"] == part) out.push_back(p.value("content", ""));
        return out;
    }
};

TEST_F(VestrionSwap, ToolInformationIsKeptAndTheNewKonnektorHandedToTheTool) {
    const StandInTool tool(work.path());
    tool.answer("getinfo", {.info = kToolInfo});
    tool.answer("config", {.exitCode = 0});
    // Passed to both program starts; phase 1 records it as the snapshot's ais.install_path.
    const std::vector<std::pair<std::string, std::string>> env = {{"VESTRIONDIR", R"(C:\Praxis\VESTRION)"}};

    // Phase 1 against the old Konnektor.
    startSim();
    // Kept so phase 2 can require the new Konnektor at this same address, which the next steps and
    // the config call both name.
    const std::string addr = sim->addr();
    {
        auto q = start(env);
        const std::string menu = q->expect("Auswahl: ");
        EXPECT_NE(menu.find("Quorvex v0.9 (Umgebung: VESTRION)\n"), std::string::npos) << menu;
        q->sendLine("1");
        logIn(*q, addr);
        finishPhaseOne(*q);
        EXPECT_EQ(q->plain().find(StandInTool::kChatter), std::string::npos);
    }
    EXPECT_EQ(tool.calls(),
              (std::vector<Args>{{"swrp", "quorvex", "getinfo", "ip=" + addr, "dest=aisinfo.json", "errorlog=errorlog.txt"}}));
    // The file the tool was told to write is read into the snapshot and not left behind.
    EXPECT_FALSE(work.exists("aisinfo.json"));
    const Json record = Json::parse(work.read("old_konnektor_info.json"));
    EXPECT_EQ(record["ais"].dump(), Json({{"install_path", R"(C:\Praxis\VESTRION)"}, {"EGK", Json::parse(kToolInfo)}}).dump());
    // Phase 1 marks the KIM check as not yet done; phase 2's AIS step does it.
    EXPECT_EQ(record["checkResults"]["ais"].dump(), R"({"KIM-Konfiguration":"Nicht Geprüft"})");
    const std::string protocol1 = work.read("Quorvex-Protokoll.html");
    EXPECT_NE(protocol1.find("<div class='bigcard'><h2>EGK Konnektoren</h2><h3>Konnektor Info</h3><ul><li><b>Name:</b> "
                             "TI-Konnektor Praxis</li><li><b>Port:</b> 443</li><li><b>TLS:</b> True</li><li><b>ClientID:"
                             "</b> PVS-Empfang</li></ul><h3>UPGM</h3><ul><li><b>black:</b> False</li><li><b>emp:</b> True"
                             "</li><li><b>kim:</b> True</li><li><b>nfdm:</b> False</li></ul></div>"),
              std::string::npos);
    EXPECT_NE(protocol1.find("<li><b>KIM-Konfiguration:</b> Nicht Geprüft</li>"), std::string::npos);
    sim->stop();

    // Phase 2: the new Konnektor answers at the same address.
    startNewKonnektor();
    ASSERT_EQ(sim->addr(), addr);
    auto q = start(env);
    beginPhaseTwo(*q, addr);
    q->expect("[√] Der Konnektor wurde erfolgreich registriert!");
    const std::string nextSteps = q->expect("----------------------------\n");
    EXPECT_NE(nextSteps.find("----- Nächste Schritte -----\nKonnektor wird in VESTRION eingerichtet.\nGeben Sie im "
                             "kommenden Fenster das Kennwort ein:\n > IP-Adresse: " +
                             addr + "\n > Zertifikat-Kennwort: "),
              std::string::npos)
        << nextSteps;
    const std::string label = " > Zertifikat-Kennwort: ";
    const auto shownAt = nextSteps.find(label);
    ASSERT_NE(shownAt, std::string::npos);
    // Start of the passphrase, just past the 24-character label. The passphrase then runs to that
    // line's newline.
    const auto start = shownAt + label.size();
    const std::string passphrase = nextSteps.substr(start, nextSteps.find('\n', start) - start);
    EXPECT_EQ(passphrase.size(), kPassphraseLength) << passphrase;
    q->expect("[√] AIS-Konfiguration abgeschlossen!");
    q->expect("Soll dies jetzt ausgeführt werden (j/n)?");
    q->sendLine("n");
    q->expect("Auswahl: ");
    q->sendLine("9");
    EXPECT_EQ(q->waitExit(), 0);
    EXPECT_EQ(q->plain().find(StandInTool::kChatter), std::string::npos);

    // The bundle is made for the client ID, registered under it, opens with the passphrase shown
    // and is what the tool is told to read.
    EXPECT_EQ(partsOf("/administration/upload/clientsysteme/cert", "CS_ID"), std::vector<std::string>{"PVS-Empfang"});
    ASSERT_TRUE(work.exists("PVS-Empfang.p12"));
    // openssl exits 0 only if the shown passphrase opens the bundle.
    EXPECT_EQ(
        runCommand("openssl pkcs12 -in '" + (work / "PVS-Empfang.p12").string() + "' -noout -passin pass:" + passphrase).exitCode,
        0);
    const auto calls = tool.calls();
    // One getinfo call from phase 1 plus the config call from phase 2.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], (Args{"swrp", "quorvex", "config", std::string("konnektorB64=") + kB64, "ip=" + addr, "tls=true",
                              "clientp12=./PVS-Empfang.p12", "errorlog=errorlog.txt"}));
    // the passphrase went to the screen only
    EXPECT_EQ(tool.recorded().find(passphrase), std::string::npos);
    const std::string protocol2 = work.read("Quorvex-Protokoll.html");
    // The protocol keeps the label, with the passphrase dropped, so the value never reaches the
    // file.
    EXPECT_NE(protocol2.find(" &gt; Zertifikat-Kennwort:\n"), std::string::npos);
    EXPECT_EQ(protocol2.find(passphrase), std::string::npos);
}

}  // namespace
}  // namespace qvx::test
