// The start-up of the POSIX host build: finds the program file and calls the
// program's entry with it as arglist[0].
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform.h"
#include "posix.h"

namespace {

char program_path[PATH_MAX];

// Resolves the way a shell found the program: a name with a slash is a path;
// a bare name was found along PATH. Symbolic links are resolved.
bool resolve_invocation(const char *invoked)
{
    if (invoked == nullptr || invoked[0] == '\0')
        return false;
    if (strchr(invoked, '/') != nullptr)
        return realpath(invoked, program_path) != nullptr;
    const char *search = getenv("PATH");
    for (const char *dir = search; dir != nullptr && *dir != '\0';) {
        const char *end = strchr(dir, ':');
        const size_t length = end != nullptr ? static_cast<size_t>(end - dir) : strlen(dir);
        char candidate[PATH_MAX];
        const int written = snprintf(candidate, sizeof candidate, "%.*s/%s", static_cast<int>(length), dir, invoked);
        if (written > 0 && static_cast<size_t>(written) < sizeof candidate && access(candidate, X_OK) == 0)
            return realpath(candidate, program_path) != nullptr;
        dir = end != nullptr ? end + 1 : nullptr;
    }
    return false;
}

// The program file itself, symbolic links resolved; empty when it cannot be
// found, which puts the log in the current directory.
const char *find_program(const char *invoked)
{
    const ssize_t length = readlink("/proc/self/exe", program_path, sizeof program_path);
    if (length > 0 && static_cast<size_t>(length) < sizeof program_path) {
        program_path[length] = '\0';
        return program_path;
    }
    if (resolve_invocation(invoked))
        return program_path;
    program_path[0] = '\0';
    return program_path;
}

}  // namespace

int main(int argc, char *argv[])
{
    platform::ignore_broken_pipe();
    char *program[] = {nullptr, nullptr};
    char **arglist = argc > 0 ? argv : program;
    arglist[0] = const_cast<char *>(find_program(arglist[0]));
    platform::exit_program(kesto::main(argc, arglist));
}
