// What pairview adds to the shared viewer: its menu, its output file and its 'S', which
// passes the working copy through the conversion and back so that it ends as it was.
#include <cstdio>

#include "convertCvGl.h"
#include "viewer.h"

const char outputName[] = "example.bmp";

void printMenu(const IplImage* picture) {
    std::printf("\n Load / store pic with OpenCV, show it with OpenGL\n");
    std::printf("\n Current pic: %s (%d x %d)\n", pictureName, picture->width, picture->height);
    std::printf("\n Keep OpenGL window active and press\n");
    std::printf("\n <ESC> to quit ");
    std::printf("\n  r       toggle BGR (OpenCV) / RGB (OpenGL)");
    std::printf("\n  s       save OpenCV pic as '%s'", outputName);
    std::printf("\n  S       save OpenGL pic as '%s'", outputName);
}

int saveGlPicture(IplImage* glPicture, const char* path) {
    convertCvGl(glPicture);
    const int saved = cvSaveImage(path, glPicture, 0);
    convertCvGl(glPicture);
    return saved;
}
