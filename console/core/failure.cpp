// Run failures and the messages system errors map onto.
#include "console/failure.h"

#include <cerrno>

#include "console/files.h"

namespace console {

void runFailure(const std::string& message) { throw RunFailure{message, {}}; }
void runFailure(const std::string& message, const std::string& detail) {
    throw RunFailure{message, detail};
}

const char* messageForErrno(int err) {
    switch (err) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return kDiskFull;
        case EROFS:
        case EACCES:
        case EPERM:
            return kDiskWriteProtect;
        case EMFILE:
        case ENFILE:
            return kTooManyFiles;
        case ENOENT:
        case ENOTDIR:
            return kFileNotFound;
        case ENOMEM:
            return kOutOfMemory;
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM:
            return kDiskNotReady;
        default:
            return kDeviceIOError;
    }
}

// Reading never meets a full or write-protected disk: a file that may not be read, or a
// failing disk, is a read error of the file system.
const char* messageForReadErrno(int err) {
    const char* m = messageForErrno(err);
    return m == kDiskFull || m == kDiskWriteProtect ? kDeviceIOError : m;
}

}  // namespace console
