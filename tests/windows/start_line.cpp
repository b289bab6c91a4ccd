// start_line PROGRAM LINE-FILE: starts PROGRAM with the command line held in
// LINE-FILE (UTF-8), as a parent that writes its own command line does, so a
// test controls every character the program is given, its own name
// included. Waits for it and ends with its exit status.
#include <windows.h>

#include <stdio.h>

namespace {

constexpr int LINE_SIZE = 32768;  // the longest command line, with its terminator

char line[3 * LINE_SIZE];
wchar_t wide_line[LINE_SIZE];
wchar_t wide_program[MAX_PATH];

}  // namespace

int main(int argc, char *argv[])
{
    FILE *file = argc == 3 ? fopen(argv[2], "rb") : nullptr;
    if (file == nullptr) {
        fprintf(stderr, "usage: start_line PROGRAM LINE-FILE\n");
        return 125;
    }
    const size_t length = fread(line, 1, sizeof line - 1, file);
    fclose(file);
    line[length] = '\0';
    if (MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, wide_program, MAX_PATH) == 0 ||
        MultiByteToWideChar(CP_UTF8, 0, line, -1, wide_line, LINE_SIZE) == 0) {
        fprintf(stderr, "start_line: program or line too long\n");
        return 125;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    if (!CreateProcessW(wide_program, wide_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
        fprintf(stderr, "start_line: cannot start %s: error %lu\n", argv[1], GetLastError());
        return 125;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 125;
    GetExitCodeProcess(child.hProcess, &status);
    return static_cast<int>(status);
}
