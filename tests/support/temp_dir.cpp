/*
 * Creates a uniquely named directory under the system temporary folder and removes it with all its
 * contents on destruction. InTempDir also makes it the working directory and restores the previous
 * one, and two free helpers read or overwrite a whole file in binary mode.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace qvx::test {

TempDir::TempDir() {
#ifdef _WIN32
    // No mkdtemp there: a random name, taken once creating it succeeds.
    std::random_device random;
    // create_directory returns false when the name already exists, so a collision just tries
    // another name, at most 100 in all.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const auto candidate = std::filesystem::temp_directory_path() / ("qvx-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("no temporary directory");
#else
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvx-test-XXXXXX").string();
    // mkdtemp replaces the six X's in tmpl's own buffer, which is why path_ is taken from tmpl
    // afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
#endif
}

TempDir::~TempDir() {
    // Any value, even an empty one, keeps the directory.
    if (std::getenv("QVX_KEEP_TEST_DIRS")) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

InTempDir::InTempDir() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(path()); }
// This runs before ~TempDir, so the working directory is left before it is removed.
InTempDir::~InTempDir() { std::filesystem::current_path(previous_); }

void TempDir::write(const std::string& name, const std::string& content) const { writeFile(path_ / name, content); }
std::string TempDir::read(const std::string& name) const { return readFile(path_ / name); }
bool TempDir::exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::filesystem::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + p.string());
    out << content;
}

}  // namespace qvx::test
