// What the conversion between OpenCV order and OpenGL order must give, computed another way:
// with OpenCV's own flip and channel split, not with the program's code.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

// The pixels of `pixels` with the rows mirrored top to bottom and the channels of every pixel
// in reverse order.
cv::Mat expectedConversion(const cv::Mat& pixels);

// The pixel bytes of a record, without its row padding (a view, not a copy).
cv::Mat pixelsOf(IplImage* image);

// A record of the given shape, made by cvCreateImage (rows padded to 4 bytes), its pixels
// filled with bytes that differ from their neighbours and its padding with `fillByte`. With a
// `widthStep`, its rows lie that many bytes apart instead, its header's align as alignOf()
// (guarded.h) gives it. Release with cvReleaseImage.
IplImage* makeRecord(int width, int height, int channels, unsigned char fillByte = 0xA5,
                     int widthStep = 0);
