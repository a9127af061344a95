#include "outputs.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>

#include "kit.h"
#include "submission.h"

// Characters on the screen: bytes other than UTF-8 continuation bytes.
static size_t widthOf(const std::string& text) {
    return size_t(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string forTerminal(const std::string& text) {
    std::string shown = validUtf8(text);
    for (char& c : shown) {
        if ((unsigned char)c < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return shown;
}

std::string verdictLines(const std::vector<Verdict>& verdicts) {
    size_t width = 0;
    for (const Verdict& verdict : verdicts) {
        width = std::max(width, widthOf(forTerminal(verdict.name)));
    }
    std::string text;
    for (const Verdict& verdict : verdicts) {
        const std::string name = forTerminal(verdict.name);
        text += name + std::string(width - widthOf(name) + 2, ' ') + verdict.verdict + ": " +
                forTerminal(verdict.reason) + "\n";
    }
    return text;
}

std::string summaryLine(const std::vector<Verdict>& verdicts) {
    std::map<std::string, int> counts;
    for (const Verdict& verdict : verdicts) {
        ++counts[verdict.verdict];
    }
    std::string line =
        std::to_string(verdicts.size()) + (verdicts.size() == 1 ? " student:" : " students:");
    bool first = true;
    for (const std::string& name : verdictNames) {
        if (counts[name] > 0 || name == "ok" || name == "wrong") {
            line += (first ? " " : ", ") + std::to_string(counts[name]) + " " + name;
            first = false;
        }
    }
    return line;
}

// The words of a wrong verdict's reason: the line after "<picture>: wrong: " (or from "wrong
// at"), and the hint after "; hint: ".
struct ReasonWords {
    std::string line, hint;
};

static ReasonWords wordsOf(const std::string& reason) {
    ReasonWords words{reason, ""};
    const size_t hint = reason.find("; hint: ");
    if (hint != std::string::npos) {
        words.line = reason.substr(0, hint);
        words.hint = reason.substr(hint + 8);
    }
    const size_t wrong = words.line.find(": wrong: ");
    if (wrong != std::string::npos) {
        words.line = words.line.substr(wrong + 9);
    } else if (words.line.find(": wrong at ") != std::string::npos) {
        words.line = words.line.substr(words.line.find(": wrong at ") + 2);
    }
    return words;
}

// The qualifier a hint that holds on some pictures only opens with ("on pictures of four
// channels ..."): it says where, not what, so it names no kind.
static std::string withoutPictures(const std::string& hint) {
    // The judge's clause of the pictures a mistake shows on ends the same way, whatever it
    // names them by ("on pictures with rows longer than 4096 bytes", "..., but for 7 x 1, one
    // row").
    static const std::regex where("^on pictures .*?\\(every other picture is right\\),? ?");
    return std::regex_replace(hint, where, "", std::regex_constants::format_first_only);
}

// The rows, columns or channels that `text` names first, or "".
static std::string firstNamed(const std::string& text) {
    static const std::regex named("\\b(rows?|widthStep|columns?|channels?|nChannels)\\b",
                                  std::regex::icase);
    std::smatch found;
    if (!std::regex_search(text, found, named)) {
        return "";
    }
    std::string word = found[1].str();
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return word[0] == 'r' || word == "widthstep" ? "rows"
           : word.compare(0, 3, "col") == 0      ? "columns"
                                                 : "channels";
}

std::string kindOfMistake(const Verdict& verdict) {
    if (verdict.verdict == "ok") {
        return "";
    }
    if (verdict.verdict != "wrong") {
        return verdict.verdict; // crashed, does not compile, no submission, too slow, ...
    }
    // The rules, in order: the first that holds gives the kind. A rule holds where the line or
    // the hint starts with one of its words. A fault outside the picture is memory whatever the
    // hint gives as its cause; the judge's line starts with "writes" only for a write where the
    // conversion must not write ("writes past the last row", "writes 3 bytes past a buffer").
    struct Rule {
        const char* kind;
        std::vector<const char*> starts;
    };
    static const Rule rules[] = {
        {"across calls",
         {"the result depends on the pictures converted before",
          "converting twice does not give back the picture",
          "converting twice does not give the picture back"}},
        {"header", {"changes the picture's header"}},
        {"memory",
         {"writes ", "reads outside", "reads past", "reads before", "an index into that buffer",
          "the buffer is smaller than the picture"}},
        {"large pictures", {"the fault shows only on pictures this large"}},
    };
    const ReasonWords words = wordsOf(verdict.reason);
    for (const Rule& rule : rules) {
        for (const char* start : rule.starts) {
            if (words.line.rfind(start, 0) == 0 || words.hint.rfind(start, 0) == 0) {
                return rule.kind;
            }
        }
    }
    // Else the rows, the columns or the channels, whichever the hint names first: "rows and
    // channels" are rows. A hint that names none of them is another mistake.
    const std::string named = firstNamed(withoutPictures(words.hint));
    return named.empty() ? "other" : named;
}

// A reason for a run that stopped short ends, in the judge's words, with where it stopped (";
// crashes on ..."), then, as the case may be, how the other pictures came out and how many were not
// reached, which say nothing of where. What the program wrote as it died comes before them, so
// the last of the marks is the judge's.
std::string whereItStopped(const Verdict& verdict) {
    if (verdict.verdict != "crashed" && verdict.verdict != "too slow" &&
        verdict.verdict != "too much memory") {
        return "";
    }
    const std::string& reason = verdict.reason;
    size_t at = std::string::npos, length = 0;
    for (const std::string mark : {"; crashes on ", "; takes too long on "}) {
        const size_t found = reason.rfind(mark);
        if (found != std::string::npos && (at == std::string::npos || found > at)) {
            at = found;
            length = mark.size();
        }
    }
    if (at == std::string::npos) {
        return reason.substr(0, std::min(reason.find(": "), reason.find("; ")));
    }
    // Pictures that come out right alone and crash after others: where is then when.
    if (reason.find("; converted alone, first of all, each picture it crashes on after others "
                    "comes out right",
                    at) != std::string::npos) {
        return "after other pictures";
    }
    static const std::regex notWhere("^(the others|some of the others|of the others|converted "
                                     "alone|[0-9]+ pictures? (was|were) not reached)");
    std::string where;
    for (size_t start = at + length; start <= reason.size();) {
        const size_t end = std::min(reason.find("; ", start), reason.size());
        const std::string part = reason.substr(start, end - start);
        if (std::regex_search(part, notWhere)) {
            break;
        }
        where += (where.empty() ? "" : "; ") + part;
        start = end + 2;
    }
    return "on " + where;
}

std::string csvCell(const std::string& text) {
    std::string cell = validUtf8(text);
    if (!cell.empty() && std::string("=+-@\t\r").find(cell[0]) != std::string::npos) {
        cell = "'" + cell;
    }
    std::string quoted = "\"";
    for (char c : cell) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

std::string resultsCsv(const std::vector<Verdict>& verdicts) {
    std::string csv = "student,verdict,pictures_right,pictures,detail,name,id,mistake,kind\r\n";
    for (const Verdict& verdict : verdicts) {
        csv += csvCell(verdict.student) + "," + csvCell(verdict.verdict) + "," +
               std::to_string(verdict.picturesRight) + "," + std::to_string(verdict.pictures) +
               "," + csvCell(verdict.reason) + "," + csvCell(verdict.name) + "," +
               csvCell(verdict.id) + "," + csvCell(verdict.kind) + "," +
               csvCell(kindOfMistake(verdict)) + "\r\n";
    }
    return csv;
}
