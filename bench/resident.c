/* Runs a command and prints, in KB, the memory resident in it as it exits:
 * the Rss of /proc/PID/smaps_rollup, counted from its page tables while the
 * exit stops it under ptrace. For a program that unmaps nothing, as KESTO's
 * skip path, that is its peak. The kernel's own maximum (getrusage, which
 * GNU time reports) is no use at this size: it starts from the size of the
 * process before its exec, and is kept in batches of many pages. The
 * command's standard output is thrown away: only the figure is printed. */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

/* The resident KB of process PID, or -1. */
static long resident_kb(pid_t pid)
{
    char path[64], line[256];
    long kb = -1;
    snprintf(path, sizeof path, "/proc/%d/smaps_rollup", (int)pid);
    FILE *rollup = fopen(path, "r");
    if (rollup == NULL)
        return -1;
    while (kb < 0 && fgets(line, sizeof line, rollup) != NULL)
        sscanf(line, "Rss: %ld kB", &kb);
    fclose(rollup);
    return kb;
}

static int is_exit_stop(int status)
{
    return WIFSTOPPED(status) && status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8);
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fputs("usage: resident PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0)
            _exit(127);
        ptrace(PTRACE_TRACEME, 0, 0, 0);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status;
    /* The child stops at its exec; from there on, it stops once more as it exits. */
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
        return 1;
    ptrace(PTRACE_SETOPTIONS, child, 0, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    long kb = -1;
    int signal_to_pass = 0;
    while (ptrace(PTRACE_CONT, child, 0, signal_to_pass) == 0 && waitpid(child, &status, 0) == child &&
           WIFSTOPPED(status)) {
        signal_to_pass = 0;
        if (is_exit_stop(status))
            kb = resident_kb(child);
        else
            signal_to_pass = WSTOPSIG(status);
    }
    if (kb < 0)
        return 1;
    printf("%ld\n", kb);
    return 0;
}
