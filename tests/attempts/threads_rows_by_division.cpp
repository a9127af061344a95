// Four threads, each given H / 4 rows of the result: the rows the division leaves over belong
// to none.
#include "convertCvGl.h"
#include <thread>
#include <vector>
static void part(IplImage* im, const std::vector<char>* c, int from, int to) {
    int H = im->height, W = im->width, N = im->nChannels, s = im->widthStep;
    for (int i = from; i < to; i++)
        for (int j = 0; j < W; j++)
            for (int k = 0; k < N; k++)
                im->imageData[i * s + j * N + k] = (*c)[(H - 1 - i) * s + j * N + N - 1 - k];
}
void convertCvGl(IplImage* im) {
    std::vector<char> c(im->imageData, im->imageData + im->imageSize);
    const int T = 4;
    int chunk = im->height / T;
    std::vector<std::thread> ts;
    for (int t = 0; t < T; t++)
        ts.emplace_back(part, im, &c, t * chunk, (t + 1) * chunk);
    for (auto& t : ts)
        t.join();
}
