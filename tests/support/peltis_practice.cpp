/*
 * Builds the PeltisPractice fixture as files under the working directory and as rows in the
 * database, and provides the prompt helper for the function test.
 */
#include "peltis_practice.h"

#include "feature_table.h"
#include "temp_dir.h"

namespace qvx::test {
namespace fs = std::filesystem;

PeltisPractice::PeltisPractice(const fs::path& dir, const PostgresServer& db, const std::string& konnektorAddr)
    : dir_(dir),
      systemctl_({"cron.service loaded active running Cron",
                  "TAVU_KIM_ClientModule.service loaded active running TAVU KIM Clientmodul"}),
      kimSettings_("KONNEKTOR_URI=https\\://" + konnektorAddr + "/connector.sds\nLDAP_URL=ldaps\\://" + konnektorAddr +
                   "\\:636\nNTP_SERVER_ADDRESS=192.168.178.10\nSMTP_PORT=465\n") {
    writeFile(dir / "peltis.exe", "");
    fs::create_directories(dir / "egk_config/Zertifikate");
    fs::create_directories(dir / "KIM/ClientModule/conf");
    fs::create_directories(kimModule() / "conf");
    writeFile(kimModule() / "conf/cm-config.properties", kimSettings_);
    fs::create_directories(dir / "db");
    writeFeatureTable(dir / "db/FREISCHA.DBF", {{"epa", 'T'}, {"erezept", 'F'}});
    // Both tables are cleared first, so a shared database gives every practice the same rows. The
    // client module row with id 7 goes in before the addresses, because they reference it.
    db.execute(
        "DELETE FROM peltis.kim_addresses; DELETE FROM peltis.kim_clientmodules;"
        "INSERT INTO peltis.kim_clientmodules VALUES (7, '" +
        kimModule().string() +
        "');"
        "INSERT INTO peltis.kim_addresses VALUES ('praxis.mueller@arzt.kim.telematik', true, 4915112345678,"
        " '80276883110000118001', 7), ('weiss&partner@arzt.kim.telematik', false, NULL, NULL, 7);");
    environment_ = db.clientEnvironment();
    environment_.emplace_back("PATH", systemctl_.pathVariable());
}

void answerFeatureQuestion(PtySession& q, const std::string& answer) {
    // Waits for the question and then the prompt, so that the answer is not sent before the
    // program reads input.
    q.expect(kPeltisFeatureQuestion);
    q.expect("=> ");
    q.sendLine(answer);
}

}  // namespace qvx::test
