// What the test programs under wine share to start a program.
#pragma once

#include <windows.h>

// CreateProcessW with the handles inherited. wine now and then loses a new
// process before it has begun and says ERROR_INTERNAL_ERROR: the program
// never ran, so it is started again rather than failing a case for nothing.
inline bool start_program(const wchar_t *program, wchar_t *line, STARTUPINFOW &startup, PROCESS_INFORMATION &child)
{
    constexpr int TRIES = 5;
    for (int tried = 1;; tried++) {
        if (CreateProcessW(program, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
            return true;
        if (GetLastError() != ERROR_INTERNAL_ERROR || tried == TRIES)
            return false;
        Sleep(100);
    }
}
