// The protocol in a real browser: it loads without script errors, its buttons and link work, and it
// prints. A screenshot and the PDF stay in the build tree for a look by eye.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "ais/QVX_AIS_Dispatcher.h"
#include "command.h"
#include "report/QVX_HtmlRenderer.h"
#include "report/QVX_Logging.h"
#include "report/protocol_verdict.h"
#include "snapshot_record.h"
#include "temp_dir.h"
#include "util/byte_string.h"
#include "util/json_text.h"
#include "util/strings.h"

namespace qvx {
namespace {
namespace fs = std::filesystem;

// A record as phase 1 saves it, made from the simulator's realistic old Konnektor.
KonnektorInfo realisticRecord() { return parseJson(test::recordFromScenario("old-konnektor.json").dump()); }

std::string run(const std::string& command) { return test::runCommand(command).output; }

// Where the probes' outcome begins in the dumped page: the body's attribute, as --dump-dom shows it.
constexpr std::string_view kProbeAttribute = "data-probe=\"";

// Clicks "Schließen" and "hier" once the page has loaded, collects script errors, and leaves the
// outcome in an attribute of the body for --dump-dom to show.
constexpr const char* kProbe = R"(<script>
window.__errors = [];
window.addEventListener('error', e => window.__errors.push(String(e.message)));
window.addEventListener('load', () => {
  document.querySelector('.modal button').click();
  document.querySelector('a[href="#infomodell"]').click();
  setTimeout(() => {
    const modal = document.querySelector('.modal');
    document.body.setAttribute('data-probe', JSON.stringify({
      closed: modal.classList.contains('closed'),
      modalDisplay: getComputedStyle(modal).display,
      jsonDisplay: getComputedStyle(document.querySelector('.json')).display,
      errors: window.__errors}));
  }, 1500);
});
</script>)";

class ProtocolInBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
        artefacts = fs::path(QVX_BUILD_DIR) / "test-artefacts";
        fs::create_directories(artefacts);
    }

    std::string chromium(const std::string& arguments) {
        return run(
            "/usr/bin/chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking "
            "--disable-component-update --disable-sync --user-data-dir='" +
            (dir / "profile").string() + "' " + arguments + " 2>/dev/null");
    }

    std::string render(const KonnektorInfo& info) {
        ::testing::internal::CaptureStdout();
        printAndLog(green("[√] Login erfolgreich!"));
        printAndLog("b'<html><body>Fehlerseite & mehr</body></html>'");
        ::testing::internal::GetCapturedStdout();
        AIS_Dispatcher ais;
        renderHTML(info, ais);
        return dir.read(kProtocolFile);
    }

    test::InTempDir dir;
    fs::path artefacts;
};

TEST_F(ProtocolInBrowser, DialogClosesJsonViewOpensAndThePagePrints) {
    const std::string page = render(realisticRecord());
    dir.write("probe.html", replaceAll(page, "<head>\n", std::string("<head>\n") + kProbe + "\n"));

    const std::string dom = chromium("--virtual-time-budget=5000 --dump-dom 'file://" + (dir / "probe.html").string() + "'");
    const auto at = dom.find(kProbeAttribute);
    ASSERT_NE(at, std::string::npos) << dom.substr(0, 2000);
    const auto start = at + kProbeAttribute.size();
    const auto end = dom.find('"', start);
    const Json probe = parseJson(replaceAll(dom.substr(start, end - start), "&quot;", "\""));
    EXPECT_EQ(probe["closed"], true);
    EXPECT_EQ(probe["modalDisplay"], "none");
    EXPECT_EQ(probe["jsonDisplay"], "block");
    EXPECT_EQ(probe["errors"], Json::array());
    // the refused request's page shows as text in the log, not as markup
    EXPECT_NE(dom.find("b'&lt;html&gt;&lt;body&gt;Fehlerseite &amp; mehr&lt;/body&gt;&lt;/html&gt;'"), std::string::npos);

    const fs::path png = artefacts / "protocol.png";
    const fs::path pdf = artefacts / "protocol.pdf";
    fs::remove(png);
    fs::remove(pdf);
    const std::string url = "'file://" + (dir / kProtocolFile).string() + "'";
    chromium("--window-size=1280,2000 --screenshot='" + png.string() + "' " + url);
    chromium("--print-to-pdf='" + pdf.string() + "' --no-pdf-header-footer " + url);
    ASSERT_TRUE(fs::exists(png));
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_TRUE(test::readFile(png).starts_with("\x89PNG"));
    const std::string document = test::readFile(pdf);
    EXPECT_TRUE(document.starts_with("%PDF-"));
    EXPECT_GT(document.size(), 10000u);  // bytes: pages with content, not an empty document
}

TEST_F(ProtocolInBrowser, PageWithoutOptionalPartsLoadsCleanly) {
    KonnektorInfo info = realisticRecord();
    info["authentication-certificates"] = Json::object();
    info["users"] = Json::array();
    const std::string page = render(info);
    EXPECT_EQ(page.find("Zertifikate für Authentisierung Konnektor"), std::string::npos);
    dir.write("probe.html", replaceAll(page, "<head>\n", std::string("<head>\n") + kProbe + "\n"));
    const std::string dom = chromium("--virtual-time-budget=5000 --dump-dom 'file://" + (dir / "probe.html").string() + "'");
    EXPECT_NE(dom.find("&quot;errors&quot;:[]"), std::string::npos) << dom.substr(0, 2000);
}

// A record with sections that could not be read (false, {}) still makes a whole page.
TEST_F(ProtocolInBrowser, PageFromAnIncompleteSnapshotLoadsCleanlyAndShowsTheGaps) {
    KonnektorInfo info = realisticRecord();
    info["lanwanservice"] = false;
    info["cards"] = Json::object();
    info["fmvsdm"] = false;
    info["users"] = Json::object();
    info["authentication-certificates"] = Json::object();
    info["management"].erase("MGM_LU_SAK");
    const std::string page = render(info);
    EXPECT_TRUE(page.ends_with("</html>\n"));
    EXPECT_NE(page.find("<!--POSTCHECK_GOES_HERE-->"), std::string::npos);
    EXPECT_NE(page.find("<!--POSTLOG_GOES_HERE-->"), std::string::npos);
    dir.write("probe.html", replaceAll(page, "<head>\n", std::string("<head>\n") + kProbe + "\n"));
    const std::string dom = chromium("--virtual-time-budget=5000 --dump-dom 'file://" + (dir / "probe.html").string() + "'");
    EXPECT_NE(dom.find("&quot;errors&quot;:[]"), std::string::npos) << dom.substr(0, 2000);
    EXPECT_NE(dom.find("Für Konnektor \"<b>(nicht gelesen)</b>\""), std::string::npos) << dom.substr(0, 2000);
    EXPECT_NE(dom.find("<b>Leistungsumfang Signaturanwendungskomponente:</b> (nicht gelesen)"), std::string::npos);
    EXPECT_NE(dom.find("<h2>Benutzerverwaltung</h2>\n<p>(nicht gelesen)</p>"), std::string::npos);
    EXPECT_EQ(dom.find("Zertifikate für Authentisierung Konnektor"), std::string::npos);
    EXPECT_NE(dom.find("<h2>Logfile (Schritt 1)</h2>"), std::string::npos);
}

// Runs before anything of the page: catches alert() and, once loaded, notes the title, whether any
// injected element or script left its mark, and whether each of EXPECTED is part of the page's text.
constexpr const char* kInjectionProbe = R"(<script>
window.__alerts = [];
window.alert = m => window.__alerts.push(String(m));
window.addEventListener('load', () => {
  const text = document.body.textContent;
  document.body.setAttribute('data-probe', JSON.stringify({
    title: document.title,
    alerts: window.__alerts,
    marked: document.documentElement.hasAttribute('data-injected') || document.body.hasAttribute('data-injected'),
    injectedElements: document.querySelectorAll('img, iframe, h1#evil').length,
    shown: EXPECTED.map(v => text.includes(v))}));
});
</script>)";

// Values from the Konnektor and raw answers in the log are text in the protocol, never markup.
TEST_F(ProtocolInBrowser, MarkupInValuesShowsAsTextAndRunsNoScript) {
    const std::string cardHolder = "<script>alert(1)</script>";
    const std::string terminal = "KT Empfang & Labor <img src=x onerror=\"document.title='terminal'\">";
    const std::string konnektor = "konnektor&praxis<script>document.documentElement.setAttribute('data-injected','')</script>";
    const std::string errorPage =
        "<html><head><title>Fehler</title></head><body onload=\"document.title='log'\"><h1 id=\"evil\">500 Internal "
        "Server Error &amp; mehr</h1><script>document.body.setAttribute('data-injected','')</script></body></html>";

    KonnektorInfo info = realisticRecord();
    info["lanwanservice"]["MGM_KONN_HOSTNAME"] = konnektor;
    info["cardterminals"]["rows"][0]["HOSTNAME"] = terminal;
    for (auto& c : info["cards"]["rows"])
        if (c["CT_HOSTNAME"] == "KT-Empfang") c["CT_HOSTNAME"] = terminal;
    info["cards"]["rows"][0]["CARDHOLDERNAME"] = cardHolder;
    ::testing::internal::CaptureStdout();
    printAndLog(toByteStringLiteral(errorPage));  // as a refused request's answer is logged
    ::testing::internal::GetCapturedStdout();
    const std::string page = render(info);

    const std::vector<std::string> expected = {cardHolder, terminal, konnektor, toByteStringLiteral(errorPage)};
    Json list = Json::array();
    for (const auto& v : expected) list.push_back(v);
    // as \u003c, a "<" can neither end the probe's own script element nor be mistaken for markup below
    const std::string probe = replaceAll(kInjectionProbe, "EXPECTED", replaceAll(toCompactJson(list), "<", "\\u003c"));
    dir.write("probe.html", replaceAll(page, "<head>\n", "<head>\n" + probe + "\n"));

    const std::string dom = chromium("--virtual-time-budget=5000 --dump-dom 'file://" + (dir / "probe.html").string() + "'");
    const auto at = dom.find(kProbeAttribute);
    ASSERT_NE(at, std::string::npos) << dom.substr(0, 2000);
    const auto start = at + kProbeAttribute.size();
    const auto end = dom.find('"', start);
    const Json result = parseJson(replaceAll(replaceAll(dom.substr(start, end - start), "&quot;", "\""), "&amp;", "&"));
    EXPECT_EQ(result["title"], "Quorvex");
    EXPECT_EQ(result["alerts"], Json::array());
    EXPECT_EQ(result["marked"], false);
    EXPECT_EQ(result["injectedElements"], 0);
    EXPECT_EQ(result["shown"], Json::array({true, true, true, true})) << dom.substr(0, 4000);
    // the card holder is a text node in the DOM, not a script element
    EXPECT_NE(dom.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_EQ(dom.find("<script>alert(1)"), std::string::npos);
}

// Reports what of the verification's card a reader sees once the page has loaded, then follows the
// navigation's link to it and notes where its heading ends up below the fixed header.
constexpr const char* kCardProbe = R"(<script>
window.addEventListener('load', () => {
  const card = document.getElementById('abgleich');
  const style = element => element ? getComputedStyle(element) : {};
  const verdict = card.querySelector('p.abweichung');
  const cell = card.querySelector('tr.abweichung td');
  let right = 0;
  card.querySelectorAll('*').forEach(e => { right = Math.max(right, e.getBoundingClientRect().right); });
  const report = {
    height: card.getBoundingClientRect().height,
    visibleRows: [...card.querySelectorAll('table tr')].filter(r => r.checkVisibility()).length,
    images: document.querySelectorAll('img').length,
    text: card.innerText,
    verdict: [style(verdict).color, style(verdict).backgroundColor],
    row: [style(cell).color, style(cell).backgroundColor],
    overflow: right - card.getBoundingClientRect().right};
  const link = document.querySelector('.navigation a[href="#abgleich"]');
  if (link) link.click();
  setTimeout(() => {
    report.linked = link !== null;
    report.headingTop = card.querySelector('h2').getBoundingClientRect().top;
    report.headerBottom = document.querySelector('.fixedHeader').getBoundingClientRect().bottom;
    document.body.setAttribute('data-probe', JSON.stringify(report));
  }, 500);
});
</script>)";

// Dark red on light red: how the card's deviations read on screen and in print.
constexpr const char* kDeviationText = "rgb(139, 0, 0)";
constexpr const char* kDeviationBackground = "rgb(253, 228, 228)";

// A page of a rasterised PDF (binary PPM).
struct Raster {
    std::size_t width = 0;
    std::size_t height = 0;
    std::string pixels;
    bool has(unsigned char r, unsigned char g, unsigned char b) const {
        for (std::size_t i = 0; i + 2 < pixels.size(); i += 3)
            if (static_cast<unsigned char>(pixels[i]) == r && static_cast<unsigned char>(pixels[i + 1]) == g &&
                static_cast<unsigned char>(pixels[i + 2]) == b)
                return true;
        return false;
    }
};

Raster readPpm(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    Raster raster;
    int depth = 0;
    in >> magic >> raster.width >> raster.height >> depth;
    in.get();
    raster.pixels.assign(std::istreambuf_iterator<char>(in), {});
    return raster;
}

// The extended protocol shows the verification's card after the post-check, values as text, the
// expected changes folded away on screen and printed in full; its verdict and deviations stand out
// on screen and in print; long values stay inside the card; the navigation leads to it.
TEST_F(ProtocolInBrowser, VerificationCardIsVisibleAndPrints) {
    if (!fs::exists("/usr/bin/pdftoppm")) GTEST_SKIP() << "poppler-utils are not installed (scripts/setup installs them)";
    render(realisticRecord());
    const std::string unbroken(80, 'w');
    const ComparisonResult comparison{
        .deviations = {{"dnsservice.DNS_LAN_SERVERS[0]", "192.168.178.1", "(fehlt)"},
                       {"infomodell.MANDANTEN[0].NAME", "Praxis <img src=x onerror=alert(1)>", "Praxis"},
                       {"vpnservice." + unbroken, unbroken, unbroken}},
        .expectedChanges = {{"clientsysteme.ANCL_TLS_MANDATORY", "DISABLE", "ENABLE"}}};
    ASSERT_TRUE(addPostcheckToHTML(parseJson(R"({"Routing für Bestandsnetze": true, "ais": {}})"), &comparison));
    const std::string page = dir.read(kProtocolFile);
    dir.write("probe.html", replaceAll(page, "<head>\n", std::string("<head>\n") + kCardProbe + "\n"));

    const std::string dom =
        chromium("--window-size=1024,700 --virtual-time-budget=5000 --dump-dom 'file://" + (dir / "probe.html").string() + "'");
    const auto at = dom.find(kProbeAttribute);
    ASSERT_NE(at, std::string::npos) << dom.substr(0, 2000);
    const auto start = at + kProbeAttribute.size();
    const auto end = dom.find('"', start);
    std::string attribute = dom.substr(start, end - start);
    for (const auto& [entity, character] : {std::pair{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        attribute = replaceAll(attribute, entity, character);
    const Json probe = parseJson(attribute);
    EXPECT_GT(probe["height"].get<double>(), 100.0);
    EXPECT_EQ(probe["visibleRows"], 4);  // the heading and three deviations; the expected change is folded
    EXPECT_EQ(probe["images"], 0);
    const std::string text = probe["text"];
    EXPECT_NE(text.find("Abgleich alter/neuer Konnektor"), std::string::npos) << text;
    EXPECT_NE(text.find("3 Einstellung(en) weichen von der Sicherung ab (F205)!"), std::string::npos) << text;
    EXPECT_NE(text.find("Praxis <img src=x onerror=alert(1)>"), std::string::npos) << text;
    EXPECT_NE(text.find("Beabsichtigte Änderungen durch die Einrichtung (1)"), std::string::npos) << text;
    EXPECT_EQ(text.find("ANCL_TLS_MANDATORY"), std::string::npos) << text;  // folded
    EXPECT_EQ(probe["verdict"], Json::array({kDeviationText, kDeviationBackground}));
    EXPECT_EQ(probe["row"], Json::array({kDeviationText, kDeviationBackground}));
    EXPECT_LE(probe["overflow"].get<double>(), 0.5);
    EXPECT_EQ(probe["linked"], true);
    EXPECT_GE(probe["headingTop"].get<double>(), probe["headerBottom"].get<double>());

    const fs::path pdf = artefacts / "protocol-verification.pdf";
    fs::remove(pdf);
    chromium("--print-to-pdf='" + pdf.string() + "' --no-pdf-header-footer 'file://" + (dir / kProtocolFile).string() + "'");
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_TRUE(test::readFile(pdf).starts_with("%PDF-"));
    // In print: the expected change in full, every word on the page, the deviations in their colours.
    const std::string printed = run("pdftotext -layout '" + pdf.string() + "' -");
    EXPECT_NE(printed.find("clientsysteme.ANCL_TLS_MANDATORY"), std::string::npos) << printed;
    const std::string boxes = run("pdftotext -bbox '" + pdf.string() + "' -");
    const auto pageWidth = std::stod(boxes.substr(boxes.find("<page width=\"") + 13));
    for (auto word = boxes.find("xMax=\""); word != std::string::npos; word = boxes.find("xMax=\"", word + 1))
        ASSERT_LE(std::stod(boxes.substr(word + 6)), pageWidth) << boxes.substr(word - 200, 400);
    const fs::path raster = dir / "page";
    run("pdftoppm -r 60 '" + pdf.string() + "' '" + raster.string() + "'");
    bool background = false;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().extension() == ".ppm" && readPpm(entry.path()).has(0xfd, 0xe4, 0xe4)) background = true;
    EXPECT_TRUE(background) << "no deviation row printed on its light red";
    EXPECT_NE(printed.find("3 Einstellung(en) weichen von der Sicherung ab (F205)!"), std::string::npos);
}

// Applies the page's print rules as if it were printed, then reports whether the notice dialog is
// there, the text of the two cards phase 2 adds, and every row of their tables whose text is not
// dark on a light ground, with its colours.
constexpr const char* kPrintProbe = R"(<script>
window.addEventListener('load', () => {
  for (const sheet of document.styleSheets) {
    const printed = [...sheet.cssRules].filter(r => r.media && r.media.mediaText.includes('print'));
    for (const rule of printed) for (const inner of rule.cssRules) sheet.insertRule(inner.cssText, sheet.cssRules.length);
  }
  const rgb = text => (text.match(/[\d.]+/g) || []).map(Number);
  const luminance = ([r, g, b]) => {
    const channel = v => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const illegible = [];
  let rows = 0;
  for (const id of ['abgleich', 'ergebnis']) {
    for (const row of document.querySelectorAll('#' + id + ' table tr')) {
      if (!row.checkVisibility()) continue;
      ++rows;
      for (const cell of row.children) {
        const style = getComputedStyle(cell);
        const text = rgb(style.color), ground = rgb(style.backgroundColor);
        const opaque = ground.length === 3 || ground[3] === 1;
        const contrast = (luminance(ground) + 0.05) / (luminance(text) + 0.05);
        if (!opaque || luminance(ground) < 0.6 || contrast < 7)
          illegible.push(id + ': ' + cell.textContent + ' ' + style.color + ' on ' + style.backgroundColor);
      }
    }
  }
  const card = id => document.getElementById(id);
  document.body.setAttribute('data-probe', JSON.stringify({
    notice: document.querySelector('.modal') !== null,
    verdict: card('abgleich') ? card('abgleich').innerText : '',
    summary: card('ergebnis') ? card('ergebnis').innerText : '',
    cardGround: getComputedStyle(card('abgleich')).backgroundColor,
    heading: getComputedStyle(card('abgleich').querySelector('h2')).color,
    rows, illegible}));
});
</script>)";

// The protocol after phase 2, and again after the verification was repeated on its own: no notice
// asking to print it before phase 2, the newer verdict with its time, and every row of the
// verification's and the summary's tables dark on light in print, whatever its outcome.
TEST_F(ProtocolInBrowser, AfterPhaseTwoAndARepeatedVerificationEveryRowPrintsLegibly) {
    render(realisticRecord());
    const ComparisonResult first{.deviations = {{"clientsysteme.ANCL_TLS_MANDATORY", "ENABLE", "DISABLE", Reference::SetUp},
                                                {"dnsservice.DNS_LAN_SERVERS[0]", "192.168.178.1", "(fehlt)"}},
                                 .expectedChanges = {{"signservice.SAK_COMFORT_SIGNATURE_TIMER", "360", "24"}},
                                 .madeAt = "17.12.2026 (10:00:00)"};
    const std::vector<SummaryRow> rows = {
        {"2b) Endpunkte konfigurieren", "erledigt (früherer Lauf)", SummaryTone::Done, ""},
        {"2c) Zertifikatsdienst einrichten", "mit Fehlern", SummaryTone::WithErrors, "TSL, CRL und BNetzA-VL von Hand besorgen"},
        {"2h) Neuen Konnektor registrieren", "nicht erledigt", SummaryTone::NotDone, "Vertragsnummer, SMC-B und PIN prüfen"},
        {"2i) AIS-Konfiguration (inkl. Clientsystem Zertifikat)", "übersprungen", SummaryTone::Skipped,
         "Praxissoftware bzw. Clientsysteme von Hand auf den neuen Konnektor einrichten"},
        {"2l) Abgleich mit der Sicherung", "mit Fehlern", SummaryTone::WithErrors, "Die genannten Einstellungen prüfen"}};
    ASSERT_TRUE(addPostcheckToHTML(parseJson(R"({"Routing für Bestandsnetze": true, "ais": {}})"), &first, &rows));

    const auto probePrinted = [&](const std::string& name) {
        const std::string page = dir.read(kProtocolFile);
        dir.write("probe.html", replaceAll(page, "<head>\n", std::string("<head>\n") + kPrintProbe + "\n"));
        const std::string dom = chromium("--virtual-time-budget=5000 --dump-dom 'file://" + (dir / "probe.html").string() + "'");
        const auto at = dom.find(kProbeAttribute);
        EXPECT_NE(at, std::string::npos) << dom.substr(0, 2000);
        if (at == std::string::npos) return Json::object();
        const auto start = at + kProbeAttribute.size();
        std::string attribute = dom.substr(start, dom.find('"', start) - start);
        for (const auto& [entity, character] : {std::pair{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
            attribute = replaceAll(attribute, entity, character);
        const fs::path pdf = artefacts / (name + ".pdf");
        fs::remove(pdf);
        chromium("--print-to-pdf='" + pdf.string() + "' --no-pdf-header-footer 'file://" + (dir / kProtocolFile).string() + "'");
        EXPECT_TRUE(fs::exists(pdf));
        return parseJson(attribute);
    };

    const Json afterPhaseTwo = probePrinted("protocol-after-phase-2");
    EXPECT_EQ(afterPhaseTwo["notice"], false);
    EXPECT_EQ(afterPhaseTwo["illegible"], Json::array()) << afterPhaseTwo.dump(2);
    // deviations and their heading, the expected change printed in full and its heading, the summary
    EXPECT_EQ(afterPhaseTwo["rows"], 3 + 2 + 6) << afterPhaseTwo.dump(2);
    const std::string verdict = afterPhaseTwo["verdict"];
    EXPECT_NE(verdict.find("Zeitpunkt des Abgleichs: 17.12.2026 (10:00:00)"), std::string::npos) << verdict;
    EXPECT_NE(verdict.find("Einrichtung 'ENABLE'"), std::string::npos) << verdict;
    EXPECT_EQ(afterPhaseTwo["cardGround"], "rgb(255, 255, 255)");
    EXPECT_EQ(afterPhaseTwo["heading"], "rgb(0, 116, 188)");

    const ComparisonResult second{.deviations = {}, .expectedChanges = first.expectedChanges, .madeAt = "17.12.2026 (11:30:00)"};
    const SummaryRow done = {"2l) Abgleich mit der Sicherung", "erledigt", SummaryTone::Done, ""};
    ASSERT_EQ(replaceVerdictInProtocol(second, done), VerdictUpdate::Replaced);
    const Json afterSecond = probePrinted("protocol-after-second-verification");
    EXPECT_EQ(afterSecond["notice"], false);
    EXPECT_EQ(afterSecond["illegible"], Json::array()) << afterSecond.dump(2);
    const std::string newer = afterSecond["verdict"];
    EXPECT_NE(newer.find("Zeitpunkt des Abgleichs: 17.12.2026 (11:30:00)"), std::string::npos) << newer;
    EXPECT_NE(newer.find("Alle übertragenen Einstellungen stimmen mit der Sicherung überein."), std::string::npos) << newer;
    EXPECT_EQ(newer.find("ANCL_TLS_MANDATORY"), std::string::npos) << newer;
    const std::string summary = afterSecond["summary"];
    EXPECT_NE(summary.find("2l) Abgleich mit der Sicherung\terledigt"), std::string::npos) << summary;
    const std::string printed =
        run("pdftotext -layout '" + (artefacts / "protocol-after-second-verification.pdf").string() + "' -");
    if (fs::exists("/usr/bin/pdftotext")) {
        EXPECT_NE(printed.find("11:30:00"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("Bitte lesen!"), std::string::npos) << printed;
    }
}

}  // namespace
}  // namespace qvx
