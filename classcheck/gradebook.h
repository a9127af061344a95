// The grades back into a learning platform: its own gradebook file, read as the platform gives
// it and written back with only the cells of the students judged filled in, so that it uploads
// as it stands.
//   Moodle's grading worksheet: the columns "Identifier" ("Participant 4720"), "Grade",
//     "Maximum Grade" and, where feedback comments are on, "Feedback comments".
//   Canvas's gradebook export: the columns "Student" and "ID", one column for each assignment
//     ("Pixel order exercise (4242)"), and a row "Points Possible" with each one's maximum.
#pragma once

#include <string>
#include <vector>

#include "verdict.h"

// A cell of the file: where its bytes are, and its text as the CSV says it.
struct GradebookCell {
    size_t begin, end;
    std::string text;
};

struct Gradebook {
    std::string bytes; // the file as it was
    std::vector<std::vector<GradebookCell>> rows;
    bool moodle; // otherwise Canvas
    int idColumn, gradeColumn;
    int maximumColumn;  // Moodle's "Maximum Grade"
    int feedbackColumn; // Moodle's "Feedback comments"; -1 when there is none
    double points;      // Canvas's "Points Possible" of the assignment
};

// Reads the gradebook at `path`; `assignment` picks Canvas's column by the start of its header
// ("" when there is one). Returns "" or one line that says why it cannot be used.
std::string readGradebook(const std::string& path, const std::string& assignment, Gradebook& book);

// The file with a grade for every student of `verdicts` whose id is in it: the maximum times
// the pictures right over the pictures, with two decimals; on Moodle the verdict's line goes
// into the feedback, as the self-check page shows it (feedbackHtml()). Every other byte is as it
// was. `graded` counts the students filled in.
std::string filledGradebook(const Gradebook& book, const std::vector<Verdict>& verdicts,
                            int& graded);

// Whether the gradebook's file carries feedback back: Moodle's worksheet where it has its
// "Feedback comments" column. Canvas's gradebook import takes grades only.
bool takesFeedback(const Gradebook& book);

// For a gradebook that takes none: name,id,feedback, a row for each student of `verdicts` on
// the gradebook, in its order, with the feedback as the self-check page says it, in plain
// text (feedbackText()), to paste into the platform's comment on the submission.
std::string feedbackCsv(const Gradebook& book, const std::vector<Verdict>& verdicts);
