#pragma once
#include <string>
#include <vector>

namespace qvx {

// Marks a step of the work (a menu entry, a workflow function, a Konnektor request) for the
// report of an unexpected failure. When a failure unwinds through steps, each one notes its name,
// so the report can say where the failure arose even for exceptions thrown by libraries.
class Step {
public:
    explicit Step(std::string name);
    ~Step();
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    std::string name_;
    int uncaughtAtStart_;
};

// The steps a failure has unwound through, outermost first; empties the record.
std::vector<std::string> takeFailureTrail();

}  // namespace qvx
