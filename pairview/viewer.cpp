#include "viewer.h"

#include <GL/glut.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "convertCvGl.h"
#include "platform.h"

// File-scope because GLUT's callbacks take no argument through which to hand them over.
static IplImage* ocvImg = nullptr; // the loaded picture, shown in the OpenCV window
static IplImage* oglImg = nullptr; // the working copy that the GL window draws
static std::string filePath;       // every path is composed here: dataDir + a file name

static const unsigned char escKey = 27;

// Nothing else serves the OpenCV window while GLUT's main loop runs: without this it would
// stay unpainted, and a window covered and uncovered again would not be repainted.
static const unsigned int openCvServiceMs = 30;

static void serveOpenCvWindow(int) {
    cvWaitKey(1);
    glutTimerFunc(openCvServiceMs, serveOpenCvWindow, 0);
}

[[noreturn]] static void quit() {
    glutDestroyWindow(1);
    cvDestroyWindow(pictureName);
    cvReleaseImage(&ocvImg);
    std::exit(0);
}

static void keyboard(unsigned char key, int, int) {
    bool saveFailed = false;
    switch (key) {
    case escKey:
        quit();
    case 'S':
        filePath = dataDir + outputName;
        saveFailed = !saveGlPicture(oglImg, filePath.c_str());
        break;
    case 'r':
        convertCvGl(oglImg);
        glutPostRedisplay();
        break;
    case 's':
        filePath = dataDir + outputName;
        saveFailed = !cvSaveImage(filePath.c_str(), ocvImg, 0);
        break;
    }
    consoleClear();
    printMenu(ocvImg);
    std::fflush(stdout);
    if (saveFailed) {
        std::fprintf(stderr, "\n Error! Could not save '%s'\n", filePath.c_str());
    }
}

// Draws the working copy at the lower-left corner with OpenGL's initial state, so that the
// first row of the pixel array lands at the bottom of the window.
static void display() {
    glDrawPixels(oglImg->width, oglImg->height, GL_RGB, GL_UNSIGNED_BYTE, oglImg->imageData);
    glFinish();
    keyboard(' ', 0, 0);
}

int main(int argc, char** argv) {
    filePath = dataDir + pictureName;
    ocvImg = cvLoadImage(filePath.c_str(), 1);
    if (ocvImg == nullptr) {
        exitAfterKey("\nError! Press any key to exit.\n", 1);
    }
    if (const std::string error = displayError(); !error.empty()) {
        exitAfterKey(error.c_str(), 1);
    }
    cvNamedWindow(pictureName, CV_WINDOW_AUTOSIZE | CV_GUI_NORMAL);
    cvShowImage(pictureName, ocvImg);

    oglImg = cvCloneImageOrNull(ocvImg);
    if (oglImg == nullptr) {
        exitAfterKey("Out of memory!\n", 1);
    }
    glutInitWindowSize(oglImg->width, oglImg->height);
    glutInit(&argc, argv);
    glutCreateWindow(pictureName);
    glutDisplayFunc(display);
    glutKeyboardFunc(keyboard);
    glutTimerFunc(openCvServiceMs, serveOpenCvWindow, 0);
    glutMainLoop();
    return 0;
}
