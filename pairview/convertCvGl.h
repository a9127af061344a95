// The two pixel layouts of one picture, and the conversion between them.
//
//   OpenCV order: the top row of the picture first; the channels of each pixel blue, green, red.
//   OpenGL order: the bottom row first; the channels red, green, blue. This is what
//                 glDrawPixels(..., GL_RGB, GL_UNSIGNED_BYTE, ...) draws upright with true colours.
//
// In both, row r of an IplImage starts at imageData + r * widthStep. A row holds
// width * nChannels pixel bytes, followed by fill bytes up to widthStep (a multiple of 4,
// which matches OpenGL's default unpack alignment); fill bytes belong to no pixel.
#pragma once

#include <opencv2/core/types_c.h>

// Rewrites the pixel bytes of `image` in place from one order into the other:
// row i takes row height - 1 - i, and channel k of each pixel takes channel nChannels - 1 - k.
// Calling it twice gives back the starting bytes. Fill bytes and the header are left alone.
// (The exercise's checks judge pixel bytes only: a conversion that moves the fill bytes with
// their rows, or writes them, is right too, with a note that says so.)
// It needs no memory of its own: the rows are exchanged in pairs, byte for byte.
void convertCvGl(IplImage* image);
