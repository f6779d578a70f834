// One scratch working directory per fuzzing process, on a memory file system when there is one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace fuzz {

// The directory, created on first use and emptied again when the process ends.
const std::filesystem::path& scratchDir();
void writeFile(const std::filesystem::path& p, std::string_view bytes);
std::string readFile(const std::filesystem::path& p);

}  // namespace fuzz
