// A configure that fails the moment it looks for a library it should not: for each package
// named, a find module first on CMAKE_MODULE_PATH that ends the configure, and pkg-config with no
// module to find.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

// The libraries of the exercise's checks (the sandbox, the kit, the class check, the page, the
// graders), as CMake packages.
inline const std::vector<std::string> checksPackages = {"LibArchive", "PNG", "OpenSSL",
                                                        "nlohmann_json", "PkgConfig"};
// Those of the tests and the benchmark.
inline const std::vector<std::string> testsPackages = {"GTest", "benchmark"};

// Makes the trap in `folder` for `packages`: the cmake command's start that walks into it.
inline std::string trappedCmake(const std::string& folder,
                                const std::vector<std::string>& packages) {
    std::filesystem::create_directories(folder + "/modules");
    std::filesystem::create_directories(folder + "/pkgconfig");
    for (const std::string& package : packages) {
        writeFile(folder + "/modules/Find" + package + ".cmake",
                  "message(FATAL_ERROR \"looked for " + package + "\")\n");
    }
    writeFile(folder + "/pkgconfig/.none", "");
    return "PKG_CONFIG_LIBDIR='" + folder + "/pkgconfig' cmake -DCMAKE_MODULE_PATH='" + folder +
           "/modules'";
}

// `command` run by the shell, its standard error joined to its standard output.
inline CommandResult shell(const std::string& command) {
    return runCommand({"sh", "-c", command + " 2>&1"});
}
