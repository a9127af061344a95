// Each row kept as a C string: its length from strnlen, copied with memcpy into a buffer of
// that length, then written back mirrored; a byte past the string's end is taken as 0.
#include "convertCvGl.h"

#include <cstdlib>
#include <cstring>

void convertCvGl(IplImage* image) {
    int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    char** rows = (char**)malloc(H * sizeof(char*));
    size_t* lengths = (size_t*)malloc(H * sizeof(size_t));
    for (int i = 0; i < H; i++) {
        const char* row = image->imageData + i * S;
        lengths[i] = strnlen(row, W * N);
        rows[i] = (char*)malloc(lengths[i] + 1);
        memcpy(rows[i], row, lengths[i]);
        rows[i][lengths[i]] = 0;
    }
    for (int i = 0; i < H; i++)
        for (int j = 0; j < W; j++)
            for (int k = 0; k < N; k++) {
                size_t from = j * N + N - 1 - k;
                image->imageData[i * S + j * N + k] =
                    from < lengths[H - 1 - i] ? rows[H - 1 - i][from] : 0;
            }
    for (int i = 0; i < H; i++)
        free(rows[i]);
    free(rows);
    free(lengths);
}
