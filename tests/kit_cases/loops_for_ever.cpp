// A conversion that never ends: the check must say it is too slow.
#include "convertCvGl.h"

void convertCvGl(IplImage* image) {
    for (volatile long turns = 0; image->height > 0; turns = turns + 1) {
    }
}
