// What the Windows start-up and the tests share with the Windows services
// beyond platform.h: the conversion of the system's UTF-16 text to the
// program's UTF-8, and the system calls of the file services and the clock.
#pragma once

#include <windows.h>

namespace platform {

// Converts the zero-terminated text to UTF-8 in buffer, which holds size
// bytes. Returns false, with buffer empty, when it does not fit.
bool to_utf8(const wchar_t *text, char *buffer, int size);

// The system calls of the file services and the clock, reached through these
// pointers so that a test can make any of them fail, or set the clock. The
// console's writes and the start of the command call the system directly:
// no record depends on them.
struct system_calls {
    decltype(&::CreateFileW) CreateFileW;
    decltype(&::GetFileType) GetFileType;
    decltype(&::GetFileInformationByHandle) GetFileInformationByHandle;
    decltype(&::LockFileEx) LockFileEx;
    decltype(&::UnlockFileEx) UnlockFileEx;
    decltype(&::ReadFile) ReadFile;
    decltype(&::WriteFile) WriteFile;
    decltype(&::SetFilePointerEx) SetFilePointerEx;
    decltype(&::SetEndOfFile) SetEndOfFile;
    decltype(&::FlushFileBuffers) FlushFileBuffers;
    decltype(&::GetFileTime) GetFileTime;
    decltype(&::SetFileTime) SetFileTime;
    decltype(&::CloseHandle) CloseHandle;
    decltype(&::CreateDirectoryW) CreateDirectoryW;
    decltype(&::GetSystemTimeAsFileTime) GetSystemTimeAsFileTime;
    decltype(&::MoveFileExW) MoveFileExW;
    decltype(&::DeleteFileW) DeleteFileW;
};
extern system_calls sys;

}  // namespace platform
