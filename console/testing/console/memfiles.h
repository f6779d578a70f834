// The suite's files in memory, for the tests: what each file holds, names that are something
// other than a plain file, and system errors injected into reading or writing one of them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/files.h"

namespace console {

struct MemoryFiles {
    struct Entry {
        FileKind kind = FileKind::Plain;
        std::string bytes;
    };
    // A write of the name that fails with err, once `after` writes of it have succeeded.
    struct WriteFault {
        int err = 0;
        int after = 0;
    };

    std::string folderName = "/suite/work";
    std::map<std::string, Entry> entries;
    std::map<std::string, int> readErrors;  // every read of the name fails with this error
    std::map<std::string, WriteFault> writeFaults;
    std::vector<std::string> writes;  // the names written, in order, failed writes included

    MemoryFiles& put(const std::string& name, std::string_view bytes);
    MemoryFiles& putKind(const std::string& name, FileKind kind);
    // What the plain file holds; nullopt when there is no such file.
    std::optional<std::string> bytes(const std::string& name) const;

    // The callables of the seam, bound to this record (which must outlive them).
    SuiteFiles files();
};

}  // namespace console
