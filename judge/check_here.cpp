// The check as check_exercise runs it: the conversion linked into this program, converted in
// the check's runs, each in a child process where the platform has them (fresh.h), and the
// bytes they hand back judged as the class check judges them. Apart from the rest of the
// judge, since it brings in the guarded conversion (guarded.h), which only a program that
// converts pictures itself should carry.
#include "fresh.h"
#include "judge.h"

void makeCheckRunIfAsked(int argc, char** argv, Conversion convert) {
    if (startedForApartWork(argc, argv)) {
        doConvertedRun(convert, askedOf(checkRequests()));
    }
}

int checkConversion(Conversion convert, std::FILE* out) {
    std::fflush(out);
    std::string handedBack;
    convertInRuns(convert, askedOf(checkRequests()),
                  [&handedBack](const unsigned char* bytes, size_t size) {
                      handedBack.append(reinterpret_cast<const char*>(bytes), size);
                  });
    std::vector<RunDone> runs;
    Judgement judgement{0,
                        checkedPictures(),
                        "",
                        "crashed",
                        "the conversions handed back no runs",
                        "crashed",
                        cv::Mat(),
                        {},
                        {},
                        0,
                        0,
                        0,
                        {}};
    if (decodedRuns(handedBack, runs)) {
        judgement = judgeRuns(runs);
    }
    std::fputs(judgement.text.c_str(), out);
    std::fprintf(out, "verdict: %s: %s\n", judgement.verdict.c_str(), judgement.reason.c_str());
    return judgement.verdict == "ok" ? 0 : 1;
}
