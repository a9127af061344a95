#!/usr/bin/env bash
# Gradescope runs this once, as root in /autograder/source, when it builds the autograder's
# image: the judge is installed from the distribution's packages and built from the sources
# beside this file. The build needs what Ubuntu 22.04 and Debian 11 have (CMake 3.18, GCC 10,
# OpenCV 4.5); on an older image it ends at once, with one line that names the image to choose.
set -euo pipefail
cd "$(dirname "$0")"
# shellcheck disable=SC1091 # the system's own
id=$(. /etc/os-release && echo "${ID:-}")
# shellcheck disable=SC1091
version=$(. /etc/os-release && echo "${VERSION_ID:-0}")
# Whether version $1 comes before version $2.
before() {
    [[ $1 != "$2" && $(printf '%s\n' "$1" "$2" | sort -V | head -n 1) == "$1" ]]
}
if { [[ $id == ubuntu ]] && before "$version" 22.04; } ||
    { [[ $id == debian ]] && before "$version" 11; }; then
    echo "setup.sh: $id $version is too old to build the pairview grader; choose the base image Ubuntu 22.04 in the autograder's settings"
    exit 1
fi
pairview/autograder/build-grader
