// Runs one of the program's file functions on its arguments, so that a test can watch from
// outside what it asks of the disk:
//   write_durably atomic PATH TEXT | superseding PATH TEXT | superseding-owner-only PATH TEXT |
//                 superseding-in-pieces PATH TEXT | move FROM TO
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "platform/files.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: write_durably atomic|superseding|superseding-owner-only|superseding-in-pieces|move ARG ARG\n", stderr);
        return 2;
    }
    const std::string what = argv[1];
    try {
        if (what == "atomic") {
            qvx::writeFileAtomically(argv[2], argv[3]);
        } else if (what == "superseding") {
            qvx::writeSuperseding(argv[2], argv[3]);
        } else if (what == "superseding-owner-only") {
            qvx::writeSuperseding(argv[2], argv[3], qvx::Readers::OwnerOnly);
        } else if (what == "superseding-in-pieces") {
            const std::string_view text = argv[3];
            qvx::writeSupersedingFrom(argv[2], [text](const qvx::TextSink& sink) {
                for (std::size_t at = 0; at < text.size(); ++at) sink(text.substr(at, 1));
            });
        } else if (what == "move") {
            qvx::moveReplacing(argv[2], argv[3]);
        } else {
            std::fputs("unknown function\n", stderr);
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
