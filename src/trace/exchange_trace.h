#pragma once
// The trace of a run, for support: with QUORVEX_TRACE naming a file, every exchange with a server
// (each request on the wire) and every question on the console with its answer, appended to that
// file as JSON lines, secrets and a patient's data hidden.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/wire_observer.h"
#include "platform/console_record.h"
#include "platform/files.h"
#include "util/json.h"

namespace qvx {

class ExchangeTrace : public WireObserver, public ConsoleObserver {
public:
    // The trace QUORVEX_TRACE asks for (a relative name lands in the working directory), observing
    // from now on and begun with a start line naming `program`. Nothing when the variable is unset
    // or empty; one red line, and nothing, when the file cannot be written.
    static std::unique_ptr<ExchangeTrace> startFromEnvironment(std::string_view program);

    // Stops observing. Every request and question must have ended before.
    ~ExchangeTrace() override;
    ExchangeTrace(const ExchangeTrace&) = delete;
    ExchangeTrace& operator=(const ExchangeTrace&) = delete;

    // The end line: what was shown after the last question, and how the program ends.
    void finish(int exitStatus);

    void exchanged(const WireExchange& exchange) override;
    void shown(std::string_view text) override;
    void answered(std::string_view prompt, std::string_view answer, bool masked) override;

private:
    ExchangeTrace(std::string name, std::unique_ptr<AppendingFile> file);
    // Appends the line whole; after a refused write one red line, and the trace ends there.
    void write(const Json& line);
    std::string takeShown();

    std::string name_;  // as QUORVEX_TRACE gave it
    std::unique_ptr<AppendingFile> file_;
    std::mutex mutex_;
    std::string shown_;  // since the last question
    bool broken_ = false;
    bool finished_ = false;
};

}  // namespace qvx
