#include "trace/exchange_trace.h"

#include <chrono>
#include <fstream>

#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/wide_text.h"
#include "report/QVX_Logging.h"
#include "trace/secret_values.h"
#include "trace/trace_lines.h"

namespace qvx {
namespace {

constexpr const char* kTraceVariable = "QUORVEX_TRACE";

// A run killed while it wrote leaves its last line unfinished; the next line must not run on in it.
bool endsMidLine(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() <= 0) return false;
    in.seekg(-1, std::ios::end);
    char last = '\n';
    in.get(last);
    return last != '\n';
}

void reportUnwritable(const std::string& name, const std::error_code& error) {
    printAndLog(fileNotWrittenMessage(name, systemReason(error)));
}

}  // namespace

std::unique_ptr<ExchangeTrace> ExchangeTrace::startFromEnvironment(std::string_view program) {
    const auto name = settings::environment(kTraceVariable);
    if (!name || name->empty()) return nullptr;
    const std::filesystem::path path = utf8Path(*name);
    const bool mendLastLine = endsMidLine(path);
    // The one place where the trace file comes into being: for its owner alone from the moment it
    // exists, a file that was there before made so before anything is added.
    auto file = std::make_unique<AppendingFile>(path, Readers::OwnerOnly);
    if (!file->isOpen()) {
        reportUnwritable(*name, file->openError());
        return nullptr;
    }
    if ((mendLastLine && !file->append("\n")) || !file->append(lineText(startLine(program, std::chrono::system_clock::now())))) {
        reportUnwritable(*name, {});
        return nullptr;
    }
    std::unique_ptr<ExchangeTrace> trace(new ExchangeTrace(*name, std::move(file)));
    observeWire(trace.get());
    observeConsole(trace.get());
    return trace;
}

ExchangeTrace::ExchangeTrace(std::string name, std::unique_ptr<AppendingFile> file)
    : name_(std::move(name)), file_(std::move(file)) {}

ExchangeTrace::~ExchangeTrace() {
    observeConsole(nullptr);
    observeWire(nullptr);
}

void ExchangeTrace::finish(int exitStatus) {
    if (finished_) return;
    finished_ = true;
    write(endLine(takeShown(), exitStatus, std::chrono::system_clock::now()));
}

void ExchangeTrace::exchanged(const WireExchange& exchange) { write(exchangeLine(exchange)); }

void ExchangeTrace::shown(std::string_view text) {
    const std::lock_guard lock(mutex_);
    shown_ += text;
}

void ExchangeTrace::answered(std::string_view prompt, std::string_view answer, bool masked) {
    // A password typed unseen is kept out of every line from now on, wherever it turns up.
    if (masked) keepOutOfTrace(answer);
    write(consoleLine(takeShown(), prompt, answer, masked, std::chrono::system_clock::now()));
}

std::string ExchangeTrace::takeShown() {
    const std::lock_guard lock(mutex_);
    std::string text = std::move(shown_);
    shown_.clear();
    return text;
}

void ExchangeTrace::write(const Json& line) {
    const std::string text = lineText(line);
    bool refused = false;
    {
        const std::lock_guard lock(mutex_);
        if (broken_) return;
        refused = !file_->append(text);
        broken_ = refused;
    }
    // Outside the lock: the red line reaches the console, which this trace observes too.
    if (refused) reportUnwritable(name_, {});
}

}  // namespace qvx
