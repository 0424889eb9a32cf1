// Files of the working directory: reading them, and writing them so that nothing the technician
// had is lost. What differs by system is file_system.h.
#include "platform/files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/settings.h"
#include "platform/wide_text.h"
#include "platform/write_steps.h"

namespace qvx {
namespace fs = std::filesystem;

FileNotWritten::FileNotWritten(const fs::path& path, std::error_code refusal)
    : std::runtime_error("Datei '" + utf8Text(path) + "' kann nicht geschrieben werden"), path_(path), refusal_(refusal) {}

bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Datei '" + utf8Text(path) + "' kann nicht gelesen werden");
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void readFileInPieces(const fs::path& path, const TextSink& sink) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Datei '" + utf8Text(path) + "' kann nicht gelesen werden");
    std::string piece(PieceWriter::kPiece, '\0');
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got > 0) sink(std::string_view(piece.data(), got));
    }
    if (in.bad()) throw std::runtime_error("Datei '" + utf8Text(path) + "' kann nicht gelesen werden");
}

namespace {

// A refused rename is tried again this often, this long apart: about two seconds in all. A number
// of tries rather than a time, so that tests which scale the pause to nothing still see them.
constexpr int kRenameTries = 20;
constexpr std::chrono::milliseconds kRenamePause{100};

// Content goes to disk in parts of this size, each one a step of its own for the crash test hook.
constexpr std::size_t kWritePart = 1024;

// Renames `from` onto `to`, replacing a file of that name, and returns once the rename is done as
// renameOnce describes; a refusal that may pass is tried again.
void renameOnDisk(const fs::path& from, const fs::path& to, std::error_code& ec) {
    renameOnce(from, to, ec);
    for (int attempt = 1; ec && renameRefusalMayPass(ec) && attempt < kRenameTries; ++attempt) {
        std::this_thread::sleep_for(settings::scaledPause(kRenamePause));
        renameOnce(from, to, ec);
    }
}

// A name beside `path` that no other writer uses: ".name.tmpNNNNNN".
fs::path temporarySibling(const fs::path& path) {
    std::random_device rd;
    std::string name = ".";
    name += utf8Text(path.filename());
    name += ".tmp";
    name += std::to_string(rd() % 1000000u);
    return path.parent_path() / utf8Path(name);
}

// The system refused a step of writing the file.
struct StepRefused {};

// Writes the content to the file in parts of kWritePart bytes, counted from its start whatever the
// pieces it comes in, each part a write step of its own.
class PartWriter {
public:
    explicit PartWriter(OutputFile& out) : out_(out) {}

    void operator()(std::string_view piece) {
        if (!pending_.empty()) {
            const std::size_t take = std::min(kWritePart - pending_.size(), piece.size());
            pending_.append(piece.substr(0, take));
            piece.remove_prefix(take);
            if (pending_.size() < kWritePart) return;
            writePart(pending_);
            pending_.clear();
        }
        for (; piece.size() >= kWritePart; piece.remove_prefix(kWritePart)) writePart(piece.substr(0, kWritePart));
        pending_.assign(piece);
    }

    void finish() {
        if (!pending_.empty()) writePart(pending_);
        pending_.clear();
    }

private:
    void writePart(std::string_view part) {
        if (!out_.write(part)) throw StepRefused{};
        writeStepDone();
    }

    OutputFile& out_;
    std::string pending_;
};

// Writes the content that `source` hands over to a fresh temporary file beside `path`, on disk,
// and returns its name. Nothing is left behind when this fails or `source` throws; what `source`
// threw travels on.
fs::path writeTemporarySibling(const fs::path& path, const ContentSource& source, Readers readers) {
    fs::path tmp = temporarySibling(path);
    bool written = false;
    std::exception_ptr sourceFailure;
    {
        OutputFile out(tmp, readers);  // for its readers before any content is in it
        if (!out.isOpen()) throw FileNotWritten(path, out.openError());
        try {
            writeStepDone();
            PartWriter parts(out);
            source([&parts](std::string_view piece) { parts(piece); });
            parts.finish();
            // Before the rename, or a power cut soon after it may leave the name without content.
            written = out.flushAndClose();
        } catch (const StepRefused&) {
            written = false;
        } catch (...) {
            sourceFailure = std::current_exception();
        }
    }  // closed here whatever happened, so that it can be removed on every system
    if (!written) {
        deleteFileIfExists(tmp);
        if (sourceFailure) std::rethrow_exception(sourceFailure);
        throw FileNotWritten(path);
    }
    return tmp;
}

fs::path writeTemporarySibling(const fs::path& path, std::string_view content, Readers readers) {
    return writeTemporarySibling(
        path, [content](const TextSink& sink) { sink(content); }, readers);
}

// Renames the finished temporary file onto `path`, visible from then on.
void putInPlace(const fs::path& tmp, const fs::path& path) {
    unhideFile(tmp);
    std::error_code ec;
    renameOnDisk(tmp, path, ec);
    if (ec) {
        deleteFileIfExists(tmp);
        throw FileNotWritten(path, ec);
    }
    writeStepDone();
}

// A copy of `from` at `to`, for its readers from the moment it exists (as every file written
// here, hidden on Windows until it is put in place), with the modification time of `from`, on disk.
std::error_code copyFor(const fs::path& from, const fs::path& to, Readers readers) {
    std::error_code ec;
    {
        OutputFile out(to, readers);
        if (!out.isOpen()) return out.openError();
        bool copied = true;
        try {
            readFileInPieces(from, [&](std::string_view piece) { copied = copied && out.write(piece); });
        } catch (const std::exception&) {
            copied = false;
        }
        if (!out.flushAndClose() || !copied) ec = std::make_error_code(std::errc::io_error);
    }
    if (!ec) {
        const auto modified = fs::last_write_time(from, ec);
        if (!ec) fs::last_write_time(to, modified, ec);
    }
    // The copy is on disk before its name is, like every file written here.
    if (!ec && !flushToDisk(to)) ec = std::make_error_code(std::errc::io_error);
    return ec;
}

// Keeps the existing `path` under its superseded name while `path` itself stays untouched. A hard
// link shares the content without copying it and keeps the modification time; where the file
// system has none, a copy takes the time over.
void keepSuperseded(const fs::path& path, Readers readers) {
    const fs::path kept = supersededName(path, modificationTime(path));
    const fs::path tmp = temporarySibling(kept);
    std::error_code ec;
    // A second name of the same file, which shares its attributes and permissions too: it is not
    // hidden, and it is for its readers once the permissions of the file itself say so (a file an
    // earlier version wrote may have had the folder's).
    fs::create_hard_link(path, tmp, ec);
    if (!ec) ec = restrictToOwner(tmp, readers);
    else ec = copyFor(path, tmp, readers);
    // On disk before the new file takes the name, so the earlier content is never lost.
    if (!ec) {
        unhideFile(tmp);
        renameOnDisk(tmp, kept, ec);
    }
    // Renaming one link of a file onto another link of the same file does nothing and leaves the
    // temporary name (a kill may have left `kept` as a link to `path`).
    deleteFileIfExists(tmp);
    if (ec) throw FileNotWritten(kept, ec);
    writeStepDone();
}

}  // namespace

void writeFileAtomically(const fs::path& path, std::string_view content, Readers readers) {
    putInPlace(writeTemporarySibling(path, content, readers), path);
}

void appendToFile(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (out.fail()) throw FileNotWritten(path);
}

void deleteFileIfExists(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

void moveReplacing(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    renameOnDisk(from, to, ec);
    if (ec) throw fs::filesystem_error("cannot rename", from, to, ec);
}

fs::path supersededName(const fs::path& path, std::time_t modified) {
    const std::string suffix = formatLocalTime(modified, "%d_%m_%Y_%H_%M_%S");
    return path.parent_path() / utf8Path(utf8Text(path.stem()) + "_" + suffix + utf8Text(path.extension()));
}

void writeSuperseding(const fs::path& path, std::string_view content, Readers readers) {
    writeSupersedingFrom(
        path, [content](const TextSink& sink) { sink(content); }, readers);
}

void writeSupersedingFrom(const fs::path& path, const ContentSource& source, Readers readers) {
    const fs::path tmp = writeTemporarySibling(path, source, readers);
    if (fileExists(path)) {
        try {
            keepSuperseded(path, readers);
        } catch (...) {
            deleteFileIfExists(tmp);
            throw;
        }
    }
    putInPlace(tmp, path);
}

}  // namespace qvx
