/* The least a program can do to record a new command line in today's run log
 * LOG, flush the record to the disk and then start the command line through
 * the shell: the system calls of KESTO's run path on the log, as strace shows
 * them for `kesto true` with a one-line log of today, then the start of
 * "sh -c 'true '" as bench/spawn_sh.c makes it. Linked statically, it is the
 * floor under KESTO's run path, the flush included.
 *
 *   record_spawn LOG
 *
 * The log is taken as today's, as the benchmark makes it: the date is worked
 * out as KESTO works it out (which reads /etc/localtime), and the flush is
 * the fdatasync of a log that already was today's. */
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static char block[65536];

/* Reads FD from where it stands to its end; the bytes read, or -1. */
static long read_all(int fd)
{
    long total = 0;
    ssize_t got;
    while ((got = read(fd, block, sizeof block)) > 0)
        total += got;
    return got < 0 ? -1 : total;
}

int main(int argc, char **argv)
{
    static const char line[] = "true \r\n";
    if (argc != 2)
        return 2;
    const char *path = argv[1];
    int fd = open(path, O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    struct stat status, named;
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &status) != 0)
        return 1;

    /* Today's date, and the log's: the log is today's. */
    time_t now = time(0);
    struct tm today, written;
    localtime_r(&now, &today);
    localtime_r(&status.st_mtime, &written);
    if (today.tm_year != written.tm_year || today.tm_yday != written.tm_yday)
        return 1;

    /* The log searched for the key, then read again from its start for its
     * end, as KESTO does; the file system asked whether it is NFS. */
    struct statfs file_system;
    long size = read_all(fd);
    if (size < 0 || fstatfs(fd, &file_system) != 0 || lseek(fd, 0, SEEK_SET) != 0 || read_all(fd) != size)
        return 1;

    /* The record, stamped with the time read, flushed, and the log checked to
     * be still the file at its path. */
    const struct timespec times[2] = {{now, 0}, {now, 0}};
    if (ftruncate(fd, size) != 0 || lseek(fd, size, SEEK_SET) != size ||
        write(fd, line, strlen(line)) != (ssize_t)strlen(line) || futimens(fd, times) != 0 || fdatasync(fd) != 0 ||
        lstat(path, &named) != 0 || named.st_ino != status.st_ino || close(fd) != 0)
        return 1;

    char *shell_argv[] = {"sh", "-c", "true ", 0};
    pid_t child;
    int child_status;
    if (posix_spawn(&child, "/bin/sh", 0, 0, shell_argv, environ) != 0 || waitpid(child, &child_status, 0) < 0)
        return 1;
    return 0;
}
