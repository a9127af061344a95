// check_exercise: checks the conversion of pairview_blank, as your tree has it, against the
// right mapping, on a few small pictures. Exit status 0 when every picture is right.
#include <cstdio>

#include "convertCvGl.h"
#include "judge.h"

int main(int argc, char** argv) {
    makeCheckRunIfAsked(argc, argv, convertCvGl);
    return checkConversion(convertCvGl, stdout);
}
