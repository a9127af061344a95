// make_kit FOLDER: makes the kit that the class check and the self-check page judge with, as
// the build does, beside them in bin/kit. Whatever was in FOLDER goes.
#include <cstdio>
#include <filesystem>

#include "kit.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_kit FOLDER\n");
        return 2;
    }
    std::error_code error;
    std::filesystem::remove_all(argv[1], error);
    const std::string problem = makeKitFiles(argv[1]);
    if (!problem.empty()) {
        std::fprintf(stderr, "make_kit: %s\n", problem.c_str());
        return 1;
    }
    return 0;
}
