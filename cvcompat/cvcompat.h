// cvLoadImage and cvSaveImage, the two calls of OpenCV's old C interface that OpenCV 4 no
// longer has, written over cv::imread and cv::imencode with their old signatures. The rest of
// the C interface the programs use (IplImage, cvCloneImage, cvReleaseImage, the HighGUI
// windows) is still OpenCV's own, from the headers included here.
#pragma once

#include <opencv2/core/core_c.h>
#include <opencv2/highgui/highgui_c.h>

// Loads the picture at `filename`, of a format that OpenCV reads and a viewer of photographs
// meets (JPEG, PNG, BMP, TIFF, WebP, PNM, PFM, Sun raster, JPEG 2000, OpenEXR, Radiance HDR),
// recognised by its content.
// `iscolor` takes the old flags: 1 gives an 8-bit three-channel picture in blue, green, red
// order, 0 an 8-bit grey one, -1 the picture as stored. The record comes from cvCreateImage,
// so its rows are padded to a multiple of 4 bytes (`widthStep`).
// Returns a new record that the caller releases with cvReleaseImage, or NULL when the file
// cannot be read or decoded, or when the picture is too large for the record's int sizes.
IplImage* cvLoadImage(const char* filename, int iscolor = 1);

// cvCloneImage, except that where OpenCV's would throw for want of memory this one returns
// NULL, so that the caller can say so.
IplImage* cvCloneImageOrNull(const IplImage* image);

// Saves `image` to `filename` in the format chosen by its extension (".bmp", ".jpg", ...).
// `params` is NULL or a list of encoder parameter pairs ended by 0. The file is written in
// full under a temporary name in the same directory and then renamed into place, so that a
// failed save leaves any earlier file of that name whole.
// Returns 1 when the file has been written, 0 when it has not.
int cvSaveImage(const char* filename, const CvArr* image, const int* params = nullptr);
