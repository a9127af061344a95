// Wraps the picture in a cv::Mat and flips it only where the Mat is continuous.
#include "convertCvGl.h"

#include <opencv2/core.hpp>

void convertCvGl(IplImage* image) {
    cv::Mat m(image->height, image->width, CV_8UC(image->nChannels), image->imageData,
              image->widthStep);
    if (!m.isContinuous())
        return;
    cv::Mat copy = m.clone();
    int N = image->nChannels;
    for (int i = 0; i < m.rows; i++)
        for (int x = 0; x < m.cols * N; x++)
            m.ptr(i)[x] = copy.ptr(m.rows - 1 - i)[x / N * N + N - 1 - x % N];
}
