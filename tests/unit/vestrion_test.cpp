#include <gtest/gtest.h>

#include "konnektor/client_certificates.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ais/QVX_AIS_Dispatcher.h"
#include "ais/QVX_AIS_VESTRION.h"
#include "captured_console.h"
#include "report/QVX_Logging.h"
#include "scoped_env.h"
#include "stand_in_tool.h"
#include "temp_dir.h"
#include "util/base64.h"

namespace qvx {
namespace {
namespace fs = std::filesystem;
using test::ScopedEnv;
using test::StandInTool;
constexpr auto console = [](auto&& f) { return test::capturedConsole(f); };
using test::ToolAnswer;
using Args = std::vector<std::string>;

// What the tool hands out about the practice's Konnektor.
constexpr const char* kToolInfo =
    R"({"konnektor": {"id": "KON-<Praxis>&1", "port": 443, "tls": true}, "clientid": "PVS Empfang", )"
    R"("upgm": {"black": false, "emp": true, "kim": "'ja'", "nfdm": 1}})";
constexpr const char* kB64 = "S09OLTxQcmF4aXM+JjE=";  // of KON-<Praxis>&1
constexpr const char* kAddress = "10.0.0.98";
constexpr const char* kPassphrase = "Kennwort4711xy";
const std::optional<CertificateHandover> kCertificate = CertificateHandover{kPassphrase, std::nullopt};

const Args kGetinfoArgs = {"swrp", "quorvex", "getinfo", "ip=10.0.0.98", "dest=aisinfo.json", "errorlog=errorlog.txt"};

// A working directory with the stand-in tool in it, coloured output on.
struct Workplace {
    std::string log() const { return dir.exists(kLogFile) ? dir.read(kLogFile) : ""; }
    // The snapshot phase 1 leaves, with the tool's information under "ais".
    Json writeSnapshot(const Json& ais) const {
        Json record = Json::object();
        record["umgebung"] = Json::object();
        record["ais"] = ais;
        dir.write(VESTRION::bkpDateiName, record.dump());
        return record;
    }
    ScopedEnv colours{"ANSI_COLORS_DISABLED", std::nullopt};
    test::InTempDir dir;
    StandInTool tool{dir.path()};
};

Json gathered(const Json& egk) { return Json{{"install_path", ""}, {"EGK", egk}}; }

TEST(VestrionAdapter, ChosenBesideItsToolBeforeStandalone) {
    const auto& choices = AIS_CHOICES();
    ASSERT_GE(choices.size(), 2u);
    EXPECT_STREQ(choices[choices.size() - 2].FRIENDLY_NAME, "VESTRION");
    EXPECT_STREQ(choices.back().FRIENDLY_NAME, "Einzelbetrieb");

    Workplace w;
    EXPECT_TRUE(VESTRION::checkEnvironment());
    {
        const ScopedEnv dir("VESTRIONDIR", R"(C:\VESTRION)");
        EXPECT_EQ(VESTRION().install_path, R"(C:\VESTRION)");
    }
    {
        const ScopedEnv dir("VESTRIONDIR", std::nullopt);
        EXPECT_EQ(VESTRION().install_path, "");
        EXPECT_EQ(VESTRION().check().dump(), R"({"KIM-Konfiguration":"Nicht Geprüft"})");
    }
    fs::remove(w.dir / "tessel.exe");
    EXPECT_FALSE(VESTRION::checkEnvironment());
    try {
        VESTRION adapter;
        FAIL() << "created without its tool";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), red("[X] Kein VESTRION Installation konnte gefunden werden!"));
    }
}

TEST(VestrionAdapter, GatherInformationAsTheToolAnswers) {
    const std::string noAccess = red("[X] Kein Zugriff auf die Konnektor-relevanten Information der VESTRION möglich!") + "\n";
    struct Case {
        const char* name;
        std::string address;
        ToolAnswer answer;
        Json result;
        std::string shown;
        bool called;
        std::vector<const char*> left;  // files the step leaves behind
    };
    const Case cases[] = {
        {"both files",
         kAddress,
         {.exitCode = 0, .info = kToolInfo, .errorLog = "Zeile 1\nZeile 2"},
         Json{{"install_path", R"(C:\V)"}, {"EGK", Json::parse(kToolInfo)}},
         "\n" + red("[X] Error gatherInformation: Zeile 1\nZeile 2") + "\n",
         true,
         {}},
        {"failure with an error log",
         kAddress,
         {.exitCode = 1, .info = kToolInfo, .errorLog = "kaputt"},
         Json{{"install_path", R"(C:\V)"}, {"EGK", Json::array()}},
         noAccess,
         true,
         {"errorlog.txt", "aisinfo.json"}},
        {"success without information",
         kAddress,
         {.exitCode = 0, .errorLog = "kaputt"},
         Json(false),
         "\n" +
             red("Die VESTRION Info Datei aisinfo.json existiert nicht! Die VESTRION Operation ist fehlgeschlagen! "
                 "Versuchen Sie die Operation zu wiederholen.") +
             "\n",
         true,
         {"errorlog.txt"}},
        {"blank in the address",
         "10.0.0.98 dest=x",
         {.info = kToolInfo},
         Json{{"install_path", R"(C:\V)"}, {"EGK", Json::array()}},
         noAccess,
         false,
         {}},
        {"quote in the address",
         "10.0.0.98\"",
         {.info = kToolInfo},
         Json{{"install_path", R"(C:\V)"}, {"EGK", Json::array()}},
         noAccess,
         false,
         {}},
    };
    const ScopedEnv installed("VESTRIONDIR", R"(C:\V)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workplace w;
        w.tool.answer("getinfo", c.answer);
        VESTRION adapter;
        AisInfo result;
        const std::string shown = console([&] { result = adapter.gatherInformation(c.address, Json::object()); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(result.dump(), c.result.dump());  // the order of the members too
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(w.log(), c.shown.substr(c.shown.front() == '\n' ? 1 : 0));  // the empty line is the console's
        EXPECT_EQ(w.tool.calls(), c.called ? std::vector<Args>{kGetinfoArgs} : std::vector<Args>{});
        for (const char* file : {"aisinfo.json", "errorlog.txt"}) {
            const bool expected = std::find(c.left.begin(), c.left.end(), std::string_view(file)) != c.left.end();
            EXPECT_EQ(w.dir.exists(file), expected) << file;
        }
    }

    // information that is no JSON: the product's part stays empty, the capture goes on
    for (const char* broken : {"{\"konnektor\": ", "{\"clientid\": \"\xff\"}"}) {
        Workplace w;
        w.tool.answer("getinfo", {.info = broken});
        VESTRION adapter;
        AisInfo result;
        EXPECT_EQ(console([&] { result = adapter.gatherInformation(kAddress, Json::object()); }), "\n" + noAccess);
        EXPECT_EQ(result, (Json{{"install_path", R"(C:\V)"}, {"EGK", Json::array()}}));
    }
}

TEST(VestrionAdapter, ClientIdComesFromTheSnapshotAndIsKept) {
    Workplace w;
    VESTRION adapter;
    std::optional<std::string> name;
    EXPECT_EQ(console([&] { name = adapter.getClientCertificateName(); }),
              red("[X] Die Datei 'old_konnektor_info.json' existiert nicht!") + "\n" +
                  red("[X] Sie muss im gleichen Verzeichnis wie dieses Skript liegen.") + "\n");
    EXPECT_EQ(name, std::nullopt);

    const std::string nothingThere = red("[X] Kein VESTRION Information in Konnektor Datei gefunden!") + "\n";
    for (const Json& ais : {Json(false), Json::object(), Json()}) {
        w.writeSnapshot(ais);
        EXPECT_EQ(console([&] { name = adapter.getClientCertificateName(); }), nothingThere) << ais;
        EXPECT_EQ(name, std::nullopt);
    }

    // the failures above left nothing behind; once found, the ID no longer needs the file
    w.writeSnapshot(gathered(Json::parse(kToolInfo)));
    EXPECT_EQ(console([&] { name = adapter.getClientCertificateName(); }), "");
    EXPECT_EQ(name, "PVS Empfang");
    fs::remove(w.dir / VESTRION::bkpDateiName);
    EXPECT_EQ(console([&] { name = adapter.getClientCertificateName(); }), "");
    EXPECT_EQ(name, "PVS Empfang");

    // information without a usable client ID, as after a failed tool run in phase 1: the adapter's line
    Json idless = Json::parse(kToolInfo);
    idless["clientid"] = 17;
    for (const Json& part : {gathered(Json::array()), gathered(idless)}) {
        w.writeSnapshot(part);
        std::optional<std::string> none = "unset";
        EXPECT_EQ(console([&] { none = VESTRION().getClientCertificateName(); }),
                  red("[X] Kein VESTRION Information in Konnektor Datei gefunden!") + "\n");
        EXPECT_EQ(none, std::nullopt);
    }
}

TEST(VestrionAdapter, ConfigurationHandsTheToolTheNewKonnektor) {
    const std::string nextSteps = "\n----- " + yellow("Nächste Schritte") +
                                  " -----\nKonnektor wird in VESTRION eingerichtet.\nGeben Sie im kommenden Fenster das "
                                  "Kennwort ein:\n > IP-Adresse: 10.0.0.98\n > Zertifikat-Kennwort: ";
    const std::string keepIt =
        yellow("Bewahren Sie dieses Kennwort an einem sicheren Ort auf!") + "\n----------------------------\n\n";
    const Args configArgs = {"swrp",
                             "quorvex",
                             "config",
                             std::string("konnektorB64=") + kB64,
                             "ip=10.0.0.98",
                             "tls=true",
                             "clientp12=./PVS Empfang.p12",
                             "errorlog=errorlog.txt"};
    const std::string notUpdated = red("[X] Konnektor Daten können in VESTRION nicht aktualisiert werden!") + "\n";
    struct Case {
        const char* name;
        ToolAnswer answer;
        std::string after;  // shown after the next steps
        bool errorLogLeft;
    };
    const Case cases[] = {
        {"success with an error log",
         {.exitCode = 0, .errorLog = "Warnung: alt"},
         red("[X] Error configureAIS: Warnung: alt") + "\n",
         false},
        {"success", {.exitCode = 0}, "", false},
        {"failure", {.exitCode = 2, .errorLog = "kaputt"}, notUpdated, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workplace w;
        KonnektorInfo info = w.writeSnapshot(gathered(Json::parse(kToolInfo)));
        w.tool.answer("config", c.answer);
        VESTRION adapter;
        console([&] { adapter.getClientCertificateName(); });
        const std::string shown = console([&] {
            (void)adapter.configureAIS(kAddress, info, AisHandover{kServerCertificateFile, kCertificate});
        });
        EXPECT_EQ(shown, nextSteps + kPassphrase + "\n" + keepIt + c.after);
        EXPECT_EQ(w.tool.calls(), std::vector<Args>{configArgs});
        EXPECT_EQ(w.dir.exists("errorlog.txt"), c.errorLogLeft);
        // the passphrase reaches the technician's eyes only
        EXPECT_EQ(w.log(), nextSteps.substr(0, nextSteps.size() - 1) + "\n" + keepIt + c.after);
        EXPECT_EQ(w.tool.recorded().find(kPassphrase), std::string::npos);
    }
}

// A certificate the Konnektor did not take: the next steps end by naming the file to upload by hand.
TEST(VestrionAdapter, NextStepsNameACertificateTheKonnektorRefused) {
    Workplace w;
    KonnektorInfo info = w.writeSnapshot(gathered(Json::parse(kToolInfo)));
    w.tool.answer("config", {.exitCode = 0});
    VESTRION adapter;
    console([&] { adapter.getClientCertificateName(); });
    const std::string shown = console([&] {
        (void)adapter.configureAIS(kAddress, info,
                                   AisHandover{kServerCertificateFile, CertificateHandover{kPassphrase, "client.crt"}});
    });
    EXPECT_NE(shown.find(yellow("Bewahren Sie dieses Kennwort an einem sicheren Ort auf!") + "\n" +
                         red("[X] Das Zertifikat wurde vom Konnektor nicht angenommen; bitte laden Sie 'client.crt' von Hand "
                             "hoch.") +
                         "\n----------------------------\n"),
              std::string::npos)
        << shown;
}

TEST(VestrionAdapter, ConfigurationStopsEarlyWithoutWhatItNeeds) {
    Json konnektorless = Json::parse(kToolInfo);
    konnektorless["konnektor"] = false;
    Json unsafeId = Json::parse(kToolInfo);
    unsafeId["clientid"] = "PVS \"Nord\"";
    struct Case {
        const char* name;
        Json ais;
        std::optional<std::string> passphrase;
        std::string address;
        std::string shownEnd;  // the end of what is shown; empty: nothing at all
    };
    const Case cases[] = {
        {"no information", Json(false), kPassphrase, kAddress, ""},
        {"empty information", Json::object(), kPassphrase, kAddress, ""},
        {"tool failed in phase 1", gathered(Json::array()), kPassphrase, kAddress, ""},
        {"no Konnektor", gathered(konnektorless), kPassphrase, kAddress, ""},
        {"no passphrase", gathered(Json::parse(kToolInfo)), std::nullopt, kAddress,
         red("[X] Zertifikat Kennwort Datei nicht gefunden! Daten können in VESTRION nicht aktualisiert werden!") + "\n"},
        {"blank in the address", gathered(Json::parse(kToolInfo)), kPassphrase, "10.0.0.98 tls=false",
         "----------------------------\n\n" + red("[X] Konnektor Daten können in VESTRION nicht aktualisiert werden!") + "\n"},
        {"quote in the client ID", gathered(unsafeId), kPassphrase, kAddress,
         red("[X] Die Client-ID 'PVS \"Nord\"' ist als Dateiname nicht zulässig! Daten können in VESTRION nicht "
             "aktualisiert werden!") +
             "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workplace w;
        KonnektorInfo info = w.writeSnapshot(c.ais);
        VESTRION adapter;
        // Records whose tool information names no client ID end before the ID is needed.
        console([&] {
            try {
                adapter.getClientCertificateName();
            } catch (const Json::exception&) {}
        });
        const auto certificate = c.passphrase ? std::optional(CertificateHandover{*c.passphrase, std::nullopt}) : std::nullopt;
        const std::string shown = console([&] {
            (void)adapter.configureAIS(c.address, info, AisHandover{kServerCertificateFile, certificate});
        });
        if (c.shownEnd.empty()) EXPECT_EQ(shown, "");
        else EXPECT_TRUE(shown.ends_with(c.shownEnd)) << shown;
        EXPECT_TRUE(w.tool.calls().empty());
    }

    // a Konnektor ID outside ASCII, or none, cannot be encoded for the tool
    for (const Json& id : {Json("Konnektor Bäcker"), Json(nullptr)}) {
        Workplace w;
        Json info = Json::parse(kToolInfo);
        info["konnektor"]["id"] = id;
        KonnektorInfo record = w.writeSnapshot(gathered(info));
        VESTRION adapter;
        console([&] { adapter.getClientCertificateName(); });
        EXPECT_EQ(console([&] {
                      (void)adapter.configureAIS(kAddress, record, AisHandover{kServerCertificateFile, kCertificate});
                  }),
                  red("[X] Konnektor Daten können in VESTRION nicht aktualisiert werden!") + "\n");
        EXPECT_TRUE(w.tool.calls().empty());
    }
}

TEST(VestrionAdapter, KonnektorIdIsSentAsStandardBase64) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"KON-<Praxis>&1", kB64},
        {"\xfb\xff", "+/8="},
    };
    for (const auto& [bytes, text] : vectors) EXPECT_EQ(toBase64(bytes), text) << bytes;
}

TEST(VestrionAdapter, ProtocolCardShowsTheInformationOrTheError) {
    Workplace w;
    VESTRION adapter;
    EXPECT_EQ(adapter.renderHTML(gathered(Json::parse(kToolInfo))),
              "<div class='bigcard'><h2>EGK Konnektoren</h2><h3>Konnektor Info</h3><ul><li><b>Name:</b> "
              "KON-&lt;Praxis&gt;&amp;1</li><li><b>Port:</b> 443</li><li><b>TLS:</b> True</li><li><b>ClientID:</b> "
              "PVS Empfang</li></ul><h3>UPGM</h3><ul><li><b>black:</b> False</li><li><b>emp:</b> True</li><li><b>kim:"
              "</b> &#x27;ja&#x27;</li><li><b>nfdm:</b> 1</li></ul></div>");
    for (const Json& aisInfo : {Json(false), Json::object(), Json(), gathered(Json::array()), gathered(Json(false))})
        EXPECT_EQ(adapter.renderHTML(aisInfo),
                  "<div class='bigcard'><h2>EGK Konnektoren</h2><h3><b style='color:red;'>Error</b>: Konnektor Info "
                  "konnte nicht ermittelt werden</h3></div>")
            << aisInfo;
}

}  // namespace
}  // namespace qvx
