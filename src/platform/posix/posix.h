// What the POSIX start-up needs of the POSIX services beyond platform.h.
#pragma once

#include <stddef.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <time.h>

namespace platform {

// The system calls of the file services and the clock, reached through these
// pointers so that a test can make any of them fail, or set the clock.
struct system_calls {
    int (*open)(const char *path, int flags, mode_t mode);
    int (*fstat)(int fd, struct stat *status);
    int (*lstat)(const char *path, struct stat *status);
    int (*stat)(const char *path, struct stat *status);
    int (*flock)(int fd, int operation);
    ssize_t (*read)(int fd, void *buffer, size_t size);
    ssize_t (*write)(int fd, const void *data, size_t size);
    int (*ftruncate)(int fd, off_t length);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*close)(int fd);
    time_t (*time)(time_t *now);
    int (*futimens)(int fd, const struct timespec times[2]);
    int (*fstatfs)(int fd, struct statfs *status);
    int (*statfs)(const char *path, struct statfs *status);
    int (*fsync)(int fd);
    int (*fdatasync)(int fd);
    int (*mkdir)(const char *path, mode_t mode);
    int (*clock_gettime)(clockid_t clock, struct timespec *now);
    int (*nanosleep)(const struct timespec *wanted, struct timespec *left);
    int (*rename)(const char *from, const char *to);
    int (*unlink)(const char *path);
};
extern system_calls sys;

// The network file systems whose mounts may keep locks on this machine.
enum class network_file_system {
    nfs,
    smb,  // Linux's cifs
};

// Finds the line of the mount of device major:minor in mountinfo (whole
// lines of /proc/self/mountinfo, length bytes), a mount of kind, and sets
// option to its option that keeps its locks on this machine, or an empty
// text when it has none: on NFS "nolock", else "local_lock=all" or
// "local_lock=flock" (the options that matter to a lock taken with flock);
// on SMB "nobrl", else its cache mode ("cache=loose", "cache=strict", ...),
// under which Linux's cifs cannot keep machines apart either. False, option
// untouched, when no line of that device is there.
bool mount_local_lock(const char *mountinfo, size_t length, unsigned major, unsigned minor, network_file_system kind,
                      const char *&option);

// The option of the mount of device major:minor, as the other
// mount_local_lock gives it, read from /proc/self/mountinfo; an empty text
// when that cannot be read.
const char *mount_local_lock(unsigned major, unsigned minor, network_file_system kind);

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, so that no file the program opens takes its place. Standard
// output stays closed to con_write: a text written to it fails with EBADF.
void open_closed_standard_streams();

// Makes writes to a closed pipe fail instead of ending the program, and
// remembers how SIGPIPE was handled so that the command starts with that.
void ignore_broken_pipe();

}  // namespace platform
