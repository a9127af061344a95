#include "verdict.h"

#include <csignal>
#include <cstdint>
#include <cstring>

#include "large_pictures.h"
#include "oracle.h"
#include "platform.h"
#include "test_card.h"

std::string encodedRequests(const std::vector<Request>& requests) {
    std::string encoded;
    for (const Request& request : requests) {
        const RequestHeader header = headerOf(request);
        encoded.append(reinterpret_cast<const char*>(&header), sizeof header);
        encoded.append(request.bytes.begin(), request.bytes.end());
    }
    return encoded;
}

// What the GL window shows of the demo card's bytes in OpenGL order: the bottom row first, red
// first. Nothing when the conversions stopped before the card.
static cv::Mat shownByGl(const Request& request, const Bytes& bytes) {
    if (bytes.empty()) {
        return cv::Mat();
    }
    cv::Mat pixels(request.height, request.width, CV_8UC3, const_cast<unsigned char*>(bytes.data()),
                   size_t(request.widthStep));
    return expectedConversion(pixels);
}

cv::Mat rightShown() {
    return drawTestCard();
}

Verdict plainVerdict(const char* verdict, const std::string& reason) {
    return Verdict{"", verdict, reason, "", 0, checkedPictures(), cv::Mat(), cv::Mat(), verdict,
                   "", "",      {},     {}, {}};
}

static bool mentions(const std::string& text, std::initializer_list<const char*> words) {
    for (const char* word : words) {
        if (text.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        all.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return all;
}

std::vector<std::string> ownWarnings(const std::string& messages, const std::string& shownPath) {
    std::vector<std::string> warnings;
    for (const std::string& line : lines(messages)) {
        if (warnings.size() < 3 && line.rfind(shownPath + ":", 0) == 0 &&
            line.find(": warning: ") != std::string::npos) {
            warnings.push_back(line);
        }
    }
    return warnings;
}

// The compiler's first error: an "error:" line of the compiler, else the linker's complaint.
static std::string firstError(const std::string& messages) {
    const std::vector<std::string> all = lines(messages);
    for (const char* mark : {"error:", "undefined reference", "multiple definition"}) {
        for (const std::string& line : all) {
            if (line.find(mark) != std::string::npos && line.find("collect2:") != 0) {
                return line;
            }
        }
    }
    for (const std::string& line : all) {
        if (!line.empty()) {
            return line;
        }
    }
    return "the compiler made no program";
}

static bool ranOutOfMemory(const SandboxRun& run) {
    return run.memoryLimitReached ||
           mentions(run.output, {"Out of memory!", "std::bad_alloc", "out of memory",
                                 "virtual memory exhausted", "Cannot allocate memory"});
}

static bool tooSlow(const SandboxRun& run) {
    return run.ending == Ending::timedOut ||
           (run.ending == Ending::signalled && run.code == SIGXCPU);
}

// How a step that was too slow passed its time, `seconds` of processor time for each process
// or `clockSeconds` on the clock: "compiling took more than 20 s of processor time".
static std::string howTooSlow(const SandboxRun& run, const char* step, double seconds,
                              double clockSeconds) {
    if (run.ending == Ending::timedOut) {
        return std::string(step) + "was still not done after " + secondsText(clockSeconds) +
               ", where no process of it had computed for " + secondsText(seconds);
    }
    return std::string(step) + "took more than " + secondsText(seconds) + " of processor time";
}

Verdict compileVerdict(const SandboxRun& compile) {
    if (compile.ending == Ending::notStarted) {
        return plainVerdict("does not compile", "the sandbox could not start: " + compile.output);
    }
    if (compile.ending == Ending::exited && compile.code == 0 && !compile.results.empty()) {
        return plainVerdict("", "");
    }
    if (tooSlow(compile)) {
        return plainVerdict("too slow",
                            howTooSlow(compile, "compiling ", compileSeconds, compileClockSeconds));
    }
    if (ranOutOfMemory(compile)) {
        return plainVerdict("too much memory", "compiling needed more than 512 MiB");
    }
    Verdict verdict = plainVerdict("does not compile", firstError(compile.output));
    if (compile.ending == Ending::signalled) {
        verdict.reason =
            "the compiler was ended by " + signalName(compile.code) + ": " +
            (compile.code == SIGXFSZ ? "its output passed 16 MiB" : firstError(compile.output));
    }
    verdict.compilerMessages = compile.output;
    return verdict;
}

Verdict runVerdict(const SandboxRun& run, const std::vector<Request>& requests) {
    if (run.ending == Ending::notStarted) {
        return plainVerdict("crashed", "the sandbox could not start: " + run.output);
    }
    // The library did not load: a name it uses that nothing defines, as the linker would say.
    if (run.ending == Ending::exited && run.code == notLoadedStatus && run.results.empty()) {
        Verdict verdict = plainVerdict("does not compile", firstError(run.errors));
        verdict.compilerMessages = run.errors;
        return verdict;
    }
    std::vector<RunDone> runs;
    const bool decoded = decodedRuns(run.results, runs);
    const bool ranToItsEnd = run.ending == Ending::exited && run.code == 0;
    if (!decoded || runs.empty() || !ranToItsEnd) {
        if (tooSlow(run)) {
            return plainVerdict("too slow", howTooSlow(run, "", runSeconds, runClockSeconds));
        }
        if (ranOutOfMemory(run)) {
            return plainVerdict("too much memory", "needed more than 512 MiB");
        }
        if (!decoded || runs.empty()) {
            const std::string how =
                run.ending == Ending::signalled
                    ? signalName(run.code) + (run.outputCut ? ", its output past 16 MiB," : "")
                    : "exit status " + std::to_string(run.code);
            return plainVerdict("crashed",
                                how + " before converting any picture" +
                                    (run.errors.empty()
                                         ? ""
                                         : ": " + run.errors.substr(run.errors.size() > 300
                                                                        ? run.errors.size() - 300
                                                                        : 0)));
        }
    }
    const Judgement judgement = judgeRuns(runs);
    if (judgement.verdict == "crashed" && run.memoryLimitReached) {
        return plainVerdict("too much memory", "needed more than 512 MiB: " + judgement.reason);
    }
    Verdict verdict = plainVerdict(judgement.verdict.c_str(), judgement.reason);
    verdict.picturesRight = judgement.picturesRight;
    verdict.pictures = judgement.pictures;
    const size_t card = requests.size() - 2; // the demo card, before the photo
    verdict.shown = shownByGl(requests[card], cardAfter(runs));
    verdict.drawing = judgement.drawing;
    verdict.drawingTable = judgement.drawingTable;
    verdict.pictureLines = judgement.lines;
    verdict.kind = judgement.verdict == "ok" ? "" : judgement.kind;
    return verdict;
}

bool cardComesOutRight(const Verdict& verdict) {
    const cv::Mat right = rightShown();
    return !verdict.shown.empty() && verdict.shown.size() == right.size() &&
           verdict.shown.type() == right.type() &&
           cv::norm(verdict.shown, right, cv::NORM_INF) == 0;
}

// Cuts `text` at the first `mark`: what follows goes into `after`.
static std::string cutAt(const std::string& text, const std::string& mark, std::string& after) {
    const size_t at = text.find(mark);
    if (at == std::string::npos) {
        return text;
    }
    after = text.substr(at + mark.size());
    return text.substr(0, at);
}

// What a wrong verdict whose demo card comes out right says of it: on which of the check's
// other pictures the mistake shows, as their lines tell, where the verdict has them.
static std::string cardRightWords(const Verdict& verdict) {
    bool photoWrong = false, smallWrong = false;
    for (const PictureLine& line : verdict.pictureLines) {
        if (!line.right) {
            (line.label == photoLabel() ? photoWrong : smallWrong) = true;
        }
    }
    const std::string right = "The demo card comes out right";
    if (photoWrong && !smallWrong) {
        return right + ": the mistake shows on the photo only.";
    }
    if (photoWrong) {
        return right + ": the mistake shows on the check's smaller pictures and on the photo.";
    }
    if (!smallWrong && !verdict.pictureLines.empty()) {
        return right + "."; // every picture's bytes are right: the mistake is not in them
    }
    return right + ": the mistake shows on the check's smaller pictures only.";
}

Feedback feedbackOf(const Verdict& verdict) {
    Feedback feedback{verdict.verdict, verdict.reason, "", "", "", verdict.warnings, ""};
    // Only the judge's own lines carry a hint or a note; any other reason may hold the
    // student's text (what a crashing program wrote), which is never taken for one.
    if (verdict.verdict == "wrong" || verdict.verdict == "ok") {
        feedback.line =
            cutAt(cutAt(verdict.reason, "; note: ", feedback.note), "; hint: ", feedback.hint);
    }
    if (verdict.pictures > 0) {
        feedback.pictures = std::to_string(verdict.picturesRight) + " of " +
                            std::to_string(verdict.pictures) + " pictures right.";
    }
    if (verdict.verdict != "ok" && cardComesOutRight(verdict)) {
        feedback.card = cardRightWords(verdict);
    }
    return feedback;
}

std::string feedbackText(const Verdict& verdict) {
    const Feedback feedback = feedbackOf(verdict);
    std::string text = feedback.verdict + "\n" + feedback.line + "\n";
    if (!feedback.hint.empty()) {
        text += "Hint: " + feedback.hint + "\n";
    }
    if (!feedback.note.empty()) {
        text += "Note: " + feedback.note + "\n";
    }
    if (!feedback.pictures.empty()) {
        text += feedback.pictures + "\n";
    }
    if (!feedback.warnings.empty()) {
        text += "The compiler warned:\n";
        for (const std::string& warning : feedback.warnings) {
            text += "  " + warning + "\n";
        }
    }
    if (!feedback.card.empty()) {
        text += feedback.card + "\n";
    }
    text.pop_back(); // the last line's end
    return text;
}
