// Reading a report file through the data folder's safe reader: opened without following a
// link and without waiting on a pipe, checked to be a plain file, and read to a limit.
#include "console/datafolder.h"
#include "results/results.h"

namespace results {

ReportReading readReportFile(const std::filesystem::path& path) {
    const console::datafolder::SmallFile f =
        console::datafolder::readSmallFile(path, kMaxReportBytes);
    if (!f.content) {
        ReportReading out;
        out.fault = Fault{path.string(), 0, f.fault};
        return out;
    }
    return parseReport(*f.content, path.string());
}

}  // namespace results
