// The check as check_exercise runs it: the conversion linked into this program, run in a child
// process where the platform has them, and its bytes handed to the judge. Apart from the rest
// of the judge, since it brings in the guarded conversion (guarded.h), which only a program
// that converts pictures itself should carry.
#include <cstring>

#include "judge.h"
#include "platform.h"

// Converts every request, handing back each result as soon as it is there, so that a crash
// shows which picture it came on. Once a conversion has damaged memory of its own, nothing
// more is converted, and nothing freed.
static void convertAll(Conversion convert, const std::vector<Request>& requests,
                       const HandBack& handBack) {
    for (size_t number = 0; number < requests.size(); ++number) {
        const Request& request = requests[number];
        const RequestHeader header{request.width,     request.height, request.channels,
                                   request.widthStep, request.times,  guardBytes};
        Bytes* region = new Bytes(request.bytes);
        const HeapReport report = convertGuarded(convert, header, region->data(), int(number));
        handBack(region->data(), region->size());
        handBack(reinterpret_cast<const unsigned char*>(&report), sizeof report);
        if (report.fault != HeapFault::none) {
            return;
        }
        delete region;
    }
}

int checkConversion(Conversion convert, std::FILE* out) {
    const std::vector<Request>& requests = checkRequests();
    std::fflush(out);
    const ApartRun run =
        runApart([&](const HandBack& handBack) { convertAll(convert, requests, handBack); });
    std::vector<Bytes> results;
    size_t complete = 0;
    Judgement judgement;
    if (cutResults(run.results, requests, results, complete) || stoppedAtFault(results, requests)) {
        judgement = judgeConversion(results);
    } else {
        const std::string how =
            run.signal != 0 ? signalName(run.signal) : "exit status " + std::to_string(run.status);
        judgement = Judgement{0,
                              checkedPictures(),
                              "",
                              "crashed",
                              complete < requests.size()
                                  ? crashDetail(how, requests[complete], run.errorsTail)
                                  : "handed back more bytes than the pictures hold",
                              "",
                              cv::Mat(),
                              {},
                              {},
                              0,
                              0,
                              0,
                              {}};
    }
    std::fputs(judgement.text.c_str(), out);
    std::fprintf(out, "verdict: %s: %s\n", judgement.verdict.c_str(), judgement.reason.c_str());
    return judgement.verdict == "ok" ? 0 : 1;
}
