/*
 * Keeps a per-thread last error code and translates POSIX errno values into the platform's error
 * codes.
 */
#include "winapi/kernel/last_error.h"

#include <cerrno>

namespace {
// thread_local, so one thread's failure never overwrites the code another thread is about to read.
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD errorCode) { lastError = errorCode; }

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EISDIR: return ERROR_DIRECTORY;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENODEV:
    case ENXIO: return ERROR_BAD_FILE_TYPE;  // a device, pipe or socket where a file was wanted
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    // Any errno not listed above becomes ERROR_GEN_FAILURE.
    default: return ERROR_GEN_FAILURE;
  }
}
