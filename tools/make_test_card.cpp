// make_test_card FILE: writes the demo picture to FILE, in the format its extension names.
#include <cstdio>

#include <opencv2/imgcodecs.hpp>

#include "test_card.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_test_card FILE\n");
        return 2;
    }
    const std::vector<int> bestQuality = {cv::IMWRITE_JPEG_QUALITY, 95};
    if (!cv::imwrite(argv[1], drawTestCard(), bestQuality)) {
        std::fprintf(stderr, "make_test_card: could not write '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
