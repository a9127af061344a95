#include "gradebook.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <csv.h>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

#include "html.h"
#include "outputs.h"

// The file is fed to libcsv a byte at a time, so that each cell's callback comes while the byte
// that ends the cell is being read: that is how a cell's bytes are found.
struct Reading {
    const std::string* bytes;
    std::vector<std::vector<GradebookCell>>* rows;
    size_t at, cellStart;
    bool inRow;
};

static void onCell(void* text, size_t size, void* data) {
    Reading& reading = *static_cast<Reading*>(data);
    size_t begin = reading.cellStart;
    if (!reading.inRow) {
        // The line end of the row before, which libcsv passes over, is no part of this cell.
        while (begin < reading.at &&
               ((*reading.bytes)[begin] == '\r' || (*reading.bytes)[begin] == '\n')) {
            ++begin;
        }
        reading.rows->emplace_back();
        reading.inRow = true;
    }
    reading.rows->back().push_back(
        {begin, reading.at, text != nullptr ? std::string(static_cast<char*>(text), size) : ""});
    reading.cellStart = reading.at + 1;
}

static void onRowEnd(int, void* data) {
    static_cast<Reading*>(data)->inRow = false;
}

static bool parsed(const std::string& bytes, std::vector<std::vector<GradebookCell>>& rows) {
    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
        return false;
    }
    // A byte order mark (as spreadsheets write them) stands before the first cell.
    const size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    Reading reading{&bytes, &rows, start, start, false};
    bool whole = true;
    for (; reading.at < bytes.size() && whole; ++reading.at) {
        whole = csv_parse(&parser, &bytes[reading.at], 1, onCell, onRowEnd, &reading) == 1;
    }
    whole = whole && csv_fini(&parser, onCell, onRowEnd, &reading) == 0;
    csv_free(&parser);
    return whole;
}

// A cell's text without the spaces around it.
static std::string plain(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos
               ? ""
               : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

static int columnNamed(const std::vector<GradebookCell>& header, const std::string& name) {
    for (size_t column = 0; column < header.size(); ++column) {
        if (plain(header[column].text) == name) {
            return int(column);
        }
    }
    return -1;
}

static bool numberIn(const std::string& text, double& number) {
    const std::string digits = plain(text);
    char* end = nullptr;
    number = std::strtod(digits.c_str(), &end);
    return !digits.empty() && end != nullptr && *end == '\0' && number >= 0;
}

// The row of Canvas's maximum points, or -1.
static int pointsRow(const Gradebook& book) {
    for (size_t row = 1; row < book.rows.size(); ++row) {
        if (!book.rows[row].empty() && plain(book.rows[row][0].text) == "Points Possible") {
            return int(row);
        }
    }
    return -1;
}

static std::string chooseAssignment(Gradebook& book, const std::string& assignment) {
    static const std::regex numbered(".*\\([0-9]+\\)");
    const std::vector<GradebookCell>& header = book.rows[0];
    std::vector<int> matching;
    std::string names;
    for (size_t column = 0; column < header.size(); ++column) {
        const std::string name = plain(header[column].text);
        if (std::regex_match(name, numbered) &&
            name.compare(0, assignment.size(), assignment) == 0) {
            matching.push_back(int(column));
            names += (names.empty() ? "" : ", ") + name;
        }
    }
    if (matching.empty()) {
        return assignment.empty() ? "no assignment column in it"
                                  : "no assignment column starts with \"" + assignment + "\"";
    }
    if (matching.size() > 1) {
        return std::to_string(matching.size()) + " assignment columns" +
               (assignment.empty() ? "" : " start with \"" + assignment + "\"") + " (" + names +
               "): choose one with --assignment NAME";
    }
    book.gradeColumn = matching[0];
    const int points = pointsRow(book);
    if (points < 0) {
        return "no \"Points Possible\" row";
    }
    const std::vector<GradebookCell>& maxima = book.rows[size_t(points)];
    if (size_t(book.gradeColumn) >= maxima.size() ||
        !numberIn(maxima[size_t(book.gradeColumn)].text, book.points)) {
        return "the Points Possible of " + names + " is not a number";
    }
    return "";
}

static std::string fromFile(const std::string& path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return "cannot read it";
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return bytes.size() > 64u * 1024 * 1024 ? "over 64 MiB" : "";
}

std::string readGradebook(const std::string& path, const std::string& assignment, Gradebook& book) {
    book = Gradebook{"", {}, false, -1, -1, -1, -1, 0};
    std::string problem = fromFile(path, book.bytes);
    if (problem.empty() && (!parsed(book.bytes, book.rows) || book.rows.empty())) {
        problem = "not a CSV file";
    }
    if (problem.empty()) {
        const std::vector<GradebookCell>& header = book.rows[0];
        if (columnNamed(header, "Identifier") >= 0 && columnNamed(header, "Grade") >= 0) {
            book.moodle = true;
            book.idColumn = columnNamed(header, "Identifier");
            book.gradeColumn = columnNamed(header, "Grade");
            book.maximumColumn = columnNamed(header, "Maximum Grade");
            book.feedbackColumn = columnNamed(header, "Feedback comments");
            if (book.maximumColumn < 0) {
                problem = "a Moodle grading worksheet without its \"Maximum Grade\" column";
            } else if (!assignment.empty()) {
                problem = "a Moodle grading worksheet, which has no assignments to choose from "
                          "with --assignment";
            }
        } else if (columnNamed(header, "Student") >= 0 && columnNamed(header, "ID") >= 0) {
            book.idColumn = columnNamed(header, "ID");
            problem = chooseAssignment(book, assignment);
        } else {
            problem = "neither a Moodle grading worksheet (columns Identifier and Grade) nor a "
                      "Canvas gradebook export (columns Student and ID)";
        }
    }
    return problem.empty() ? "" : "the gradebook " + path + ": " + problem;
}

// The platform's id of the student on a row: Moodle's "Participant 4720" ends with it.
static std::string idOnRow(const Gradebook& book, const std::vector<GradebookCell>& row) {
    if (size_t(book.idColumn) >= row.size()) {
        return "";
    }
    const std::string text = plain(row[size_t(book.idColumn)].text);
    if (!book.moodle) {
        return text;
    }
    static const std::regex participant(".*?([0-9]+)");
    std::smatch parts;
    return std::regex_match(text, parts, participant) ? parts[1].str() : "";
}

struct Edit {
    size_t begin, end;
    std::string bytes;
};

// Puts `text` into the cell at `column` of `row`; a row too short for it is lengthened.
static void setCell(const std::vector<GradebookCell>& row, int column, const std::string& text,
                    std::vector<Edit>& edits) {
    if (size_t(column) < row.size()) {
        edits.push_back({row[size_t(column)].begin, row[size_t(column)].end, csvCell(text)});
    } else {
        const size_t end = row.back().end;
        edits.push_back(
            {end, end, std::string(size_t(column) - row.size() + 1, ',') + csvCell(text)});
    }
}

std::string filledGradebook(const Gradebook& book, const std::vector<Verdict>& verdicts,
                            int& graded) {
    std::map<std::string, const Verdict*> byId;
    for (const Verdict& verdict : verdicts) {
        if (!verdict.id.empty()) {
            byId[verdict.id] = &verdict;
        }
    }
    const int points = book.moodle ? -1 : pointsRow(book);
    std::vector<Edit> edits;
    graded = 0;
    for (size_t at = 1; at < book.rows.size(); ++at) {
        const std::vector<GradebookCell>& row = book.rows[at];
        const auto found = byId.find(idOnRow(book, row));
        double maximum = book.points;
        if (int(at) == points || found == byId.end() ||
            (book.moodle && (size_t(book.maximumColumn) >= row.size() ||
                             !numberIn(row[size_t(book.maximumColumn)].text, maximum)))) {
            continue;
        }
        const Verdict& verdict = *found->second;
        char grade[32];
        std::snprintf(grade, sizeof grade, "%.2f",
                      verdict.pictures > 0 ? maximum * verdict.picturesRight / verdict.pictures
                                           : 0.0);
        setCell(row, book.gradeColumn, grade, edits);
        if (book.moodle && book.feedbackColumn >= 0) {
            // Moodle keeps the comments of a worksheet as HTML.
            setCell(row, book.feedbackColumn, feedbackHtml(verdict), edits);
        }
        ++graded;
    }
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string filled;
    size_t copied = 0;
    for (const Edit& edit : edits) {
        filled.append(book.bytes, copied, edit.begin - copied);
        filled += edit.bytes;
        copied = edit.end;
    }
    return filled + book.bytes.substr(copied);
}

bool takesFeedback(const Gradebook& book) {
    return book.moodle && book.feedbackColumn >= 0;
}

std::string feedbackCsv(const Gradebook& book, const std::vector<Verdict>& verdicts) {
    std::map<std::string, const Verdict*> byId;
    for (const Verdict& verdict : verdicts) {
        byId[verdict.id] = &verdict;
    }
    const int points = book.moodle ? -1 : pointsRow(book);
    std::string csv = "name,id,feedback\r\n";
    for (size_t at = 1; at < book.rows.size(); ++at) {
        const auto found = byId.find(idOnRow(book, book.rows[at]));
        if (int(at) != points && found != byId.end() && !found->first.empty()) {
            const Verdict& verdict = *found->second;
            csv += csvCell(verdict.name) + "," + csvCell(verdict.id) + "," +
                   csvCell(feedbackText(verdict)) + "\r\n";
        }
    }
    return csv;
}
