// The finished conversion (pairview/convertCvGl.cpp and exchangeRows.cpp), told by its code
// wherever it stands: what neither a handout nor a grader's sources that a student reads may
// hold.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

// A line without its indent.
inline std::string unindented(const std::string& line) {
    const size_t start = line.find_first_not_of(" \t");
    return start == std::string::npos ? "" : line.substr(start);
}

// The lines of the finished conversion's code (at least 24 characters, neither a comment nor a
// preprocessor line) that the shipped exercise does not hold too: any one of them in a file is
// a piece of the answer.
inline std::set<std::string> finishedCodeLines(const std::string& source) {
    const auto codeLines = [](const std::string& path) {
        std::set<std::string> lines;
        std::ifstream file(path);
        for (std::string line; std::getline(file, line);) {
            const std::string code = unindented(line);
            if (code.size() >= 24 && code.rfind("//", 0) != 0 && code[0] != '#') {
                lines.insert(code);
            }
        }
        return lines;
    };
    std::set<std::string> finished;
    for (const char* file : {"/pairview/convertCvGl.cpp", "/pairview/exchangeRows.cpp"}) {
        const std::set<std::string> lines = codeLines(source + file);
        finished.insert(lines.begin(), lines.end());
    }
    for (const std::string& line : codeLines(source + "/pairview_blank/convertCvGl.cpp")) {
        finished.erase(line);
    }
    return finished;
}

// The files below `folder` (at any depth, hidden ones too), as paths relative to it; a folder
// named `skipped` at its top is left out.
inline std::vector<std::string> filesBelow(const std::string& folder,
                                           const std::string& skipped = "build") {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string path = fs::relative(entry.path(), folder).string();
        if (entry.is_regular_file() && path.rfind(skipped + "/", 0) != 0) {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Each line of a file below `folder` that is a line of `finished`, as "file: line".
inline std::vector<std::string> finishedLinesIn(const std::string& folder,
                                                const std::set<std::string>& finished) {
    std::vector<std::string> found;
    for (const std::string& file : filesBelow(folder)) {
        std::ifstream in(folder + "/" + file);
        for (std::string line; std::getline(in, line);) {
            if (finished.count(unindented(line)) != 0) {
                found.push_back(file + ": " + line);
            }
        }
    }
    return found;
}
