// Right: a thread for each pair of rows, 64 of them at a time: start them, wait for them, and
// go on with the next 64 pairs.
#include "convertCvGl.h"

#include <thread>
#include <vector>

void swapPair(IplImage* image, int i) {
    int H = image->height;
    int rowBytes = image->width * image->nChannels;
    int N = image->nChannels;
    std::vector<char> copyTop(image->imageData + i * image->widthStep,
                              image->imageData + i * image->widthStep + rowBytes);
    std::vector<char> copyBottom(image->imageData + (H - 1 - i) * image->widthStep,
                                 image->imageData + (H - 1 - i) * image->widthStep + rowBytes);
    char* top = image->imageData + i * image->widthStep;
    char* bottom = image->imageData + (H - 1 - i) * image->widthStep;
    for (int j = 0; j < image->width; j++) {
        for (int k = 0; k < N; k++) {
            top[j * N + k] = copyBottom[j * N + N - 1 - k];
            bottom[j * N + k] = copyTop[j * N + N - 1 - k];
        }
    }
}

void convertCvGl(IplImage* image) {
    int pairs = (image->height + 1) / 2;
    for (int first = 0; first < pairs; first += 64) {
        std::vector<std::thread> threads;
        for (int i = first; i < pairs && i < first + 64; i++) {
            threads.emplace_back(swapPair, image, i);
        }
        for (std::thread& t : threads) {
            t.join();
        }
    }
}
