// The twin-window viewer: start-up, the OpenCV window, the GL window, the key commands and the
// console. viewer.cpp holds all of that; a viewer program adds its conversion (convertCvGl.h)
// and the few things declared below, which are what its exercise build does differently.
#pragma once

#include "cvcompat.h"

// The picture, read from the data directory; also the title of both windows.
inline const char pictureName[] = "Nolup.jpg";

// The file that both save commands write into the data directory.
extern const char outputName[];

// Prints the key menu to standard output. `picture` is the loaded picture, for its size.
void printMenu(const IplImage* picture);

// The 'S' command: saves the working copy `glPicture` to `path` as the GL window shows it.
// Returns cvSaveImage's result: 1 when the file has been written.
int saveGlPicture(IplImage* glPicture, const char* path);
