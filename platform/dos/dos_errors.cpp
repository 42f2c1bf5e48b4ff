// The one translation of host errno values into DOS error codes.
#include <cerrno>

#include "platform/dos/dos_services.hpp"
#include "platform/dos/dos_state.hpp"

namespace platform {

int DosErrorFromErrno(int hostErrno) {
    switch (hostErrno) {
        case 0:
            return DosOk;
        case ENOENT:
            return DosFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return DosPathNotFound;
        case EMFILE:
        case ENFILE:
            return DosTooManyOpenFiles;
        case ENOMEM:
        case EAGAIN:
            return DosNotEnoughMemory;
        case ENODEV:
        case ENOMEDIUM:
            return DosInvalidDrive;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return DosDiskFull;
        case EIO:
            return DosWriteFault;
        default:  // EACCES, EPERM, EROFS, EISDIR, EBUSY, ETXTBSY, ENXIO and the rest
            return DosAccessDenied;
    }
}

namespace dos {

int DosReadErrorFromErrno(int hostErrno) {
    int code = DosErrorFromErrno(hostErrno);
    return code == DosWriteFault ? DosReadFault : code;
}

}  // namespace dos
}  // namespace platform
