// Run failures and the messages system errors map onto.
#include "console/failure.h"

#include <cerrno>

namespace console {

void runFailure(const std::string& message) { throw RunFailure{message}; }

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

}  // namespace console
