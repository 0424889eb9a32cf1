// Time to make the protocol page for a record with a large information model and a long session log,
// piece by piece as the program hands it to the file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "ais/QVX_AIS_Dispatcher.h"
#include "model_generator.h"
#include "report/QVX_HtmlRenderer.h"
#include "report/QVX_Logging.h"

namespace qvx::bench {
namespace {

namespace fs = std::filesystem;

// The simulated old Konnektor's answers as phase 1 records them, with the given model.
KonnektorInfo recordWith(Json model) {
    std::ifstream in(QVX_SOURCE_DIR "/sim/scenarios/old-konnektor.json");
    if (!in) throw std::runtime_error("scenario old-konnektor.json not found");
    KonnektorInfo info = Json::parse(in).at("endpoints");
    info["infomodell"] = std::move(model);
    info["ais"] = Json::object();
    info["checkResults"] = {{"Routing für Bestandsnetze", true}, {"ais", {{"Standalone ausgeführt", "Ja"}}}};
    return info;
}

// A session log of the given size made of the lines a swap writes, colour sequences included.
void writeLog(std::size_t bytes) {
    const char* lines[] = {
        "Verbinden mit https://192.168.178.10:9443 ...\n",
        "\033[32m[√] Login erfolgreich!\033[0m\n",
        "Routing für Bestandsnetze & TI-Dienste testen ...\n",
        "\033[32m > [√] 'https://idp-ref.zentral.idp.splitdns.ti-dienste.de/.well-known/openid-configuration' ist "
        "erreichbar.\033[0m\n",
        "\033[33mBitte bestätigen Sie das Pairing am Kartenterminal <KT-Empfang> & drücken Sie [ENTER]\033[0m\n",
        "\033[31m [X] Einstellung 'cardterminalservice' konnte nicht gesetzt werden (F013)!\033[0m\n",
        "Antwort des Konnektors: {\"MESSAGE\": \"Ungültiger Wert für 'CT_ID_0001'\"}\n",
    };
    std::ofstream out(kLogFile, std::ios::binary | std::ios::trunc);
    for (std::size_t written = 0, i = 0; written < bytes; ++i) {
        const std::string line = lines[i % std::size(lines)];
        out << line;
        written += line.size();
    }
}

class InTempDir {
public:
    InTempDir() : previous_(fs::current_path()) {
        char pattern[] = "/tmp/qvx-bench-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("no temporary directory");
        dir_ = pattern;
        fs::current_path(dir_);
    }
    ~InTempDir() {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    InTempDir(const InTempDir&) = delete;
    InTempDir& operator=(const InTempDir&) = delete;

private:
    fs::path previous_;
    fs::path dir_;
};

void Protocol(benchmark::State& state) {
    const auto modelBytes = static_cast<std::size_t>(state.range(0));
    const auto logBytes = static_cast<std::size_t>(state.range(1));
    InTempDir here;
    const KonnektorInfo info = recordWith(generateInfomodell(modelBytes, 50));
    writeLog(logBytes);
    AIS_Dispatcher ais;
    // The pieces go no further: the file they go to in the program is not what is measured here.
    std::size_t pageBytes = 0;
    const TextSink sink = [&pageBytes](std::string_view piece) {
        benchmark::DoNotOptimize(piece.data());
        pageBytes += piece.size();
    };
    writeProtocolPage(info, ais, sink);  // untimed, as for the remapping
    for (auto _ : state) writeProtocolPage(info, ais, sink);
    benchmark::DoNotOptimize(pageBytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (modelBytes + logBytes)));
}

BENCHMARK(Protocol)
    ->Args({1'000'000, 500'000})
    ->Args({10'000'000, 5'000'000})
    ->ArgNames({"model", "log"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qvx::bench
