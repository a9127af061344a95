// What the exercise build adds to the shared viewer: its menu, its output file and its 'S',
// which passes the working copy through the conversion once and saves it.
#include <cstdio>

#include "convertCvGl.h"
#include "viewer.h"

const char outputName[] = "example.jpg";

void printMenu(const IplImage*) {
    std::printf("\n Load / store pic with OpenCV, show it with OpenGL:\n");
    std::printf("\n Keep OpenGL window active and press\n");
    std::printf("\n <ESC> to quit ");
    std::printf("\n  r       toggle BGR (OpenCV) / RGB (OpenGL)");
    std::printf("\n  s       save OpenCV pic as 'example.jpg'");
    std::printf("\n  S       save OpenGL pic as 'example.jpg'");
}

int saveGlPicture(IplImage* glPicture, const char* path) {
    convertCvGl(glPicture);
    return cvSaveImage(path, glPicture, 0);
}
