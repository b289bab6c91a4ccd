// The start-up of the POSIX host build: finds the program file and calls the
// program's entry with it as arglist[0].
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform.h"
#include "posix.h"

namespace {

char program_path[PATH_MAX];
char found_along_path[PATH_MAX];

// Puts the directory dir (length bytes; the current directory when empty), a
// slash and name in found_along_path. False when they do not fit. (Joined by
// hand: the C library's formatting would be a fifth of the program.)
bool join_path(const char *dir, size_t length, const char *name)
{
    if (length == 0) {
        dir = ".";
        length = 1;
    }
    const size_t name_length = strlen(name);
    if (length + 1 + name_length >= sizeof found_along_path)
        return false;
    memcpy(found_along_path, dir, length);
    found_along_path[length] = '/';
    memcpy(found_along_path + length + 1, name, name_length + 1);
    return true;
}

// The way a shell found the program: a name with a slash is a path; a bare
// name was found along PATH. Empty when neither tells.
const char *invocation_path(const char *invoked)
{
    if (invoked == nullptr)
        return "";
    if (strchr(invoked, '/') != nullptr)
        return invoked;
    const char *search = getenv("PATH");
    for (const char *dir = search; invoked[0] != '\0' && dir != nullptr;) {
        const char *end = strchr(dir, ':');
        const size_t length = end != nullptr ? static_cast<size_t>(end - dir) : strlen(dir);
        if (join_path(dir, length, invoked) && access(found_along_path, X_OK) == 0)
            return found_along_path;
        dir = end != nullptr ? end + 1 : nullptr;
    }
    return "";
}

// The program file itself, symbolic links resolved where the system can. A
// path too long to resolve is passed on as it is, to be refused as too long.
const char *find_program(const char *invoked)
{
    const ssize_t length = readlink("/proc/self/exe", program_path, sizeof program_path);
    if (length > 0 && static_cast<size_t>(length) < sizeof program_path) {
        program_path[length] = '\0';
        return program_path;
    }
    const char *path = invocation_path(invoked);
    return path[0] != '\0' && realpath(path, program_path) != nullptr ? program_path : path;
}

}  // namespace

int main(int argc, char *argv[])
{
    platform::open_closed_standard_streams();
    platform::ignore_broken_pipe();
    char *program[] = {nullptr, nullptr};
    char **arglist = argc > 0 ? argv : program;
    arglist[0] = const_cast<char *>(find_program(arglist[0]));
    platform::exit_program(kesto::main(argc, arglist));
}
