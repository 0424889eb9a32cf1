#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace qvx {

// Receives a text in consecutive pieces.
using TextSink = std::function<void(std::string_view)>;

// Gathers a text that is made bit by bit and hands it to a sink whenever some 64 KiB have come
// together, so that a text of many megabytes (the protocol page) never exists whole in memory, and
// the one buffer, used again for every piece, stays in the processor's cache. Append to text() and
// call handOverIfFull() now and then, or use +=; finish() hands over the rest.
class PieceWriter {
public:
    static constexpr std::size_t kPiece = 64 * std::size_t{1024};

    explicit PieceWriter(TextSink sink) : sink_(std::move(sink)) { text_.reserve(2 * kPiece); }

    std::string& text() { return text_; }

    PieceWriter& operator+=(std::string_view part) {
        text_ += part;
        handOverIfFull();
        return *this;
    }

    void handOverIfFull() {
        if (text_.size() >= kPiece) handOver();
    }

    void finish() {
        if (!text_.empty()) handOver();
    }

private:
    void handOver() {
        sink_(text_);
        text_.clear();  // keeps its capacity
    }

    TextSink sink_;
    std::string text_;
};

// The whole text that `write` hands to a PieceWriter, as one string: for tests and small texts.
template <typename Write>
std::string collectedText(Write&& write) {
    std::string all;
    PieceWriter out([&all](std::string_view piece) { all += piece; });
    write(out);
    out.finish();
    return all;
}

}  // namespace qvx
