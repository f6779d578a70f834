// One scratch working directory per fuzzing process, on a memory file system when there is one.
#pragma once

#include <filesystem>

#include "tests/support/scratch.h"

namespace fuzz {

// The directory, created on first use and removed again when the process ends.
inline const std::filesystem::path& scratchDir() {
    static const testsupport::ScratchDir dir("npsuite-fuzz", testsupport::memoryBase());
    return dir.path();
}
using testsupport::readFile;
using testsupport::writeFile;

}  // namespace fuzz
