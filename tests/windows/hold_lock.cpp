// hold_lock LOG HOLD PROGRAM [ARGUMENT...]: holds the lock of the run log
// LOG as another call of kesto.exe would, while PROGRAM runs: from before
// its start until HOLD milliseconds after its first output, or until it
// ends where HOLD is "end". kesto.exe's first output is its banner, which
// it writes before it looks at the log, so a hold however brief meets its
// first try. PROGRAM's output passes on; ends with its exit status, 125
// when it cannot.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The byte that the Windows layer locks, far beyond the end of any log
// (lock_position in win32.cpp).
constexpr DWORD LOCK_OFFSET_HIGH = 0x7FFFFFFF;
constexpr DWORD LOCK_OFFSET_LOW = 0xFFFFFFFE;

[[noreturn]] void give_up(const char *what)
{
    fprintf(stderr, "hold_lock: %s: error %lu\n", what, GetLastError());
    exit(125);
}

// The command line after its first count words, each of which runs to a
// blank or a tab outside double quotes.
wchar_t *after_words(wchar_t *line, int count)
{
    for (; count > 0; --count) {
        bool quoted = false;
        for (; *line != L'\0' && (quoted || (*line != L' ' && *line != L'\t')); ++line)
            if (*line == L'"')
                quoted = !quoted;
        while (*line == L' ' || *line == L'\t')
            ++line;
    }
    return line;
}

// Starts the command line with its standard output into a pipe, whose
// reading end is set in output.
HANDLE start(wchar_t *line, HANDLE &output)
{
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE written;
    if (!CreatePipe(&output, &written, &inherited, 0) || !SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0))
        give_up("cannot make a pipe");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = written;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child;
    if (!CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
        give_up("cannot start the program");
    CloseHandle(written);
    CloseHandle(child.hThread);
    return child.hProcess;
}

// Passes what the pipe gives on to standard output: its next piece, or all
// up to its end.
void pass_on(HANDLE output, bool all)
{
    char piece[4096];
    DWORD got, written;
    while (ReadFile(output, piece, sizeof piece, &got, nullptr) && got > 0) {
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), piece, got, &written, nullptr);
        if (!all)
            return;
    }
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc < 4) {
        fprintf(stderr, "usage: hold_lock LOG HOLD PROGRAM [ARGUMENT...]\n");
        return 125;
    }
    const HANDLE log =
        CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED at = {};
    at.Offset = LOCK_OFFSET_LOW;
    at.OffsetHigh = LOCK_OFFSET_HIGH;
    if (log == INVALID_HANDLE_VALUE || !LockFileEx(log, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at))
        give_up("cannot lock the log");

    HANDLE output;
    const HANDLE program = start(after_words(GetCommandLineW(), 3), output);
    pass_on(output, false);
    WaitForSingleObject(program, strcmp(argv[2], "end") == 0 ? INFINITE : strtoul(argv[2], nullptr, 10));
    UnlockFileEx(log, 0, 1, 0, &at);
    pass_on(output, true);
    WaitForSingleObject(program, INFINITE);
    DWORD status = 125;
    GetExitCodeProcess(program, &status);
    return static_cast<int>(status);
}
