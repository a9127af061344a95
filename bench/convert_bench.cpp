// How fast convertCvGl rewrites a camera-sized picture, next to the two things it is best
// measured against: a plain memcpy of the same bytes (one read and one write of each, the floor
// for any rewrite) and OpenCV's cv::flip + cv::cvtColor into buffers made beforehand.
// Prints Google Benchmark's table, then the medians side by side with the two ratios, for the
// version of the inner loop chosen at start and, at 24 MP, for every version this processor
// can run. All on one thread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "convertCvGl.h"
#include "exchangeRows.h"

#ifndef PAIRVIEW_BUILD_TYPE
#define PAIRVIEW_BUILD_TYPE "unknown"
#endif

// 12, 24 (rows unpadded and padded) and 50 megapixels.
static const std::vector<cv::Size> pictureSizes = {
    {4000, 3000}, {6000, 4000}, {6001, 4000}, {8192, 6144}};
static const cv::Size versionsSize = {6000, 4000};

static IplImage* makePicture(const cv::Size& size) {
    IplImage* image = cvCreateImage(cvSize(size.width, size.height), IPL_DEPTH_8U, 3);
    cv::Mat pixels = cv::cvarrToMat(image);
    cv::randu(pixels, 0, 256);
    return image;
}

static size_t bytesOf(const IplImage* image) {
    return size_t(image->imageSize);
}

static void convertCvGlBench(benchmark::State& state, cv::Size size) {
    IplImage* image = makePicture(size);
    for (auto _ : state) {
        convertCvGl(image);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytesOf(image)));
    cvReleaseImage(&image);
}

// The same, with one version of the inner loop, then back to the one in use before.
static void versionBench(benchmark::State& state, const char* version, cv::Size size) {
    const char* before = chosenVersion();
    useVersion(version);
    convertCvGlBench(state, size);
    useVersion(before);
}

static void memcpyBench(benchmark::State& state, cv::Size size) {
    IplImage* image = makePicture(size);
    std::vector<char> copy(bytesOf(image), 1); // written once, so that its pages are there
    for (auto _ : state) {
        std::memcpy(copy.data(), image->imageData, bytesOf(image));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytesOf(image)));
    cvReleaseImage(&image);
}

static void openCvBench(benchmark::State& state, cv::Size size) {
    IplImage* image = makePicture(size);
    const cv::Mat picture = cv::cvarrToMat(image);
    cv::Mat flipped(picture.size(), picture.type()), converted(picture.size(), picture.type());
    for (auto _ : state) {
        cv::flip(picture, flipped, 0);
        cv::cvtColor(flipped, converted, cv::COLOR_BGR2RGB);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytesOf(image)));
    cvReleaseImage(&image);
}

static std::string nameOf(const cv::Size& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Keeps the median of each benchmark's repetitions, by name, for the table at the end.
class MedianCollector : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> medianMs;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") {
                medianMs[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// The processor's name, where the system tells it (Linux).
static std::string processorModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
            return line.substr(line.find(':') + 2);
        }
    }
    return "unknown processor";
}

static void printTable(const std::map<std::string, double>& medianMs) {
    std::printf("\n%s; %s build; inner loop chosen at start: %s\n", processorModel().c_str(),
                PAIRVIEW_BUILD_TYPE, chosenVersion());
    std::printf("\n| picture | MB | convertCvGl ms | memcpy ms | OpenCV ms | "
                "convertCvGl / memcpy | convertCvGl / OpenCV |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const cv::Size& size : pictureSizes) {
        const std::string name = nameOf(size);
        const auto convert = medianMs.find("convertCvGl/" + name);
        const auto copy = medianMs.find("memcpy/" + name);
        const auto openCv = medianMs.find("OpenCV flip+cvtColor/" + name);
        if (convert == medianMs.end() || copy == medianMs.end() || openCv == medianMs.end()) {
            continue;
        }
        const double megabytes = double(size.width) * size.height * 3 / 1e6;
        std::printf("| %s | %.1f | %.2f | %.2f | %.2f | %.2f | %.2f |\n", name.c_str(), megabytes,
                    convert->second, copy->second, openCv->second, convert->second / copy->second,
                    convert->second / openCv->second);
    }

    const auto copy = medianMs.find("memcpy/" + nameOf(versionsSize));
    if (copy == medianMs.end()) {
        return;
    }
    std::printf("\n| inner loop at %s | ms | / memcpy |\n|---|---|---|\n",
                nameOf(versionsSize).c_str());
    for (const char* version : exchangeRowsVersions) {
        const auto convert = medianMs.find(std::string("version ") + version);
        if (convert != medianMs.end()) {
            std::printf("| %s | %.2f | %.2f |\n", version, convert->second,
                        convert->second / copy->second);
        }
    }
}

template <typename... Arguments>
static void registerMedianOf9(const std::string& name, Arguments... arguments) {
    benchmark::RegisterBenchmark(name.c_str(), arguments...)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(9)
        ->ReportAggregatesOnly(true);
}

int main(int argc, char** argv) {
    const char* chosenAtStart = chosenVersion();
    for (const cv::Size& size : pictureSizes) {
        registerMedianOf9("convertCvGl/" + nameOf(size), convertCvGlBench, size);
        registerMedianOf9("memcpy/" + nameOf(size), memcpyBench, size);
        registerMedianOf9("OpenCV flip+cvtColor/" + nameOf(size), openCvBench, size);
    }
    for (const char* version : exchangeRowsVersions) {
        if (useVersion(version)) {
            registerMedianOf9(std::string("version ") + version, versionBench, version,
                              versionsSize);
        }
    }
    useVersion(chosenAtStart);
    cv::setNumThreads(1); // all measured on one thread
    benchmark::Initialize(&argc, argv);
    MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    printTable(collector.medianMs);
#ifdef PAIRVIEW_BENCHMARK_SHUTDOWN
    benchmark::Shutdown();
#endif
    return 0;
}
