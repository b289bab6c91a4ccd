// The machine services for POSIX hosts.
#include "posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Linux hands every program its effective user in the auxiliary vector;
// other systems' vectors, where they have one, need not hold it.
#if defined(__linux__) && __has_include(<sys/auxv.h>)
#include <sys/auxv.h>
#define KESTO_USER_IN_AUXV 1
#endif

#include "platform.h"
#include "text.h"

extern char **environ;

namespace platform {

system_calls sys = {
    [](const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::fstat,
    ::lstat,
    ::stat,
    ::flock,
    ::read,
    ::write,
    ::ftruncate,
    ::lseek,
    ::close,
    ::time,
    ::futimens,
    ::fstatfs,
    ::statfs,
    ::fsync,
    ::fdatasync,
    ::mkdir,
    ::clock_gettime,
    ::nanosleep,
    ::rename,
    ::unlink,
};

namespace {

const char *reason = "";

// A signal whose disposition this program changes, and how it was handled
// when the program started: the command starts with that.
struct start_action {
    int number;
    bool changed;
    struct sigaction action;
};
start_action broken_pipe, interrupt, quit, child_ended, file_too_large, hang_up, terminate;

// Set by the child when the interpreter cannot be started.
volatile int start_error;

// Under await_take_out, a hang-up or a termination request is passed on to
// the command while it runs, and this program waits for the command's end.
bool forward_endings;
volatile pid_t running_command;

bool fail(int error)
{
    reason = strerror(error);
    return false;
}

// Writes all of text to fd. Returns 0, or the error with which a write
// failed: ENOSPC for one that wrote nothing and gave no reason.
int write_all(int fd, const char *text)
{
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t done = write(fd, text, left);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return done < 0 ? errno : ENOSPC;
        text += done;
        left -= static_cast<size_t>(done);
    }
    return 0;
}

// The error of the first write to standard output that failed, 0 while
// none has.
int output_error;

// Standard output was closed when the program started: what the /dev/null
// put in its place takes reaches no one.
bool output_closed;

// Writes text to standard output, as write_all does.
int write_output(const char *text)
{
    if (output_closed)
        return text[0] != '\0' ? EBADF : 0;
    return write_all(STDOUT_FILENO, text);
}

// The effective user: the one the system started the program with, which
// it never changes. Where the system hands it over at the start, reading it
// there spares a system call on every call of the program.
uid_t effective_user()
{
#ifdef KESTO_USER_IN_AUXV
    return static_cast<uid_t>(getauxval(AT_EUID));
#else
    return geteuid();
#endif
}

// Why a file of this status is not one the user may keep the run log in, or
// null when it is. Only a regular file of the user's own with no other name
// is safe in a directory that others can write to. One with no name left,
// which another call replaced or removed since it was opened, is no
// other's: log_still_at tells that it is gone.
const char *refusal(const struct stat &status)
{
    if (S_ISDIR(status.st_mode))
        return strerror(EISDIR);
    if (!S_ISREG(status.st_mode))
        return "not a regular file";
    if (status.st_uid != effective_user())
        return "owned by another user";
    if (status.st_nlink > 1)
        return "linked under another name too";
    return nullptr;
}

// Opens path, never through a symbolic link in its last component, and
// without waiting for a writer if it is a FIFO. A log readable by others
// would tell them every command line.
int open_log_file(const char *path, int flags)
{
    return sys.open(path, flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
}

// Whether an open of the log failed with error because its path ends in a
// symbolic link: ELOOP, as POSIX has it, but EMLINK on FreeBSD and EFTYPE
// on NetBSD.
bool is_symbolic_link(int error)
{
#ifdef EFTYPE
    if (error == EFTYPE)
        return true;
#endif
    return error == ELOOP || error == EMLINK;
}

// What an open of the log that failed with error gives, with the reason
// set. Only a missing file is missing, and only where the mode does not
// create one (where it does, a directory on the way is missing). A path
// that another would cure is refused; the rest, such as no descriptors or
// space left, fails.
open_result open_failure(int error, open_mode mode)
{
    if (is_symbolic_link(error)) {
        reason = "a symbolic link";
        return open_result::refused;
    }
    reason = strerror(error);
    switch (error) {
    case ENOENT:
        return mode == open_mode::update ? open_result::no_directory : open_result::missing;
    case ESTALE:  // replaced by another call as it was opened, on a file server
        return open_result::busy;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTDIR:
    case ENAMETOOLONG:
        return open_result::refused;
    default:
        return open_result::failed;
    }
}

// Whether the open file fd is one the user may keep the log in, which
// status then describes: opened, refused or failed, with the reason set;
// busy when it is gone from a file server, replaced by another call since
// it was opened (ESTALE), so that the next try opens the one in its place.
open_result check_file(int fd, struct stat &status)
{
    if (sys.fstat(fd, &status) != 0) {
        fail(errno);
        return errno == ESTALE ? open_result::busy : open_result::failed;
    }
    const char *refused = refusal(status);
    if (refused == nullptr)
        return open_result::opened;
    reason = refused;
    return open_result::refused;
}

// Where the log's path that user_log_path gave names HOME, compared
// component by component as the system reads them (repeated slashes as
// one): the index just after HOME's last component; 0 where the path does
// not lie in HOME, or HOME is the root.
size_t home_part(const char *path, const char *home)
{
    size_t at = 0, end = 0;
    for (;;) {
        while (*home == '/')
            ++home;
        if (*home == '\0')
            return end;
        while (path[at] == '/')
            ++at;
        for (; *home != '\0' && *home != '/' && path[at] == *home; ++home)
            ++at;
        if ((*home != '\0' && *home != '/') || path[at] != '/')
            return 0;
        end = at;
    }
}

// How far the directories that placed the log reach into its path: the
// length of the part of it that names each.
struct log_start {
    // HOME, 0 where the log does not lie in it: the home directory is the
    // system's to make, never this program's (a service's HOME may be
    // /nonexistent).
    size_t home;
    // The directory from which down the user's own directories alone take
    // what is made for the log: HOME where the log lies in it, else
    // XDG_STATE_HOME.
    size_t start;
};

const char *find_variable(const char *name);

// The log_start of the log that user_log_path placed. Measured only when
// something is to be made for the log: a call that finds its log reads no
// more of the environment.
log_start start_of(const log_file &log)
{
    const char *home = find_variable("HOME");
    log_start measured;
    measured.home = home != nullptr && is_absolute_path(home) ? home_part(log.path, home) : 0;
    measured.start = measured.home > 0 ? measured.home : strlen(log.state.placed_under);
    return measured;
}

// What may_create found: the log may be created, or not (errno says why),
// or not in a directory of another user's (reason names it and its owner).
enum class creation { allowed, failed, foreign };

// The number that text begins with, up to the ':' that ends its field; -1
// when the field holds none.
long long field_number(const char *text)
{
    long long number = 0;
    const char *digit = text;
    for (; *digit >= '0' && *digit <= '9'; ++digit)
        number = number * 10 + (*digit - '0');
    return digit != text && *digit == ':' ? number : -1;
}

// The name of the user numbered owner in the system's list of its users,
// or null. Read from /etc/passwd as it lies, its first READ_SIZE bytes: the
// C library's name services would make a static program a third larger,
// for one message.
const char *user_name(uid_t owner)
{
    static char users[READ_SIZE];
    const int fd = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    size_t length = 0;
    ssize_t got;
    while (length < sizeof users - 1 && (got = read(fd, users + length, sizeof users - 1 - length)) > 0)
        length += static_cast<size_t>(got);
    close(fd);
    users[length] = '\0';
    // Each line: name:password:number:...
    for (char *line = users; line != nullptr && *line != '\0';) {
        char *const end = strchr(line, '\n');
        if (end != nullptr)
            *end = '\0';
        char *const name_end = strchr(line, ':');
        const char *const number = name_end != nullptr ? strchr(name_end + 1, ':') : nullptr;
        if (number != nullptr && field_number(number + 1) == static_cast<long long>(owner)) {
            *name_end = '\0';
            return line;
        }
        line = end != nullptr ? end + 1 : nullptr;
    }
    return nullptr;
}

// Says that the directory, on the way to the user's log, is owned by
// another user: by name where the system has one, else by number.
creation foreign_directory(const char *directory, uid_t owner)
{
    static char said[LOG_PATH_SIZE + 256];
    char number[12];
    const char *const name = user_name(owner);
    int length = 0;
    kesto::append_text(said, sizeof said, length, directory);
    kesto::append_text(said, sizeof said, length, " is owned by ");
    if (name == nullptr || !kesto::append_text(said, sizeof said, length, name))
        kesto::append_text(said, sizeof said, length, kesto::decimal(owner, number));
    reason = said;
    return creation::foreign;
}

// Whether the user's log may be created where nothing is, as far as its
// place goes. From the directory user_log_path started from down,
// nothing is made in a directory of another user's: that user's own calls
// would then fail (root with another user's HOME, as sudo may keep it).
// Only the deepest directory that exists there takes anything, the log or
// the first directory made for it; the rest is made in those. Above the
// starting directory, and for any other log, the system's permissions
// decide.
creation may_create(const log_file &log)
{
    if (log.state.placed_under == nullptr)
        return creation::allowed;
    const size_t start = start_of(log).start;
    static char directory[LOG_PATH_SIZE];
    kesto::copy_text(directory, log.path);
    for (char *slash = strrchr(directory, '/'); static_cast<size_t>(slash - directory) >= start;
         slash = strrchr(directory, '/')) {
        *slash = '\0';
        struct stat status;
        if (sys.stat(directory, &status) == 0)
            return status.st_uid == effective_user() ? creation::allowed : foreign_directory(directory, status.st_uid);
        if (errno != ENOENT)
            return creation::failed;
    }
    return creation::allowed;
}

// Opens the log for reading and writing; in update mode a missing one is
// created where may_create allows, apart from the open of an existing one,
// which alone is looked at on the way. Returns the descriptor, or -1 with
// errno set, or with foreign set and the reason.
int open_writable(const log_file &log, open_mode mode, bool &foreign)
{
    for (;;) {
        const int fd = open_log_file(log.path, O_RDWR);
        if (fd >= 0 || errno != ENOENT || mode != open_mode::update)
            return fd;
        const creation allowed = may_create(log);
        if (allowed != creation::allowed) {
            foreign = allowed == creation::foreign;
            return -1;
        }
        const int made = open_log_file(log.path, O_RDWR | O_CREAT | O_EXCL);
        if (made >= 0 || errno != EEXIST)
            return made;
        // Another call created it in between: open that one.
    }
}

// Opens the log for mode: for reading and writing where the mode writes
// and the user may write it, else for reading alone (writable then false,
// write_refusal why). Returns the descriptor, or -1 with errno set, or with
// foreign set and the reason.
int open_for(const log_file &log, open_mode mode, bool &writable, bool &foreign, int &write_refusal)
{
    writable = mode != open_mode::read;
    foreign = false;
    if (!writable)
        return open_log_file(log.path, O_RDONLY);
    const int fd = open_writable(log, mode, foreign);
    if (fd >= 0 || foreign || (errno != EACCES && errno != EPERM && errno != EROFS))
        return fd;
    // A log that may only be read still serves a look at it. And in a
    // directory with the sticky bit, the system refuses to create over
    // another user's file (a symbolic link among them) before saying what
    // it is: opened for reading, it tells.
    write_refusal = errno;
    writable = false;
    const int reader = open_log_file(log.path, O_RDONLY);
    if (reader < 0 && !is_symbolic_link(errno))
        errno = write_refusal;
    return reader;
}

// Takes the lock on fd without waiting; a signal that interrupts the call
// does not count. False, with errno set, when the lock cannot be had.
bool try_lock(int fd, int kind)
{
    int done;
    do
        done = sys.flock(fd, kind | LOCK_NB);
    while (done != 0 && errno == EINTR);
    return done == 0;
}

// Why the lock on the open log fd could not be had: busy when another run
// holds it, once the file has passed every check that can refuse it. An
// SMB client (Linux's cifs) says EACCES for a lock that another holds, the
// server's lock conflict, where flock says EWOULDBLOCK.
open_result lock_failure(int fd)
{
    // A file that another call replaced since this one opened it is gone
    // from a file server: the next try opens the one in its place.
    if (errno != EWOULDBLOCK && errno != EACCES && errno != ESTALE) {
        fail(errno);
        return open_result::failed;
    }
    struct stat status;
    const open_result checked = check_file(fd, status);
    return checked == open_result::opened ? open_result::busy : checked;
}

// Handles signal number with handler from now on, and remembers how it was
// handled before.
void handle_signal(start_action &kept, int number, void (*handler)(int))
{
    struct sigaction replacement = {};
    replacement.sa_handler = handler;
    kept.number = number;
    sigaction(number, &replacement, &kept.action);
    kept.changed = kept.action.sa_handler != handler;
}

void restore_start_action(const start_action &kept)
{
    if (kept.changed)
        sigaction(kept.number, &kept.action, nullptr);
}

// Starts the interpreter in a child that shares this process's memory until
// it has started, so that it costs no copy of this process, and so that it
// can leave start_error behind when it fails. A new process image could be
// given the dispositions this program started with only through this child:
// posix_spawn cannot make a signal ignored.
pid_t start_interpreter(char *const argv[])
{
    // While signals are passed on, they wait until the child has started:
    // the handler must not run in the child, which shares this memory, and
    // must know whom to pass them to.
    sigset_t every, start_mask;
    sigfillset(&every);
    if (forward_endings)
        sigprocmask(SIG_SETMASK, &every, &start_mask);
    start_error = 0;
    const pid_t child = vfork();
    if (child == 0) {
        restore_start_action(broken_pipe);
        restore_start_action(interrupt);
        restore_start_action(quit);
        restore_start_action(child_ended);
        restore_start_action(file_too_large);
        restore_start_action(hang_up);
        restore_start_action(terminate);
        if (forward_endings)
            sigprocmask(SIG_SETMASK, &start_mask, nullptr);
        execve(INTERPRETER_NAME, argv, environ);
        start_error = errno;
        _exit(127);
    }
    if (forward_endings) {
        running_command = child;
        sigprocmask(SIG_SETMASK, &start_mask, nullptr);
    }
    return child;
}

// Passes the signal on to the command while it runs.
void pass_on(int number)
{
    const int interrupted_error = errno;
    if (running_command > 0)
        kill(running_command, number);
    errno = interrupted_error;
}

// Reads up to size bytes at the file's position; a signal that interrupts
// the call does not count.
ssize_t read_once(int fd, char *buffer, int size)
{
    ssize_t got;
    do
        got = sys.read(fd, buffer, static_cast<size_t>(size));
    while (got < 0 && errno == EINTR);
    return got;
}

// The first read of a log just locked, which an SMB server refused (cifs
// says EACCES) because another open's lock covers it, tried again until that
// lock goes, for up to READ_CONFLICT_MS. Linux's cifs may grant a lock that
// the server does not hold yet while another machine's call holds the
// server's; that call's record, flushed before it lets go, is then read, as
// it would be after a wait for the lock. Only before this call has read or
// written anything: later, it may have decided on bytes read before that
// call wrote its own.
constexpr int READ_CONFLICT_MS = 10000;

ssize_t read_once_unlocked(int fd, char *buffer, int size)
{
    // Counted by the clock, as the lock's wait is: a try is a round trip to
    // the server.
    const long long give_up = steady_milliseconds() + READ_CONFLICT_MS;
    ssize_t got = -1;
    for (int pause_ms = 5; got < 0 && errno == EACCES && steady_milliseconds() < give_up;
         pause_ms = pause_ms < 100 ? pause_ms * 2 : 200) {
        pause(pause_ms);
        got = read_once(fd, buffer, size);
    }
    return got;
}

// statfs's type of every NFS mount, whatever its version, and of every SMB
// mount of Linux's cifs.
constexpr unsigned NFS_MAGIC = 0x6969;
constexpr unsigned SMB_MAGIC = 0xFE534D42;

// The statfs type, as the magic numbers are written: where f_type is a
// signed 32-bit field, SMB's reads as negative.
unsigned type_of(const struct statfs &file_system)
{
    return static_cast<unsigned>(file_system.f_type);
}

// Where name ends its entry "name=value" of the environment: at the "=",
// which the name must reach whole; else null.
const char *after_name(const char *entry, const char *name)
{
    for (; *name != '\0' && *entry == *name; ++name)
        ++entry;
    return *name == '\0' ? entry : nullptr;
}

// The value of the variable name among the entries, or null.
const char *find_among(char *const *entries, const char *name)
{
    for (; *entries != nullptr; ++entries) {
        const char *end = after_name(*entries, name);
        if (end != nullptr && *end == '=')
            return end + 1;
    }
    return nullptr;
}

// The entries whose names begin with the letter of the program's own
// (KESTO_...), gathered in one pass over the environment at the first look
// for such a name, so that each further look costs no pass of its own: the
// environment may hold hundreds of variables, and every call looks for
// several of its own. Past as many as fit, all are looked through.
constexpr char OWN_INITIAL = 'K';
char *own_initial[8];

char *const *entries_for(const char *name)
{
    static bool gathered, too_many;
    if (name[0] != OWN_INITIAL)
        return environ;
    if (!gathered) {
        gathered = true;
        constexpr int most = sizeof own_initial / sizeof *own_initial - 1;  // a null ends them
        int count = 0;
        for (char **entry = environ; *entry != nullptr && !too_many; ++entry) {
            if ((*entry)[0] != OWN_INITIAL)
                continue;
            too_many = count == most;
            if (!too_many)
                own_initial[count++] = *entry;
        }
    }
    return too_many ? environ : own_initial;
}

// The value of the environment variable name, or null. As getenv, but
// compared in place, byte by byte, where getenv measures the name and calls
// strncmp for each variable: the first byte passes over nearly every one at
// once.
const char *find_variable(const char *name)
{
    return find_among(entries_for(name), name);
}

// Puts base and then tail into path, which holds size bytes. Returns the
// length, or -1 when it does not fit.
int join_path(char *path, int size, const char *base, const char *tail)
{
    int length = 0;
    return kesto::append_text(path, size, length, base) && kesto::append_text(path, size, length, tail) ? length : -1;
}

// Says that HOME, whose directory should hold the log's, is missing.
bool missing_home()
{
    // HOME fits, since the log's path under it did.
    static char said[LOG_PATH_SIZE + sizeof "HOME= does not exist"];
    using kesto::copy_text;
    copy_text(copy_text(copy_text(said, "HOME="), find_variable("HOME")), " does not exist");
    reason = said;
    return false;
}

// Makes the directory path for the user alone (the XDG Base Directory
// rules ask for 0700), counting it in made when it was made. Returns as
// mkdir does.
int make_one_directory(const char *path, int &made)
{
    const int done = sys.mkdir(path, 0700);
    if (done == 0)
        ++made;
    return done;
}

// Makes the directory path, and first the missing ones above it, but never
// the home directory, which ends home bytes into path (none at 0), counting
// in made those it made. path is changed on the way and given back as it
// was.
bool make_directory(char *path, size_t home, int &made)
{
    if (make_one_directory(path, made) == 0 || errno == EEXIST)
        return true;
    char *const slash = strrchr(path, '/');
    if (errno != ENOENT || slash == nullptr || slash == path)
        return fail(errno);
    const char *parent_end = slash;
    while (parent_end > path && parent_end[-1] == '/')  // the parent as the system reads it
        --parent_end;
    if (home > 0 && static_cast<size_t>(parent_end - path) <= home)
        return missing_home();
    *slash = '\0';
    const bool above = make_directory(path, home, made);
    *slash = '/';
    return above && (make_one_directory(path, made) == 0 || errno == EEXIST || fail(errno));
}

// Makes the directory at path hold what was done to its names.
bool sync_directory(const char *path)
{
    // Closed again before any command starts: no close-on-exec, which
    // costs musl a system call more.
    const int fd = sys.open(path, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0)
        return fail(errno);
    const bool synced = sys.fsync(fd) == 0 || fail(errno);
    sys.close(fd);
    return synced;
}

// Cuts path to the directory that holds its last name, as the system reads
// it: the slashes before that name go with it, but the root keeps its own.
// False, path untouched, where it holds no slash.
bool cut_to_directory(char *path)
{
    char *slash = strrchr(path, '/');
    if (slash == nullptr)
        return false;
    while (slash > path && slash[-1] == '/')
        --slash;
    slash[slash == path ? 1 : 0] = '\0';
    return true;
}

// Makes durable the name of the log, and the names of the directories made
// on its way: its directory, and above it one parent for each directory
// made.
bool sync_names(const log_file &log)
{
    static char directory[LOG_PATH_SIZE];
    kesto::copy_text(directory, log.path);
    if (!cut_to_directory(directory))
        return sync_directory(".");
    for (int level = 0;; ++level) {
        if (!sync_directory(directory))
            return false;
        const bool root = directory[0] == '/' && directory[1] == '\0';
        if (level == log.state.directories_made || root || !cut_to_directory(directory))
            return true;
    }
}

}  // namespace

void open_closed_standard_streams()
{
    // A message for standard error would otherwise go into the run log.
    struct pollfd standard[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
    if (poll(standard, 3, 0) <= 0)
        return;
    for (const struct pollfd &stream : standard)
        if ((stream.revents & POLLNVAL) != 0)
            open("/dev/null", O_RDWR);  // the lowest closed descriptor: this one
    output_closed = (standard[1].revents & POLLNVAL) != 0;
}

void ignore_broken_pipe()
{
    handle_signal(broken_pipe, SIGPIPE, SIG_IGN);
}

void con_write(const char *text)
{
    const int error = write_output(text);
    if (output_error == 0)
        output_error = error;
}

output_state output_written()
{
    if (output_error == 0)
        return output_state::written;
    if (output_error == EPIPE)
        return output_state::reader_gone;
    fail(output_error);
    return output_state::failed;
}

void err_write(const char *text)
{
    write_all(STDERR_FILENO, text);
}

const char *failure_reason()
{
    return reason;
}

int get_environment(const char *name, char *buffer, int size)
{
    const char *value = find_variable(name);
    buffer[0] = '\0';
    if (value == nullptr)
        return 0;
    const size_t length = strlen(value);
    if (length >= static_cast<size_t>(size))
        return -1;
    memcpy(buffer, value, length + 1);
    return static_cast<int>(length);
}

bool is_absolute_path(const char *path)
{
    return path[0] == '/';
}

void log_at(log_file &log, const char *path)
{
    log = {path, -1, {}};
}

int user_log_path(log_file &log, char *path, int size)
{
    log_at(log, path);
    // A relative XDG_STATE_HOME is invalid under the XDG Base Directory
    // rules, which then ask for the default under HOME.
    const char *state = find_variable("XDG_STATE_HOME");
    if (state != nullptr && is_absolute_path(state)) {
        log.state.placed_under = state;
        return join_path(path, size, state, "/kesto/KESTO.LOG");
    }
    const char *home = find_variable("HOME");
    if (home != nullptr && is_absolute_path(home)) {
        log.state.placed_under = home;
        return join_path(path, size, home, "/.local/state/kesto/KESTO.LOG");
    }
    path[0] = '\0';
    reason = "neither XDG_STATE_HOME nor HOME is an absolute path";
    return 0;
}

bool make_directories(log_file &log)
{
    // The path fits a log path's buffer, so its directory's does too.
    static char directory[LOG_PATH_SIZE];
    const size_t length = static_cast<size_t>(strrchr(log.path, '/') - log.path);
    if (length == 0)  // the root
        return true;
    memcpy(directory, log.path, length);
    directory[length] = '\0';
    const size_t home = log.state.placed_under != nullptr ? start_of(log).home : 0;
    return make_directory(directory, home, log.state.directories_made);
}

open_result log_lock(log_file &log, open_mode mode)
{
    bool writable, foreign;
    int write_refusal = 0;
    const int fd = open_for(log, mode, writable, foreign, write_refusal);
    if (fd < 0)
        return foreign ? open_result::foreign : open_failure(errno, mode);
    // A lock that a shared network file system may refuse on a descriptor
    // open only for reading is asked for only on one open for writing.
    // Checked once locked, so that the one look at the file also gives its
    // date as no other run can change it any more.
    struct stat status;
    open_result result = try_lock(fd, writable ? LOCK_EX : LOCK_SH) ? check_file(fd, status) : lock_failure(fd);
    if (result != open_result::opened) {
        sys.close(fd);
        return result;
    }
    // The descriptor is not opened close-on-exec, which costs musl a system
    // call more: the core closes it before the command starts.
    log.handle = fd;
    log.state.device = status.st_dev;
    log.state.inode = status.st_ino;
    log.state.written = status.st_mtime;
    log.state.status_current = true;
    log.state.read_from = false;
    if (mode == open_mode::read || writable)
        return mode == open_mode::update && status.st_size == 0 ? open_result::empty : open_result::opened;
    reason = strerror(write_refusal);
    return open_result::read_only;
}

const char *local_lock_option(const log_file &log, const char *&file_system)
{
    // Only NFS and SMB are looked up further: what a local file system does
    // costs one call.
    struct statfs status;
    if (sys.fstatfs(log.handle, &status) != 0)
        return "";
    network_file_system kind;
    if (type_of(status) == NFS_MAGIC) {
        kind = network_file_system::nfs;
        file_system = "NFS";
    } else if (type_of(status) == SMB_MAGIC) {
        kind = network_file_system::smb;
        file_system = "SMB";
    } else {
        return "";
    }
    const dev_t device = static_cast<dev_t>(log.state.device);
    return mount_local_lock(major(device), minor(device), kind);
}

bool on_network_file_system(const log_file &log)
{
    struct statfs file_system;
    return sys.statfs(log.path, &file_system) == 0 && type_of(file_system) == NFS_MAGIC;
}

void log_unlock(log_file &log)
{
    sys.flock(log.handle, LOCK_UN);
}

bool log_still_at(const log_file &log)
{
    struct stat named;
    if (sys.lstat(log.path, &named) != 0)
        return errno != ENOENT && errno != ENOTDIR;
    return named.st_dev == log.state.device && named.st_ino == log.state.inode;
}

bool log_reopens_same(const log_file &log)
{
    const int fd = open_log_file(log.path, O_RDONLY);
    if (fd < 0)
        return false;
    struct stat opened;
    const bool same =
        sys.fstat(fd, &opened) == 0 && opened.st_dev == log.state.device && opened.st_ino == log.state.inode;
    sys.close(fd);
    return same;
}

bool is_directory(const char *path)
{
    // A last name that is empty, "." or ".." is a directory's, or nothing.
    const char *slash = strrchr(path, '/');
    const char *name = slash != nullptr ? slash + 1 : path;
    if (strcmp(name, "") == 0 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return true;
    struct stat named;
    return sys.lstat(path, &named) == 0 && S_ISDIR(named.st_mode);
}

void pause(int milliseconds)
{
    struct timespec left = {milliseconds / 1000, milliseconds % 1000 * 1000000L};
    while (sys.nanosleep(&left, &left) != 0 && errno == EINTR) { }
}

long long steady_milliseconds()
{
    struct timespec now;
    sys.clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

int file_read(log_file &log, char *buffer, int size)
{
    ssize_t got = read_once(log.handle, buffer, size);
    if (got < 0 && errno == EACCES && !log.state.read_from && log.state.status_current)
        got = read_once_unlocked(log.handle, buffer, size);
    log.state.read_from = true;
    if (got < 0)
        fail(errno);
    return static_cast<int>(got);
}

bool file_write(log_file &log, const char *data, int length)
{
    // Past a file size limit the write fails with EFBIG, so that the part of
    // a record already written can be taken back, instead of ending the
    // program in the middle of it.
    if (file_too_large.number == 0)
        handle_signal(file_too_large, SIGXFSZ, SIG_IGN);
    log.state.status_current = false;
    size_t left = static_cast<size_t>(length);
    while (left > 0) {
        const ssize_t done = sys.write(log.handle, data, left);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)  // nothing written and no reason given: the disk is full
            return fail(done < 0 ? errno : ENOSPC);
        data += done;
        left -= static_cast<size_t>(done);
    }
    return true;
}

bool file_cut(log_file &log, file_offset length)
{
    log.state.status_current = false;
    return (sys.ftruncate(log.handle, length) == 0 && sys.lseek(log.handle, length, SEEK_SET) == length) || fail(errno);
}

bool file_seek(log_file &log, file_offset offset)
{
    return sys.lseek(log.handle, offset, SEEK_SET) == offset || fail(errno);
}

bool file_flush(log_file &log, record_kind kind)
{
    // fdatasync need not store the last-write date, which says whose period
    // the log is; fsync does.
    const bool dated = kind == record_kind::period_first || kind == record_kind::log_first;
    if ((dated ? sys.fsync(log.handle) : sys.fdatasync(log.handle)) != 0)
        return fail(errno);
    return kind != record_kind::log_first || sync_names(log);
}

bool file_close(log_file &log)
{
    const int fd = log.handle;
    log.handle = -1;
    return sys.close(fd) == 0 || fail(errno);
}

moment read_clock()
{
    return sys.time(nullptr);
}

bool getftime(log_file &log, moment &written)
{
    struct stat status;
    if (log.state.status_current)
        written = log.state.written;
    else if (sys.fstat(log.handle, &status) == 0)
        written = status.st_mtime;
    else
        return false;
    return true;
}

bool local_time(const moment &when, wall_clock &wall)
{
    const time_t seconds = static_cast<time_t>(when);
    struct tm local;
    if (localtime_r(&seconds, &local) == nullptr || local.tm_year + 1900 < 1 || local.tm_year + 1900 > 65535)
        return false;
    wall.day = make_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    wall.minute = local.tm_hour * 60 + local.tm_min;
    wall.utc_offset = static_cast<int>(local.tm_gmtoff / 60);
    return true;
}

void file_stamp(log_file &log, const moment &when)
{
    const struct timespec times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
    sys.futimens(log.handle, times);
}

namespace {

// The path of the log's replacement: the log's with "~" after it.
const char *replacement_of(const log_file &log)
{
    static char path[LOG_PATH_SIZE + 1];
    kesto::copy_text(kesto::copy_text(path, log.path), "~");
    return path;
}

// What became of a replacement that another call left at path, whose name
// an exclusive create found taken: busy while that call holds it, being
// about to put it in place (or while this machine cannot see it yet, its
// name answered from a cache); else removed, opened, for the create to be
// tried again.
open_result left_behind(const char *path)
{
    const int fd = open_log_file(path, O_RDONLY);
    if (fd < 0)
        return errno == ENOENT ? open_result::busy : open_failure(errno, open_mode::update);
    if (!try_lock(fd, LOCK_SH)) {
        const open_result held = lock_failure(fd);
        sys.close(fd);
        return held;
    }
    sys.close(fd);
    return sys.unlink(path) == 0 || errno == ENOENT ? open_result::opened : open_failure(errno, open_mode::update);
}

}  // namespace

open_result replacement_open(const log_file &log, log_file &replacement)
{
    replacement = {replacement_of(log), -1, log.state};
    for (;;) {
        // Made where no file has the name, as a file server decides: of two
        // calls, only one has a replacement to put in place; never through
        // a link.
        const int fd = open_log_file(replacement.path, O_RDWR | O_CREAT | O_EXCL);
        if (fd < 0) {
            if (errno != EEXIST)
                return open_failure(errno, open_mode::update);
            const open_result other = left_behind(replacement.path);
            if (other != open_result::opened)
                return other;
            continue;
        }
        // Unlocked for a moment, it may be taken for one left behind, and
        // removed: then another call's stands there, or will, and is not
        // this call's to remove.
        struct stat status;
        const open_result made = try_lock(fd, LOCK_EX) ? check_file(fd, status) : lock_failure(fd);
        if (made != open_result::opened) {
            if (made != open_result::busy)
                sys.unlink(replacement.path);
            sys.close(fd);
            return made;
        }
        replacement.handle = fd;
        replacement.state.device = status.st_dev;
        replacement.state.inode = status.st_ino;
        replacement.state.status_current = false;
        if (log_reopens_same(replacement))
            return open_result::opened;
        sys.close(fd);
        return open_result::busy;
    }
}

bool replacement_install(log_file &log, log_file &replacement, file_offset keep)
{
    // Its bytes before its name: a power cut before the name is durable
    // leaves the log as it was.
    if (sys.fsync(replacement.handle) != 0) {
        const int error = errno;
        replacement_discard(replacement);
        return fail(error);
    }
    // The log is let go first: a file server's client that held it open
    // would move it aside under another name before the replacement takes
    // its name (NFS), which leaves the name without a file for a moment,
    // and without the log should this machine go down then. Until the
    // replacement stands in its place, calls that lock the log find it
    // pending.
    sys.close(log.handle);
    if (sys.rename(replacement.path, log.path) != 0) {
        const int error = errno;
        replacement_discard(replacement);
        return fail(error);
    }
    const char *path = log.path;
    log = replacement;
    log.path = path;
    if (sync_names(log))
        return true;
    // What follows keep may not be on the disk: it goes no further.
    if (keep >= 0)
        sys.ftruncate(log.handle, keep);
    return false;
}

void replacement_discard(log_file &replacement)
{
    sys.unlink(replacement.path);
    sys.close(replacement.handle);
}

void await_take_out()
{
    forward_endings = true;
}

int spawn_interpreter(const char *CmdLine)
{
    // Ctrl-C and Ctrl-\ are for the command while it runs. The command's end
    // must leave a status to wait for, even where this program was started
    // with SIGCHLD ignored.
    handle_signal(interrupt, SIGINT, SIG_IGN);
    handle_signal(quit, SIGQUIT, SIG_IGN);
    handle_signal(child_ended, SIGCHLD, SIG_DFL);
    if (forward_endings) {
        handle_signal(hang_up, SIGHUP, pass_on);
        handle_signal(terminate, SIGTERM, pass_on);
    }

    // After "--", a key that begins with "-" is still the command, not an
    // option of the shell's.
    char name[] = "sh";
    char option[] = "-c";
    char options_end[] = "--";
    char *argv[] = {name, option, options_end, const_cast<char *>(CmdLine), nullptr};
    const pid_t child = start_interpreter(argv);
    if (child < 0) {
        fail(errno);
        return -1;
    }
    int status;
    pid_t waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) { }
    const int wait_error = errno;
    running_command = 0;
    // What follows (a take-out waiting for the lock) may be interrupted as
    // any program may.
    restore_start_action(interrupt);
    restore_start_action(quit);
    if (waited < 0) {
        fail(wait_error);
        return -1;
    }
    if (start_error != 0) {
        fail(start_error);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void exit_program(int status)
{
    _exit(status);
}

}  // namespace platform
