// How fast convertCvGl rewrites a camera-sized picture, next to the two things it is best
// measured against: a plain memcpy of the same bytes (one read and one write of each, the floor
// for any rewrite) and OpenCV's cv::flip + cv::cvtColor into buffers made beforehand.
// Prints Google Benchmark's table, then the medians side by side with the two ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "convertCvGl.h"

static const std::vector<cv::Size> pictureSizes = {
    {640, 480}, {4000, 3000}, {6000, 4000}, {6001, 4000}, {8192, 6144}};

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

static void printTable(const std::map<std::string, double>& medianMs) {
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
}

int main(int argc, char** argv) {
    for (const cv::Size& size : pictureSizes) {
        for (auto [label, function] :
             {std::pair{"convertCvGl", convertCvGlBench}, std::pair{"memcpy", memcpyBench},
              std::pair{"OpenCV flip+cvtColor", openCvBench}}) {
            benchmark::RegisterBenchmark((std::string(label) + "/" + nameOf(size)).c_str(),
                                         function, size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Repetitions(9)
                ->ReportAggregatesOnly(true);
        }
    }
    cv::setNumThreads(1); // all three measured on one thread
    benchmark::Initialize(&argc, argv);
    MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    printTable(collector.medianMs);
    benchmark::Shutdown();
    return 0;
}
