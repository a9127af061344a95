// The class report: a teacher reads where the class stands in a minute, on the first printed
// page, and prints a class of 200 in a few pages. The students who need a look come first, each
// with their drawing and the GL window's picture where it differs from the right one; the ok
// ones take a line each.
#include "outputs.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "html.h"
#include "kit.h"

// The students of a part of the report, by their place in the list of verdicts, so in the order
// of results.csv.
using Students = std::vector<size_t>;

// A part of the report and of its chart: the students of one verdict, of one kind of mistake, or
// of one place where runs stopped; the anchor its bar and its line of the summary link to.
struct Group {
    std::string label;
    std::string anchor;
    Students who;
    std::vector<Group> parts; // a verdict's kinds; a kind's places where runs stopped
};

static const std::string pageStart = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'">
<title>Class check of the exercise</title>
<style>
body { font-family: sans-serif; margin: 1.5em; color: #222; overflow-wrap: break-word; }
table { border-collapse: collapse; }
td, th { border-top: 1px solid #ccc; padding: 0.5em; text-align: left; vertical-align: top; }
.verdict { font-weight: bold; }
.ok { color: #186a1d; }
.bad { color: #a11; }
.none { padding: 1em; background: #eee; color: #888; }
pre { white-space: pre-wrap; max-width: 60em; }
.warnings ul { margin: 0.2em 0; padding-left: 1.5em; }
.warnings code { white-space: pre-wrap; }
img { display: block; }
/* The drawing's table for a screen reader, off the screen, widens no page. */
.drawing { margin: 0; position: relative; overflow: hidden; }
table.mistakes td, table.mistakes th { padding: 0.2em 0.5em; }
table.mistakes a { color: inherit; }
.drawing img { max-width: 100%; height: auto; }
figcaption { font-size: 0.9em; color: #555; max-width: 30em; }
td p { margin: 0 0 0.4em; }
td.feedback { max-width: 40em; }
/* A name of any length wraps rather than widen the page. */
tr[id] > td:first-child, table.mistakes td, ul.oks li { overflow-wrap: anywhere; }
table.mistakes tr.kind th { border-top: 2px solid #888; }
table.mistakes td.hint { padding-left: 1.5em; }
.chart { max-width: 100%; height: auto; }
.chart a text { fill: #222; }
.chart a:hover rect, .chart a:focus rect { opacity: 0.7; }
ul.oks { columns: 17em; column-gap: 2em; padding: 0; list-style: none; }
ul.oks li { break-inside: avoid; padding: 0.1em 0; }
h2, h3 { margin: 1.2em 0 0.4em; }
@media print {
  @page { margin: 1.2cm; }
  body { margin: 0; font-size: 9pt; }
  .summary { break-after: page; }
  tr, figure { break-inside: avoid; }
  h2, h3 { break-after: avoid; }
  td { padding: 0.3em; }
  td.card img { width: 110px; height: auto; }
  .drawing img { max-height: 210px; width: auto; }
  figcaption { display: none; }
  .drawing { overflow: visible; } /* clipped, the drawings printed on twice the pages */
  ul.oks { columns: 3; }
}
)" + std::string(textFormStyle) + R"(</style>
</head>
<body>
)";

static std::string anchorOf(size_t number) {
    return "student-" + std::to_string(number + 1);
}

// Links to the rows of the students at `who`.
static std::string linksTo(const std::vector<Verdict>& verdicts, const Students& who) {
    std::string links;
    for (size_t at = 0; at < who.size(); ++at) {
        links += std::string(at == 0 ? "" : ", ") + "<a href=\"#" + anchorOf(who[at]) + "\">" +
                 htmlEscaped(verdicts[who[at]].name) + "</a>";
    }
    return links;
}

static std::string studentsWord(size_t count) {
    return std::to_string(count) + (count == 1 ? " student" : " students");
}

// Most made first; of as many, in the order of their names.
static std::vector<std::pair<std::string, Students>>
mostMadeFirst(const std::map<std::string, Students>& groups) {
    std::vector<std::pair<std::string, Students>> sorted(groups.begin(), groups.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& one, const auto& other) {
        return one.second.size() > other.second.size();
    });
    return sorted;
}

// The verdicts as the summary counts them, and after them any other a verdict holds, so that
// no student is left out of the report.
static std::vector<std::string> verdictsOfClass(const std::vector<Verdict>& verdicts) {
    std::vector<std::string> names = verdictNames;
    for (const Verdict& verdict : verdicts) {
        if (std::find(names.begin(), names.end(), verdict.verdict) == names.end()) {
            names.push_back(verdict.verdict);
        }
    }
    return names;
}

// `who` split by `partOf` (a student whose part is "" is in none), most made first, each part
// with the next anchor of `numbered`.
template <typename PartOf>
static std::vector<Group> partsOf(const Students& who, PartOf partOf, int& numbered) {
    std::map<std::string, Students> byPart;
    for (size_t at : who) {
        const std::string part = partOf(at);
        if (!part.empty()) {
            byPart[part].push_back(at);
        }
    }
    std::vector<Group> parts;
    for (const auto& [part, members] : mostMadeFirst(byPart)) {
        parts.push_back(Group{part, "kind-" + std::to_string(++numbered), members, {}});
    }
    return parts;
}

// The class by verdict, ok and wrong always there; wrong split by kind of mistake
// (kindOfMistake()), and a run that stopped short by where it stopped (whereItStopped()).
static std::vector<Group> groupsOf(const std::vector<Verdict>& verdicts) {
    std::vector<Group> groups;
    int numbered = 0;
    for (const std::string& name : verdictsOfClass(verdicts)) {
        Group group{name, "verdict-" + std::to_string(groups.size() + 1), {}, {}};
        for (size_t at = 0; at < verdicts.size(); ++at) {
            if (verdicts[at].verdict == name) {
                group.who.push_back(at);
            }
        }
        if (group.who.empty() && name != "ok" && name != "wrong") {
            continue;
        }
        if (name == "wrong") {
            group.parts = partsOf(
                group.who, [&](size_t at) { return kindOfMistake(verdicts[at]); }, numbered);
        } else {
            group.parts = partsOf(
                group.who, [&](size_t at) { return whereItStopped(verdicts[at]); }, numbered);
        }
        groups.push_back(group);
    }
    return groups;
}

// What a part's bar and heading say: a kind as it is, a place with its verdict ("crashed on
// pictures of one row", "crashed after other pictures", "too slow: took more than 10 s of processor
// time").
static std::string partLabel(const Group& verdict, const Group& part) {
    if (verdict.label == "wrong") {
        return part.label;
    }
    const bool place = part.label.rfind("on ", 0) == 0 || part.label.rfind("after ", 0) == 0;
    return verdict.label + (place ? " " : ": ") + part.label;
}

// ---------------------------------------------------------------------------------------------
// The chart: a bar for each verdict, then one for each kind of mistake and place where runs
// stopped, each a link to its students. Its words are text in the SVG, so they print and a
// screen reader reads each bar as one link ("wrong: 40 students"); the bar's tooltip names the
// students.

static const int chartWidth = 680, labelEnd = 290, barStart = 300, barLongest = 300,
                 lineHeight = 22, barHeight = 15;

struct Bar {
    std::string label, anchor, colour;
    Students who;
};

// `label` cut to about `characters` characters (not bytes) with an ellipsis: the bar's link
// says it whole.
static std::string cutLabel(const std::string& label, size_t characters) {
    size_t count = 0;
    for (size_t at = 0; at < label.size(); ++at) {
        if ((static_cast<unsigned char>(label[at]) & 0xC0) != 0x80 && ++count > characters) {
            return label.substr(0, at) + "…";
        }
    }
    return label;
}

static std::string namesOf(const std::vector<Verdict>& verdicts, const Students& who) {
    std::string names;
    for (size_t at : who) {
        names += (names.empty() ? "" : ", ") + verdicts[at].name;
    }
    return names;
}

static std::string barSvg(const std::vector<Verdict>& verdicts, const Bar& bar, size_t most,
                          int y) {
    const int length =
        most == 0 ? 0 : std::max(bar.who.empty() ? 0 : 2, int(barLongest * bar.who.size() / most));
    const std::string count = std::to_string(bar.who.size());
    const std::string text = "y=\"" + std::to_string(y + barHeight - 3) + "\"";
    return "<a href=\"#" + bar.anchor + "\" aria-label=\"" +
           htmlEscaped(bar.label + ": " + studentsWord(bar.who.size())) + "\"><title>" +
           htmlEscaped(namesOf(verdicts, bar.who)) + "</title><text x=\"" +
           std::to_string(labelEnd) + "\" " + text + " text-anchor=\"end\">" +
           htmlEscaped(cutLabel(bar.label, 40)) + "</text><rect x=\"" + std::to_string(barStart) +
           "\" y=\"" + std::to_string(y) + "\" width=\"" + std::to_string(length) + "\" height=\"" +
           std::to_string(barHeight) + "\" fill=\"" + bar.colour + "\"></rect><text x=\"" +
           std::to_string(barStart + length + 6) + "\" " + text + ">" + count + "</text></a>\n";
}

static std::vector<Bar> verdictBars(const std::vector<Group>& groups) {
    std::vector<Bar> bars;
    for (const Group& group : groups) {
        bars.push_back(
            Bar{group.label, group.anchor, group.label == "ok" ? "#3c9a44" : "#c0392b", group.who});
    }
    return bars;
}

static std::vector<Bar> partBars(const std::vector<Group>& groups) {
    std::vector<Bar> bars;
    for (const Group& group : groups) {
        for (const Group& part : group.parts) {
            bars.push_back(Bar{partLabel(group, part), part.anchor, "#d4802a", part.who});
        }
    }
    return bars;
}

static std::string chartSvg(const std::vector<Verdict>& verdicts,
                            const std::vector<Group>& groups) {
    const std::vector<std::vector<Bar>> sections = {verdictBars(groups), partBars(groups)};
    const char* const headings[] = {"Verdicts", "Kinds of mistake, and where runs stopped"};
    std::string body;
    int y = 0;
    for (size_t section = 0; section < sections.size(); ++section) {
        if (sections[section].empty()) {
            continue;
        }
        y += lineHeight;
        body += "<text x=\"0\" y=\"" + std::to_string(y - 6) + "\" font-weight=\"bold\">" +
                headings[section] + "</text>\n";
        // Each section to its own scale: the kinds split the faulty few, whose bars would be
        // slivers beside those of a class mostly ok.
        size_t most = 0;
        for (const Bar& bar : sections[section]) {
            most = std::max(most, bar.who.size());
        }
        for (const Bar& bar : sections[section]) {
            body += barSvg(verdicts, bar, most, y);
            y += lineHeight;
        }
        y += lineHeight / 2;
    }
    return "<svg class=\"chart\" role=\"group\" aria-label=\"The class by verdict and kind of "
           "mistake\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           std::to_string(chartWidth) + "\" height=\"" + std::to_string(y) + "\" viewBox=\"0 0 " +
           std::to_string(chartWidth) + " " + std::to_string(y) +
           "\" font-family=\"sans-serif\" font-size=\"13\">\n" + body + "</svg>\n";
}

// ---------------------------------------------------------------------------------------------
// The summary in text: each kind of mistake with how many made it, and under it the mistakes of
// that kind (the hints' first words) or the places where the runs stopped, each with how many
// and links to their rows. A kind with neither, such as "does not compile", links to its rows
// itself.

// A kind's line, then a line for each of `under`; a kind with nothing under it links to its
// students itself.
static std::string kindRows(const std::vector<Verdict>& verdicts, const Group& kind,
                            const std::vector<std::pair<std::string, Students>>& under) {
    std::string rows = "<tbody><tr class=\"kind\"><th scope=\"rowgroup\"><a href=\"#" +
                       kind.anchor + "\">" + htmlEscaped(kind.label) + "</a></th><td>" +
                       std::to_string(kind.who.size()) + "</td><td>" +
                       (under.empty() ? linksTo(verdicts, kind.who) : "") + "</td></tr>\n";
    for (const auto& [label, who] : under) {
        rows += "<tr><td class=\"hint\">" + htmlEscaped(label) + "</td><td>" +
                std::to_string(who.size()) + "</td><td>" + linksTo(verdicts, who) + "</td></tr>\n";
    }
    return rows + "</tbody>\n";
}

// The mistakes of a kind of wrong: the hints' first words.
static std::vector<std::pair<std::string, Students>>
mistakesOf(const std::vector<Verdict>& verdicts, const Students& who) {
    std::map<std::string, Students> byMistake;
    for (size_t at : who) {
        byMistake[verdicts[at].kind].push_back(at);
    }
    return mostMadeFirst(byMistake);
}

static std::string mistakesTable(const std::vector<Verdict>& verdicts,
                                 const std::vector<Group>& groups) {
    std::string rows;
    for (const Group& group : groups) {
        if (group.label == "ok" || group.who.empty()) {
            continue;
        }
        if (group.label == "wrong") {
            for (const Group& kind : group.parts) {
                rows += kindRows(verdicts, kind, mistakesOf(verdicts, kind.who));
            }
            continue;
        }
        std::vector<std::pair<std::string, Students>> places;
        for (const Group& place : group.parts) {
            places.emplace_back(place.label, place.who);
        }
        rows += kindRows(verdicts, group, places);
    }
    if (rows.empty()) {
        return "";
    }
    return "<h2>What went wrong</h2>\n<table class=\"mistakes\">\n<tr><th>Mistake</th><th>"
           "Students</th><th>Who</th></tr>\n" +
           rows + "</table>\n";
}

// ---------------------------------------------------------------------------------------------
// The students.

static std::string studentRow(const Verdict& verdict, size_t number, const std::string& right) {
    std::string row = "<tr id=\"" + anchorOf(number) + "\"><td>" + htmlEscaped(verdict.name) +
                      "</td><td class=\"feedback\">" + feedbackHtml(verdict);
    if (!verdict.compilerMessages.empty()) {
        row += "<details><summary>The compiler's messages</summary><pre>" +
               htmlEscaped(verdict.compilerMessages) + "</pre></details>";
    }
    row += "</td><td>" + drawingHtml(verdict) + "</td>";
    // A card that comes out right says so in the feedback: the picture would add nothing.
    if (cardComesOutRight(verdict)) {
        return row + "<td></td><td></td></tr>\n";
    }
    return row + "<td class=\"card\">" +
           inlinePicture(verdict.shown, "after r, with this conversion") +
           "</td><td class=\"card\">" + right + "</td></tr>\n";
}

// Every faulty student's row, made on all our cores: each holds pictures encoded as PNG, which
// one core would take most of a second for in a class of 200. Rows of ok students are "".
static std::vector<std::string> studentRows(const std::vector<Verdict>& verdicts,
                                            const std::string& right) {
    std::vector<std::string> rows(verdicts.size());
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t at; (at = next++) < rows.size();) {
            if (verdicts[at].verdict != "ok") {
                rows[at] = studentRow(verdicts[at], at, right);
            }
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

static std::string rowsTable(const std::vector<std::string>& rows, const Students& who) {
    std::string table = "<table>\n<thead><tr><th>Student</th><th>Verdict</th><th>The smallest "
                        "picture that came out wrong</th><th>The GL window after r, with the "
                        "student's conversion</th><th>As it should be</th></tr></thead>\n";
    for (size_t at : who) {
        table += rows[at];
    }
    return table + "</table>\n";
}

static std::string heading(const char* level, const std::string& anchor, const std::string& label,
                           size_t count) {
    return "<" + std::string(level) + " id=\"" + anchor + "\">" + htmlEscaped(label) + ": " +
           studentsWord(count) + "</" + level + ">\n";
}

// An ok student in one line: the name, the verdict and the pictures right.
static std::string okLine(const Verdict& verdict, size_t number) {
    return "<li id=\"" + anchorOf(number) + "\">" + htmlEscaped(verdict.name) +
           ": <span class=\"verdict ok\">" + htmlEscaped(verdict.verdict) + "</span>, " +
           std::to_string(verdict.picturesRight) + " of " + std::to_string(verdict.pictures) +
           " pictures right</li>\n";
}

// The students of `group` that none of its parts holds: all of them where it has none, and
// any whose reason says nothing of where.
static Students inNoPart(const Group& group) {
    Students placed;
    for (const Group& part : group.parts) {
        placed.insert(placed.end(), part.who.begin(), part.who.end());
    }
    Students none;
    for (size_t at : group.who) {
        if (std::find(placed.begin(), placed.end(), at) == placed.end()) {
            none.push_back(at);
        }
    }
    return none;
}

static std::string studentsHtml(const std::vector<Verdict>& verdicts,
                                const std::vector<Group>& groups) {
    const std::vector<std::string> rows =
        studentRows(verdicts, inlinePicture(rightShown(), "after r, as it should be"));
    // Each verdict the chart has a bar for has its heading, "ok: 0 students" too, for the bar
    // to lead to.
    std::string html, oks;
    for (const Group& group : groups) {
        if (group.label == "ok") {
            oks = heading("h2", group.anchor, group.label, group.who.size());
            for (size_t at : group.who) {
                oks += (at == group.who.front() ? "<ul class=\"oks\">\n" : "") +
                       okLine(verdicts[at], at) + (at == group.who.back() ? "</ul>\n" : "");
            }
            continue;
        }
        html += heading("h2", group.anchor, group.label, group.who.size());
        const Students unplaced = inNoPart(group);
        if (!unplaced.empty()) {
            html += rowsTable(rows, unplaced);
        }
        for (const Group& part : group.parts) {
            html += heading("h3", part.anchor, partLabel(group, part), part.who.size()) +
                    rowsTable(rows, part.who);
        }
    }
    return html + oks;
}

std::string reportHtml(const std::vector<Verdict>& verdicts, const std::string& limitsLine) {
    const std::vector<Group> groups = groupsOf(verdicts);
    std::string page = pageStart;
    page += "<div class=\"summary\">\n<h1>Class check of the exercise</h1>\n<p>" +
            htmlEscaped(summaryLine(verdicts)) + "</p>\n<p>" + htmlEscaped(limitsLine) + "</p>\n";
    page += chartSvg(verdicts, groups) + mistakesTable(verdicts, groups) + "</div>\n";
    page += studentsHtml(verdicts, groups);
    return page + "</body>\n</html>\n";
}
