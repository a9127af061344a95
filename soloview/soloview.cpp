// soloview: loads the picture, shows it in one OpenCV window and ends at a key pressed there.
#include <string>

#include "cvcompat.h"
#include "platform.h"

// The picture's path, two levels above the working directory, and the window's title.
static const char picturePath[] = DATA_DIR "Nolup.jpg";

int main() {
    IplImage* ocvImg = cvLoadImage(picturePath, 1);
    if (ocvImg == nullptr) {
        exitAfterKey("\nError! Press any key to exit.\n", 1);
    }
    if (const std::string error = displayError(); !error.empty()) {
        exitAfterKey(error.c_str(), 1);
    }
    cvNamedWindow(picturePath, CV_WINDOW_AUTOSIZE | CV_GUI_NORMAL);
    cvShowImage(picturePath, ocvImg);
    cvWaitKey(0);
    cvDestroyWindow(picturePath);
    cvReleaseImage(&ocvImg);
    return 0;
}
