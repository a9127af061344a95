// What the class check writes for people, all from one list of verdicts: the lines on the
// console, the CSV for a gradebook, and the HTML report with the pictures.
#pragma once

#include <string>
#include <vector>

#include "judge.h"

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
// UTF-8 with CRLF line ends: student,verdict,pictures_right,pictures,detail,name,id.
std::string resultsCsv(const std::vector<Verdict>& verdicts);

// `text` with &, <, >, " and ' written as HTML entities.
std::string htmlEscaped(const std::string& text);
// `picture` as an <img> whose PNG is in the page itself, with `label` as its text; a box that
// says "no picture" when it is empty.
std::string inlinePicture(const cv::Mat& picture, const std::string& label);
// One self-contained page: every picture inline, nothing fetched.
std::string reportHtml(const std::vector<Verdict>& verdicts, const std::string& limitsLine);

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string validUtf8(const std::string& text);
