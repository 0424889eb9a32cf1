// Runs one of the program's file functions on its arguments, so that a test can watch from
// outside what it asks of the disk:
//   write_durably atomic PATH TEXT | superseding PATH TEXT | move FROM TO
#include <cstdio>
#include <exception>
#include <string>

#include "platform/files.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: write_durably atomic|superseding|move ARG ARG\n", stderr);
        return 2;
    }
    const std::string what = argv[1];
    try {
        if (what == "atomic") {
            qvx::writeFileAtomically(argv[2], argv[3]);
        } else if (what == "superseding") {
            qvx::writeSuperseding(argv[2], argv[3]);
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
