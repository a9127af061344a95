// Whether the judge's words end every sentence they start: a line a student reads never ends in
// a colon, a semicolon or a comma, nor holds a part between them that is empty, nor an empty
// list ("crashes on", "()").
#pragma once

#include <string>

// The first unfinished piece of `text` and what it ends in, or "" where there is none.
inline std::string unfinishedSentence(const std::string& text) {
    const std::string trimmed = text.substr(0, text.find_last_not_of(" \n") + 1);
    for (const char* end : {":", ";", ",", " on", " of", " and", " after", " the", "("}) {
        const std::string ending = end;
        if (trimmed.size() >= ending.size() &&
            trimmed.compare(trimmed.size() - ending.size(), ending.size(), ending) == 0) {
            return "ends in \"" + ending + "\": " + trimmed;
        }
    }
    for (const char* empty : {": ;", "; ;", ": :", ";;", " ()", "( )", ": ,", "; ,"}) {
        if (trimmed.find(empty) != std::string::npos) {
            return "holds \"" + std::string(empty) + "\": " + trimmed;
        }
    }
    return "";
}
