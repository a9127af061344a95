#include "outputs.h"

#include <algorithm>
#include <map>

#include "html.h"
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
    std::string csv = "student,verdict,pictures_right,pictures,detail,name,id,mistake\r\n";
    for (const Verdict& verdict : verdicts) {
        csv += csvCell(verdict.student) + "," + csvCell(verdict.verdict) + "," +
               std::to_string(verdict.picturesRight) + "," + std::to_string(verdict.pictures) +
               "," + csvCell(verdict.reason) + "," + csvCell(verdict.name) + "," +
               csvCell(verdict.id) + "," + csvCell(verdict.kind) + "\r\n";
    }
    return csv;
}

static const char* const pageStart = R"(<!DOCTYPE html>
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
</style>
</head>
<body>
)";

static std::string anchorOf(size_t number) {
    return "student-" + std::to_string(number + 1);
}

// Each kind of mistake the class made, how many made it, and links to their rows: most made
// first.
static std::string mistakesSummary(const std::vector<Verdict>& verdicts) {
    std::map<std::string, std::vector<size_t>> byKind;
    for (size_t at = 0; at < verdicts.size(); ++at) {
        if (!verdicts[at].kind.empty()) {
            byKind[verdicts[at].kind].push_back(at);
        }
    }
    if (byKind.empty()) {
        return "";
    }
    std::vector<std::pair<std::string, std::vector<size_t>>> kinds(byKind.begin(), byKind.end());
    std::stable_sort(kinds.begin(), kinds.end(), [](const auto& one, const auto& other) {
        return one.second.size() > other.second.size();
    });
    std::string table = "<h2>What went wrong</h2>\n<table class=\"mistakes\">\n<tr><th>Mistake"
                        "</th><th>Students</th><th>Who</th></tr>\n";
    for (const auto& [kind, who] : kinds) {
        table +=
            "<tr><td>" + htmlEscaped(kind) + "</td><td>" + std::to_string(who.size()) + "</td><td>";
        for (size_t at = 0; at < who.size(); ++at) {
            table += std::string(at == 0 ? "" : ", ") + "<a href=\"#" + anchorOf(who[at]) + "\">" +
                     htmlEscaped(verdicts[who[at]].name) + "</a>";
        }
        table += "</td></tr>\n";
    }
    return table + "</table>\n<h2>Every student</h2>\n";
}

static std::string studentRow(const Verdict& verdict, size_t number, const std::string& right) {
    const bool ok = verdict.verdict == "ok";
    std::string row = "<tr id=\"" + anchorOf(number) + "\"><td>" + htmlEscaped(verdict.name) +
                      "</td><td><span class=\"verdict " + (ok ? "ok" : "bad") + "\">" +
                      htmlEscaped(verdict.verdict) + "</span><br>" + htmlEscaped(verdict.reason) +
                      warningsHtml(verdict) +
                      (ok || !cardComesOutRight(verdict)
                           ? ""
                           : "<p>The demo card comes out right: the mistake shows on the check's "
                             "smaller pictures only.</p>") +
                      drawingHtml(verdict);
    if (!verdict.compilerMessages.empty()) {
        row += "<details><summary>The compiler's messages</summary><pre>" +
               htmlEscaped(verdict.compilerMessages) + "</pre></details>";
    }
    return row + "</td><td>" + inlinePicture(verdict.shown, "after r, with this conversion") +
           "</td><td>" + right + "</td></tr>\n";
}

std::string reportHtml(const std::vector<Verdict>& verdicts, const std::string& limitsLine) {
    std::string page = pageStart;
    page += "<h1>Class check of the exercise</h1>\n<p>" + htmlEscaped(summaryLine(verdicts)) +
            "</p>\n<p>" + htmlEscaped(limitsLine) + "</p>\n";
    page += mistakesSummary(verdicts);
    page += "<table>\n<tr><th>Student</th><th>Verdict</th><th>The GL window after r, with the "
            "student's conversion</th><th>As it should be</th></tr>\n";
    const std::string right = inlinePicture(rightShown(), "after r, as it should be");
    for (size_t at = 0; at < verdicts.size(); ++at) {
        page += studentRow(verdicts[at], at, right);
    }
    return page + "</table>\n</body>\n</html>\n";
}
