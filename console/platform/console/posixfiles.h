// The suite's files on the real file system: plain files in one folder, each read without
// ever waiting and each written whole through a temporary file renamed over its name; an
// empty content (a program's start empties its files) is put in place without either.
#pragma once

#include <filesystem>

#include "console/files.h"

namespace console {

SuiteFiles posixSuiteFiles(const std::filesystem::path& folder);

}  // namespace console
