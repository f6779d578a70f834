// A setting's duration as the server says it to a student or the instructor.
#pragma once

#include <chrono>
#include <string>

namespace npserver {

// "15 minutes", "1 second", "250 ms": in the largest unit that states it exactly.
inline std::string durationText(std::chrono::milliseconds d) {
    const long long ms = d.count();
    if (ms % 60000 == 0) return std::to_string(ms / 60000) + (ms == 60000 ? " minute" : " minutes");
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    return std::to_string(ms) + " ms";
}

}  // namespace npserver
