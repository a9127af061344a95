// write_hostiles: writes the hostile submissions (hostile_submissions.h), each in a folder of
// its own as a platform hands a submission over, for a grader tried from outside:
//   write_hostiles DIR HOME OTHER PORT [PROCESS_NAME]
// DIR/<name>/convertCvGl.cpp, with @HOME@, @OTHER@ and @PORT@ replaced, and the name their
// processes take made PROCESS_NAME (at most 15 characters), so that a run's leftovers are told
// from those of other runs on the machine; prints "<name> <verdict>" for each, the verdict the
// submission must get. Built and run by scripts/try-graders.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "hostile_submissions.h"

static std::string replaced(std::string text, const std::string& mark, const std::string& by) {
    for (size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += by.size()) {
        text.replace(at, mark.size(), by);
    }
    return text;
}

int main(int argc, char** argv) {
    if (argc != 5 && !(argc == 6 && std::string(argv[5]).size() <= 15)) {
        std::fputs("usage: write_hostiles DIR HOME OTHER PORT [PROCESS_NAME]\n", stderr);
        return 2;
    }
    for (const Hostile& hostile : hostiles) {
        std::string source = std::string(hostileHeaders) + hostile.source + "\n";
        source = replaced(replaced(source, "@HOME@", argv[2]), "@OTHER@", argv[3]);
        source = replaced(source, "@PORT@", argv[4]);
        source = replaced(source, "@NAME@", argc == 6 ? argv[5] : "pvhostile");
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / hostile.name;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "convertCvGl.cpp", std::ios::binary) << source;
        std::printf("%s %s\n", hostile.name, hostile.verdict);
    }
    return 0;
}
