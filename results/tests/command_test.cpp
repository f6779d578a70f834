// The command npsuite-results: its exit codes, the files it writes, and its help.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

int run(const std::string& args) {
    const std::string cmd = std::string(NPSUITE_RESULTS) + " " + args + " >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Command, ExitCodesAndFiles) {
    char tmpl[] = "/tmp/results-command-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    const std::string fixtures = CONLAB_FIXTURES;
    const fs::path csvFile = dir / "class.csv", htmlFile = dir / "class.html";
    EXPECT_EQ(run("--csv " + csvFile.string() + " --html " + htmlFile.string() +
                  " --title 'Lab 7' " + fixtures + "/one-concept " + fixtures + "/no-best"),
              0);
    EXPECT_NE(slurp(csvFile).find("PAT QUINLANDER,1,1,133.25,confidence,"), std::string::npos);
    EXPECT_NE(slurp(htmlFile).find("<title>Lab 7</title>"), std::string::npos);
    // No temporary file is left beside the files written.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u);

    EXPECT_EQ(run(dir.string() + "/nothing-here"), 1);  // nothing could be read
    EXPECT_EQ(run("--csv /nonexistent-folder/x.csv " + fixtures + "/one-concept"), 1);
    EXPECT_EQ(run(""), 2);
    EXPECT_EQ(run("--bogus " + fixtures), 2);
    EXPECT_EQ(run("--csv"), 2);
    EXPECT_EQ(run("--help"), 0);
    fs::remove_all(dir);
}

}  // namespace
