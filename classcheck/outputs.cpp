#include "outputs.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <regex>
#include <thread>

#include "html.h"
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
    static const std::regex where("^on pictures ((of|with|without) (even|odd|one|three|four|more "
                                  "than one|padded) ?(height|rows?|columns?|channels?)?(, | and "
                                  "| ))+");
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

static const std::string pageStart = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'">
<title>Class check of the exercise</title>
<style>
body { font-family: sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; }
td, th { border-top: 1px solid #ccc; padding: 0.5em; text-align: left; vertical-align: top; }
.verdict { font-weight: bold; }
.ok { color: #186a1d; }
.bad { color: #a11; }
.none { width: 321px; height: 241px; background: #eee; color: #888; display: flex;
        align-items: center; justify-content: center; }
pre { white-space: pre-wrap; max-width: 60em; }
.warnings ul { margin: 0.2em 0; padding-left: 1.5em; }
.warnings code { white-space: pre-wrap; }
img { display: block; }
.drawing { margin: 0.5em 0; }
table.mistakes td, table.mistakes th { padding: 0.3em 0.5em; }
.drawing img { max-width: 100%; height: auto; }
figcaption { font-size: 0.9em; color: #555; max-width: 30em; }
td p { margin: 0 0 0.4em; }
table.mistakes tr.kind th { border-top: 2px solid #888; }
table.mistakes td.hint { padding-left: 1.5em; }
)" + std::string(textFormStyle) + R"(</style>
</head>
<body>
)";

static std::string anchorOf(size_t number) {
    return "student-" + std::to_string(number + 1);
}

// Links to the rows of the students at `who`.
static std::string linksTo(const std::vector<Verdict>& verdicts, const std::vector<size_t>& who) {
    std::string links;
    for (size_t at = 0; at < who.size(); ++at) {
        links += std::string(at == 0 ? "" : ", ") + "<a href=\"#" + anchorOf(who[at]) + "\">" +
                 htmlEscaped(verdicts[who[at]].name) + "</a>";
    }
    return links;
}

// Most made first; of as many, in the order of their names.
template <typename Groups> static auto mostMadeFirst(const Groups& groups) {
    std::vector<std::pair<std::string, typename Groups::mapped_type>> sorted(groups.begin(),
                                                                             groups.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& one, const auto& other) {
        return one.second.size() > other.second.size();
    });
    return sorted;
}

// The class's mistakes in a few kinds (kindOfMistake()), each with how many made it, and
// under it the mistakes of that kind (the hints' first words), each with how many made it and
// links to their rows. A kind that holds no hints, such as "crashed", links to its rows itself.
static std::string mistakesSummary(const std::vector<Verdict>& verdicts) {
    std::map<std::string, std::vector<size_t>> byKind;
    std::map<std::string, std::map<std::string, std::vector<size_t>>> byMistake;
    for (size_t at = 0; at < verdicts.size(); ++at) {
        const std::string kind = kindOfMistake(verdicts[at]);
        if (!kind.empty()) {
            byKind[kind].push_back(at);
            if (verdicts[at].verdict == "wrong") {
                byMistake[kind][verdicts[at].kind].push_back(at);
            }
        }
    }
    if (byKind.empty()) {
        return "";
    }
    std::string table = "<h2>What went wrong</h2>\n<table class=\"mistakes\">\n<tr><th>Mistake"
                        "</th><th>Students</th><th>Who</th></tr>\n";
    for (const auto& [kind, who] : mostMadeFirst(byKind)) {
        const auto mistakes = byMistake.find(kind);
        table += "<tbody><tr class=\"kind\"><th scope=\"rowgroup\">" + htmlEscaped(kind) +
                 "</th><td>" + std::to_string(who.size()) + "</td><td>" +
                 (mistakes == byMistake.end() ? linksTo(verdicts, who) : "") + "</td></tr>\n";
        if (mistakes != byMistake.end()) {
            for (const auto& [mistake, made] : mostMadeFirst(mistakes->second)) {
                table += "<tr><td class=\"hint\">" + htmlEscaped(mistake) + "</td><td>" +
                         std::to_string(made.size()) + "</td><td>" + linksTo(verdicts, made) +
                         "</td></tr>\n";
            }
        }
        table += "</tbody>\n";
    }
    return table + "</table>\n<h2>Every student</h2>\n";
}

static std::string studentRow(const Verdict& verdict, size_t number, const std::string& right) {
    std::string row = "<tr id=\"" + anchorOf(number) + "\"><td>" + htmlEscaped(verdict.name) +
                      "</td><td>" + feedbackHtml(verdict) + drawingHtml(verdict);
    if (!verdict.compilerMessages.empty()) {
        row += "<details><summary>The compiler's messages</summary><pre>" +
               htmlEscaped(verdict.compilerMessages) + "</pre></details>";
    }
    return row + "</td><td>" + inlinePicture(verdict.shown, "after r, with this conversion") +
           "</td><td>" + right + "</td></tr>\n";
}

// Every student's row, made on all our cores: each holds pictures encoded as PNG, which one core
// would take most of a second for in a class of 200.
static std::vector<std::string> studentRows(const std::vector<Verdict>& verdicts,
                                            const std::string& right) {
    std::vector<std::string> rows(verdicts.size());
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t at; (at = next++) < rows.size();) {
            rows[at] = studentRow(verdicts[at], at, right);
        }
    };
    std::vector<std::thread> workers;
    for (unsigned core = 0; core < coresOfOurs(); ++core) {
        workers.emplace_back(work);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return rows;
}

std::string reportHtml(const std::vector<Verdict>& verdicts, const std::string& limitsLine) {
    std::string page = pageStart;
    page += "<h1>Class check of the exercise</h1>\n<p>" + htmlEscaped(summaryLine(verdicts)) +
            "</p>\n<p>" + htmlEscaped(limitsLine) + "</p>\n";
    page += mistakesSummary(verdicts);
    page += "<table>\n<tr><th>Student</th><th>Verdict</th><th>The GL window after r, with the "
            "student's conversion</th><th>As it should be</th></tr>\n";
    const std::string right = inlinePicture(rightShown(), "after r, as it should be");
    for (const std::string& row : studentRows(verdicts, right)) {
        page += row;
    }
    return page + "</table>\n</body>\n</html>\n";
}
