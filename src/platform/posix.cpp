// The machine services for POSIX hosts.
#include "posix.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform.h"

extern char **environ;

namespace platform {
namespace {

constexpr char CTRL_Z = 26;

// The log is read in blocks of this size.
constexpr int READ_BLOCK = 65536;

// The one open text file: its read buffer, the last-write time seen when it
// was opened, and where appending began, so a failed write can be undone.
struct open_file {
    char block[READ_BLOCK];
    int start = 0;
    int end = 0;
    bool data_ended = false;  // end of file, or a Ctrl-Z, reached
    time_t written = 0;
    off_t append_from = 0;
};
open_file current;

const char *reason = "";
int lock_fd = -1;
struct sigaction pipe_action_at_start;

bool fail(int error)
{
    reason = strerror(error);
    return false;
}

// The system calls, retried when a signal interrupts them.
ssize_t read_retrying(int fd, char *buffer, size_t size)
{
    ssize_t done;
    do
        done = read(fd, buffer, size);
    while (done < 0 && errno == EINTR);
    return done;
}

void write_ignoring_errors(int fd, const char *text)
{
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t done = write(fd, text, left);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        text += done;
        left -= static_cast<size_t>(done);
    }
}

// Opens path as a regular file; a FIFO or a device is refused before anyone
// could block on it. On failure the reason is set and errno is ENOENT only
// when nothing is at the path.
int open_regular(const char *path, int flags, struct stat &status)
{
    const int fd = open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        fail(errno);
        return -1;
    }
    if (fstat(fd, &status) != 0) {
        fail(errno);
        close(fd);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        reason = S_ISDIR(status.st_mode) ? strerror(EISDIR) : "Not a regular file";
        close(fd);
        return -1;
    }
    return fd;
}

bool refill(int fd)
{
    const ssize_t got = read_retrying(fd, current.block, READ_BLOCK);
    if (got < 0)
        return fail(errno);
    current.start = 0;
    current.end = static_cast<int>(got);
    const void *ctrl_z = memchr(current.block, CTRL_Z, current.end);
    if (ctrl_z != nullptr)
        current.end = static_cast<int>(static_cast<const char *>(ctrl_z) - current.block);
    current.data_ended = got == 0 || ctrl_z != nullptr;
    return true;
}

// The offset of the first Ctrl-Z in the file, or its length when it has none.
bool data_length(int fd, off_t &length)
{
    length = 0;
    for (;;) {
        const ssize_t got = read_retrying(fd, current.block, READ_BLOCK);
        if (got < 0)
            return fail(errno);
        if (got == 0)
            return true;
        const void *ctrl_z = memchr(current.block, CTRL_Z, static_cast<size_t>(got));
        if (ctrl_z != nullptr) {
            length += static_cast<const char *>(ctrl_z) - current.block;
            return true;
        }
        length += got;
    }
}

// Opens for appending after the data, cutting the file at its first Ctrl-Z.
int open_for_append(const char *path)
{
    struct stat status;
    const int fd = open_regular(path, O_RDWR | O_CREAT, status);
    if (fd < 0)
        return -1;
    off_t length;
    if (!data_length(fd, length) || (length < status.st_size && ftruncate(fd, length) != 0 && !fail(errno)) ||
        (lseek(fd, length, SEEK_SET) < 0 && !fail(errno))) {
        close(fd);
        return -1;
    }
    current.append_from = length;
    return fd;
}

// Cuts off what a failed append left of its line. Should even that fail, the
// earlier lines still stand and only a piece of the new one follows them.
void undo_append(int fd)
{
    [[maybe_unused]] const int ignored = ftruncate(fd, current.append_from);
}

bool to_ftime(time_t when, ftime &ft)
{
    struct tm local;
    if (localtime_r(&when, &local) == nullptr || local.tm_year < 80 || local.tm_year > 80 + 127)
        return false;
    ft.ft_tsec = static_cast<unsigned>(local.tm_sec / 2);
    ft.ft_min = static_cast<unsigned>(local.tm_min);
    ft.ft_hour = static_cast<unsigned>(local.tm_hour);
    ft.ft_day = static_cast<unsigned>(local.tm_mday);
    ft.ft_month = static_cast<unsigned>(local.tm_mon + 1);
    ft.ft_year = static_cast<unsigned>(local.tm_year - 80);
    return true;
}

}  // namespace

void ignore_broken_pipe()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &pipe_action_at_start);
}

void con_write(const char *text)
{
    write_ignoring_errors(STDOUT_FILENO, text);
}

void err_write(const char *text)
{
    write_ignoring_errors(STDERR_FILENO, text);
}

const char *failure_reason()
{
    return reason;
}

bool log_lock(const char *path)
{
    struct stat status;
    lock_fd = open_regular(path, O_RDONLY | O_CREAT, status);
    if (lock_fd < 0)
        return false;
    int locked;
    do
        locked = flock(lock_fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    return locked == 0 || fail(errno);
}

void log_unlock()
{
    close(lock_fd);
    lock_fd = -1;
}

open_result text_open(const char *path, open_mode mode, text_file &file)
{
    struct stat status;
    int fd = -1;
    switch (mode) {
    case open_mode::read:
        fd = open_regular(path, O_RDONLY, status);
        if (fd < 0 && errno == ENOENT)
            return open_result::missing;
        break;
    case open_mode::create:
        fd = open_regular(path, O_WRONLY | O_CREAT | O_TRUNC, status);
        break;
    case open_mode::append:
        fd = open_for_append(path);
        break;
    }
    if (fd < 0)
        return open_result::failed;
    current.start = current.end = 0;
    current.data_ended = false;
    current.written = mode == open_mode::read ? status.st_mtime : 0;
    file = fd;
    return open_result::opened;
}

int text_gets(text_file file, char *buffer, int size)
{
    int stored = 0;
    while (stored < size - 1) {
        if (current.start == current.end) {
            if (current.data_ended)
                break;
            if (!refill(file))
                return -1;
            continue;
        }
        const char *from = current.block + current.start;
        const int available = current.end - current.start;
        const int room = size - 1 - stored;
        const int span = available < room ? available : room;
        const void *newline = memchr(from, '\n', static_cast<size_t>(span));
        const int take = newline != nullptr ? static_cast<int>(static_cast<const char *>(newline) - from) + 1 : span;
        for (int i = 0; i < take; ++i)
            if (from[i] != '\r')
                buffer[stored++] = from[i];
        current.start += take;
        if (newline != nullptr)
            break;
    }
    buffer[stored] = '\0';
    return stored;
}

bool text_puts(text_file file, const char *text)
{
    char line_end[] = "\r\n";
    struct iovec parts[2] = {{const_cast<char *>(text), strlen(text)}, {line_end, 2}};
    int first = 0;
    while (first < 2) {
        const ssize_t done = writev(file, parts + first, 2 - first);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0) {
            fail(errno);
            undo_append(file);
            return false;
        }
        size_t left = static_cast<size_t>(done);
        while (first < 2 && left >= parts[first].iov_len)
            left -= parts[first++].iov_len;
        if (first < 2) {
            parts[first].iov_base = static_cast<char *>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
    return true;
}

bool text_close(text_file file)
{
    return close(file) == 0 || fail(errno);
}

int getftime(text_file, ftime &ft)
{
    return to_ftime(current.written, ft) ? 0 : -1;
}

void getdate(date &d)
{
    struct tm local;
    const time_t now = time(nullptr);
    localtime_r(&now, &local);
    d.da_year = static_cast<unsigned short>(local.tm_year + 1900);
    d.da_mon = static_cast<unsigned char>(local.tm_mon + 1);
    d.da_day = static_cast<unsigned char>(local.tm_mday);
}

int spawn_interpreter(const char *key)
{
    // Ctrl-C and Ctrl-\ are for the command while it runs; it starts with
    // the dispositions this program was started with.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction interrupt_at_start, quit_at_start;
    sigaction(SIGINT, &ignore, &interrupt_at_start);
    sigaction(SIGQUIT, &ignore, &quit_at_start);

    sigset_t to_default;
    sigemptyset(&to_default);
    if (interrupt_at_start.sa_handler != SIG_IGN)
        sigaddset(&to_default, SIGINT);
    if (quit_at_start.sa_handler != SIG_IGN)
        sigaddset(&to_default, SIGQUIT);
    if (pipe_action_at_start.sa_handler != SIG_IGN)
        sigaddset(&to_default, SIGPIPE);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigdefault(&attributes, &to_default);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    char name[] = "sh";
    char option[] = "-c";
    char *argv[] = {name, option, const_cast<char *>(key), nullptr};
    pid_t child;
    const int error = posix_spawn(&child, INTERPRETER_NAME, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        fail(error);
        return -1;
    }

    int status;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            fail(errno);
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void exit_program(int status)
{
    _exit(status);
}

}  // namespace platform
