#pragma once
#include <filesystem>
#include <string>

namespace qvx::test {

// A fresh directory under the system's temporary folder, removed again at the end of the test
// unless QVX_KEEP_TEST_DIRS is set (handy when a failing test's files must be looked at).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// A fresh temporary directory that is the working directory for as long as the object lives
// (the program under test reads and writes its files in the working directory).
class InTempDir : public TempDir {
public:
    InTempDir();
    ~InTempDir();

private:
    std::filesystem::path previous_;
};

// Whole-file helpers for tests.
std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& content);

}  // namespace qvx::test
