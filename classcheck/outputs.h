// What the class check writes for people, all from one list of verdicts: the lines on the
// console, the CSV for a gradebook, and the HTML report with the pictures.
#pragma once

#include <string>
#include <vector>

#include "verdict.h"

// `text` made safe to print on a terminal: no control characters (a name could hold escape
// sequences), valid UTF-8.
std::string forTerminal(const std::string& text);

// "name  verdict: reason", the names padded to one width, made safe for a terminal.
std::string verdictLines(const std::vector<Verdict>& verdicts);

// "N students: a ok, b wrong, ..."
std::string summaryLine(const std::vector<Verdict>& verdicts);

// A CSV cell, quoted as RFC 4180 says; one that a spreadsheet would take for a formula (it
// starts with =, +, -, @, a tab or a carriage return) is opened with a single quote.
std::string csvCell(const std::string& text);
// The kind of mistake a verdict shows, one of a few that a class's summary counts: "rows",
// "columns", "channels", "memory", "across calls", "header" or "other" for a wrong verdict,
// read off its line and hint; the verdict itself where it is neither ok nor wrong ("crashed",
// "does not compile", "no submission", "too slow", "too much memory"); "" for ok.
std::string kindOfMistake(const Verdict& verdict);

// Where a run that stopped short stopped (crashed, too slow, too much memory), in the judge's
// own words: "on pictures of one row", "on every picture", "on pictures as large as a photo",
// or the names of the pictures ("on 5 x 3, one channel; 4 x 2, three channels"); where the
// reason names no pictures, its first words ("took more than 10 s of processor time"); "" for any
// other verdict.
std::string whereItStopped(const Verdict& verdict);

// UTF-8 with CRLF line ends: student,verdict,pictures_right,pictures,detail,name,id,mistake,kind
// (mistake: the hint's first words, or the verdict where it is not ok or wrong; kind:
// kindOfMistake()).
std::string resultsCsv(const std::vector<Verdict>& verdicts);

// One self-contained page: every picture inline, nothing fetched (report.cpp). The class at a
// glance first, as a bar chart and as a table, then the students who need a look grouped by
// verdict and kind of mistake, then the ok ones a line each; results.csv's order within each
// group.
std::string reportHtml(const std::vector<Verdict>& verdicts, const std::string& limitsLine);
