#pragma once
// What a record of the console learns: the text the program shows, and each question with the
// answer given. The console's implementations report to it; nothing else needs to.
#include <string>
#include <string_view>

namespace qvx {

class ConsoleObserver {
public:
    virtual ~ConsoleObserver() = default;
    // Text the program wrote: neither a prompt, nor the echo of what is typed, nor a line drawn in
    // place (a waiting line or a countdown, which the transcript never keeps), nor the window's title.
    virtual void shown(std::string_view text) = 0;
    // A question answered. `masked`: typed unseen (the password), so the answer is a secret.
    virtual void answered(std::string_view prompt, std::string_view answer, bool masked) = 0;
};

// Installs the observer for the whole process (nullptr: none); it must outlive the console's use.
void observeConsole(ConsoleObserver* observer);

// For the console's implementations: text written to standard output.
void noteShown(std::string_view text);

// For the console's implementations: while it lives, what the console writes belongs to a question
// (its prompt, the echo of the typing) and is not shown text. A question asked within another (a
// password read as a plain line) is the outer one's.
class ConsoleQuestion {
public:
    ConsoleQuestion(std::string_view prompt, bool masked);
    ~ConsoleQuestion();
    ConsoleQuestion(const ConsoleQuestion&) = delete;
    ConsoleQuestion& operator=(const ConsoleQuestion&) = delete;

    // Notes the answer and hands it back.
    std::string answered(std::string answer);

private:
    std::string prompt_;
    bool masked_;
    bool outermost_;
};

}  // namespace qvx
