// The mount table's lines, read for the mount of the run log on a network
// file system: whether its locks stay on this machine.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "posix.h"

namespace platform {
namespace {

// The mount table (proc(5)); one line per mount.
constexpr char MOUNTINFO_PATH[] = "/proc/self/mountinfo";

// A stretch of a mountinfo line: a field, or an option of one.
struct span {
    const char *begin, *end;
};

// The next field of a line from at on, fields parted by blanks. False at
// the line's end.
bool next_field(const char *&at, const char *end, span &field)
{
    while (at < end && *at == ' ')
        ++at;
    field.begin = at;
    while (at < end && *at != ' ')
        ++at;
    field.end = at;
    return field.begin != field.end;
}

bool span_is(const span &text, const char *expected)
{
    const size_t length = strlen(expected);
    return static_cast<size_t>(text.end - text.begin) == length && memcmp(text.begin, expected, length) == 0;
}

// Reads a decimal number from at on; false when none stands there.
bool read_number(const char *&at, const char *end, unsigned long &number)
{
    const char *start = at;
    for (number = 0; at < end && *at >= '0' && *at <= '9'; ++at)
        number = number * 10 + static_cast<unsigned long>(*at - '0');
    return at != start;
}

// True when field, a "major:minor" pair, names device major:minor.
bool names_device(span field, unsigned major, unsigned minor)
{
    unsigned long field_major, field_minor;
    const char *at = field.begin;
    return read_number(at, field.end, field_major) && at < field.end && *at++ == ':' &&
           read_number(at, field.end, field_minor) && at == field.end && field_major == major && field_minor == minor;
}

// The options under which a mount keeps locks on this machine, as
// mount_local_lock gives them for each network file system, the one that
// says the most first; null-ended. Linux's cifs keeps every lock to itself
// under nobrl, caches the file's bytes under cache=loose (and its kin), and
// under the others, strict and none, seen with Linux 6.1 and Samba 4.17,
// still let calls of two machines hold the lock at once, with nolease too.
constexpr const char *NFS_LOCAL_LOCKS[] = {"nolock", "local_lock=all", "local_lock=flock", nullptr};
constexpr const char *SMB_LOCAL_LOCKS[] = {
    "nobrl", "cache=loose", "cache=singleclient", "cache=ro", "cache=strict", "cache=none", nullptr};

// Finds the options of local_locks among comma-parted options: first keeps
// the place of the one found first in local_locks.
void find_local_lock(span options, const char *const *local_locks, int &first)
{
    for (const char *at = options.begin; at < options.end;) {
        const char *comma = static_cast<const char *>(memchr(at, ',', static_cast<size_t>(options.end - at)));
        const span option = {at, comma != nullptr ? comma : options.end};
        for (int place = 0; place < first && local_locks[place] != nullptr; ++place)
            if (span_is(option, local_locks[place]))
                first = place;
        at = option.end + 1;
    }
}

// The lock option of one mountinfo line, when it is the line of device
// major:minor: its mount options (field 6) and, after the optional fields
// and "-", its file system's own (the third then). False for another device.
bool line_local_lock(const char *line, const char *end, unsigned major, unsigned minor, const char *const *local_locks,
                     const char *&option)
{
    span field;
    int number = 0;
    while (number < 2 && next_field(line, end, field))
        ++number;
    if (!next_field(line, end, field) || !names_device(field, major, minor))
        return false;
    constexpr int NONE = 1 << 30;
    int first = NONE;
    for (number = 4; next_field(line, end, field) && !span_is(field, "-"); ++number)
        if (number == 6)
            find_local_lock(field, local_locks, first);
    for (number = 0; number < 3 && next_field(line, end, field); ++number) { }
    if (number == 3)
        find_local_lock(field, local_locks, first);
    option = first != NONE ? local_locks[first] : "";
    return true;
}

// mountinfo is read through this block, whole lines at a time. No line of
// it is this long; should one be, it is passed over.
char mountinfo_block[65536];

// Reads into mountinfo_block from fd, after the kept bytes already there;
// a signal that interrupts the call does not count. Returns as read does.
ssize_t read_mountinfo(int fd, size_t kept)
{
    ssize_t got;
    do
        got = sys.read(fd, mountinfo_block + kept, sizeof mountinfo_block - kept);
    while (got < 0 && errno == EINTR);
    return got;
}

// The lock option of the mount of device major:minor, as mount_local_lock
// gives it, read from fd.
const char *read_local_lock(int fd, unsigned major, unsigned minor, network_file_system kind)
{
    const char *option = "";
    size_t kept = 0;
    bool in_long_line = false;
    ssize_t got;
    while ((got = read_mountinfo(fd, kept)) > 0) {
        char *const end = mountinfo_block + kept + got;
        char *lines = mountinfo_block;
        if (in_long_line) {
            lines = static_cast<char *>(memchr(lines, '\n', static_cast<size_t>(end - lines)));
            in_long_line = lines == nullptr;
            kept = 0;
            if (in_long_line)
                continue;
            ++lines;
        }
        const char *last = static_cast<const char *>(memrchr(lines, '\n', static_cast<size_t>(end - lines)));
        const char *rest = last == nullptr ? lines : last + 1;
        if (rest != lines && mount_local_lock(lines, static_cast<size_t>(rest - lines), major, minor, kind, option))
            return option;
        kept = static_cast<size_t>(end - rest);
        in_long_line = kept == sizeof mountinfo_block;
        kept = in_long_line ? 0 : kept;
        memmove(mountinfo_block, rest, kept);
    }
    // The last line, should it have no line end.
    if (got == 0 && !in_long_line)
        mount_local_lock(mountinfo_block, kept, major, minor, kind, option);
    return option;
}

}  // namespace

bool mount_local_lock(const char *mountinfo, size_t length, unsigned major, unsigned minor, network_file_system kind,
                      const char *&option)
{
    const char *const *local_locks = kind == network_file_system::nfs ? NFS_LOCAL_LOCKS : SMB_LOCAL_LOCKS;
    const char *const end = mountinfo + length;
    for (const char *line = mountinfo; line < end;) {
        const char *line_end = static_cast<const char *>(memchr(line, '\n', static_cast<size_t>(end - line)));
        if (line_end == nullptr)
            line_end = end;
        if (line_local_lock(line, line_end, major, minor, local_locks, option))
            return true;
        line = line_end + 1;
    }
    return false;
}

const char *mount_local_lock(unsigned major, unsigned minor, network_file_system kind)
{
    const int fd = sys.open(MOUNTINFO_PATH, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return "";
    const char *option = read_local_lock(fd, major, minor, kind);
    sys.close(fd);
    return option;
}

}  // namespace platform
