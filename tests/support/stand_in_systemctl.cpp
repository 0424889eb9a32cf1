#include "stand_in_systemctl.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace qvx::test {
namespace fs = std::filesystem;

namespace {

std::string linesOf(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out += t + "\n";
    return out;
}

}  // namespace

// The script rewrites its files in place and never creates one, so that a user who may not write
// in its directory can still run it; it starts no other program, since a test may ask it often.
StandInSystemctl::StandInSystemctl(const std::vector<std::string>& unitLines) {
    // Every file is made here through writeShared, so each is world-writable before the script
    // first runs.
    writeShared("units", linesOf(unitLines));
    writeShared("calls", "");
    writeShared("states", "active\n");
    writeShared("seen", "");
    // Default answers; a later answer() call overwrites these same files.
    answer("stop", 0, {"inactive"});
    answer("start", 0, {"active"});
    const std::string d = "d='" + dir_.path().string() + "'\n";
    // For is-active the script appends one line to seen and reports the line of states at that
    // count, keeping the last line once states runs out. After answer("stop", 0, {"deactivating",
    // "inactive"}) and a stop, is-active says deactivating, then inactive, then inactive again; it
    // exits 0 only for active.
    dir_.write("systemctl", "#!/bin/sh\n" + d +
                                "printf '%s\\n' \"$*\" >> \"$d/calls\"\n"
                                "case \"$1\" in\n"
                                "list-units) while IFS= read -r line; do printf '%s\\n' \"$line\"; done < \"$d/units\" ;;\n"
                                "is-active)\n"
                                "  echo >> \"$d/seen\"; n=0; state=\n"
                                "  while read -r _; do n=$((n + 1)); done < \"$d/seen\"\n"
                                "  while [ \"$n\" -gt 0 ] && read -r line; do state=$line; n=$((n - 1)); done < \"$d/states\"\n"
                                "  echo \"$state\"\n"
                                "  [ \"$state\" = active ]; exit $? ;;\n"
                                "stop|start)\n"
                                "  while read -r line; do echo \"$line\"; done < \"$d/$1.states\" > \"$d/states\"\n"
                                "  : > \"$d/seen\"; read -r code < \"$d/$1.exit\"; exit \"$code\" ;;\n"
                                "esac\n"
                                "exit 0\n");
    fs::permissions(dir_ / "systemctl", fs::perms(0755), fs::perm_options::replace);
    // 0755 lets another user enter the directory and run the script.
    fs::permissions(dir_.path(), fs::perms(0755), fs::perm_options::replace);
}

void StandInSystemctl::answer(const std::string& verb, int exitCode, const std::vector<std::string>& statesAfter) const {
    writeShared(verb + ".exit", std::to_string(exitCode) + "\n");
    writeShared(verb + ".states", linesOf(statesAfter));
}

void StandInSystemctl::reportState(const std::string& state) const {
    writeShared("states", state + "\n");
    writeShared("seen", "");
}

void StandInSystemctl::writeShared(const std::string& name, const std::string& content) const {
    dir_.write(name, content);
    fs::permissions(dir_ / name, fs::perms(0666), fs::perm_options::replace);
}

std::string StandInSystemctl::pathVariable() const {
    const char* path = std::getenv("PATH");
    return dir_.path().string() + ":" + (path ? path : "/usr/bin:/bin");
}

std::vector<std::string> StandInSystemctl::calls() const {
    std::vector<std::string> out;
    std::istringstream in(dir_.read("calls"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace qvx::test
