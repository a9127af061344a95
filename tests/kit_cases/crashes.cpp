// A conversion that writes through a null pointer: the check must say it crashed.
#include "convertCvGl.h"

void convertCvGl(IplImage* image) {
    volatile unsigned char* nowhere = nullptr;
    nowhere[image->height] = 1;
}
