/* The least a program can do to start a command line through the shell:
 * posix_spawn "sh -c 'true '" and wait. Linked statically, it is the floor
 * under KESTO's run path. */
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

int main(void)
{
    char *argv[] = {"sh", "-c", "true ", 0};
    pid_t child;
    int status;
    if (posix_spawn(&child, "/bin/sh", 0, 0, argv, environ) != 0 || waitpid(child, &status, 0) < 0)
        return 1;
    return 0;
}
