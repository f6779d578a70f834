// One program run in a pseudo-terminal (the tests' support library's session), and the
// bench's working folders and answer scripts.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "procstat.h"
#include "tests/support/pty.h"
#include "tests/support/scratch.h"

namespace bench {

using SpawnSpec = testsupport::PtyLaunch;
using testsupport::monotonic;
using testsupport::PtySession;
using testsupport::Wait;

// Answer lines of a script file, one per line (an empty line is an empty answer).
inline std::vector<std::string> readAnswers(const std::string& path) {
    return testsupport::readLines(path);
}

inline void writeDisplayType(const std::string& dir) { std::ofstream(dir + "/NP-DATA") << "1\r\n"; }

// A fresh directory under base holding "NP-DATA" with the display type 1.
inline std::string makeWorkDir(const std::string& base, const std::string& name) {
    std::string dir = base + "/" + name;
    ::mkdir(base.c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    writeDisplayType(dir);
    return dir;
}

}  // namespace bench
