// The build with PAIRVIEW_CHECKS off, configured where each library of the checks and of the
// tests is a trap that ends the configure when it is looked for (build_trap.h): it must build
// the three programs and nothing else. The same trap must spring on the build with the checks,
// or it would prove nothing.
#include <gtest/gtest.h>

#include "build_trap.h"
#include "harness.h"

static const std::string source = SOURCE_DIR;

TEST(WithoutChecks, BuildsTheThreeProgramsAndLooksForNoLibraryOfTheChecks) {
    const std::string root = makeTree(cv::Mat()).root, build = root + "/build";
    std::vector<std::string> trapped = checksPackages;
    trapped.insert(trapped.end(), testsPackages.begin(), testsPackages.end());
    const CommandResult configured = shell(trappedCmake(root + "/trap", trapped) + " -S '" +
                                           source + "' -B '" + build + "' -DPAIRVIEW_CHECKS=OFF");
    ASSERT_EQ(configured.status, 0) << configured.out;
    // libcsv has no CMake package: the class check looks for its header and library itself,
    // which would leave their entries in the cache.
    const std::string cache = readFile(build + "/CMakeCache.txt");
    for (const char* entry : {"CSV_INCLUDE_DIR", "CSV_LIBRARY", "MICROHTTPD", "LibArchive",
                              "nlohmann_json", "OPENSSL", "PNG_"}) {
        EXPECT_EQ(cache.find(entry), std::string::npos) << entry;
    }
    const CommandResult built = shell("cmake --build '" + build + "' --parallel 4");
    ASSERT_EQ(built.status, 0) << built.out;
    EXPECT_EQ(filesIn(build + "/bin"),
              (std::vector<std::string>{"pairview", "pairview_blank", "soloview"}));
}

TEST(WithoutChecks, TheTrapSpringsOnTheBuildWithTheChecks) {
    const std::string root = makeTree(cv::Mat()).root;
    const CommandResult configured =
        shell(trappedCmake(root + "/trap", checksPackages) + " -S '" + source + "' -B '" + root +
              "/build' -DPAIRVIEW_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "
              "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON");
    EXPECT_NE(configured.status, 0) << configured.out;
    EXPECT_NE(configured.out.find("looked for "), std::string::npos) << configured.out;
}
