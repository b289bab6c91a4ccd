/* Holds the exclusive flock of a file, on a descriptor open for reading and
   writing as KESTO's is, until the process is killed: the rig's stand-in for
   a call that dies holding the run log's lock. Prints "held" once it holds
   it. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fputs("usage: hold_lock FILE\n", stderr);
        return 2;
    }
    const int fd = open(argv[1], O_RDWR | O_CREAT, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) {
        perror(argv[1]);
        return 2;
    }
    puts("held");
    fflush(stdout);
    for (;;)
        pause();
}
