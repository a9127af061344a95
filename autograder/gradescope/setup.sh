#!/usr/bin/env bash
# Gradescope runs this once, as root in /autograder/source, when it builds the autograder's
# image: the judge is installed from the distribution's packages and built from the sources
# beside this file.
set -euo pipefail
cd "$(dirname "$0")"
pairview/autograder/build-grader
