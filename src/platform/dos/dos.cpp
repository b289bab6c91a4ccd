// The machine services for real-mode DOS 3.0 and later: first one function
// per int 21h service, then the services of platform.h built on them.
//
// The program is a tiny-model image: code, data and stack share the segment
// of the program segment prefix, so CS = DS = ES = SS and a pointer is an
// offset in that segment. The code is 386 code in real mode (g++ -m16).
#include "dos.h"

#include "dos_status.h"
#include "platform.h"
#include "text.h"
#include "text_form.h"

// The ends of the parts of the program that it keeps while a command runs:
// the resident part and its stack, and the retry part above them; set by
// dos.ld.
extern "C" char stack_top[], retry_end[];

namespace platform {
namespace {

// DOS error codes that the services below look at or report.
constexpr unsigned char FILE_NOT_FOUND = 2;
constexpr unsigned char PATH_NOT_FOUND = 3;
constexpr unsigned char ACCESS_DENIED = 5;
constexpr unsigned char INVALID_DRIVE = 15;
constexpr unsigned char WRITE_PROTECTED = 19;
constexpr unsigned char DISK_FULL = 39;       // DOS 4 reports it; earlier ones write fewer bytes
constexpr unsigned char NOT_A_FILE = 254;     // our own: DOS opens a device as it opens a file
constexpr unsigned char TAIL_TOO_LONG = 255;  // our own: DOS has no code for it

// The DOS error code of the last failing service.
unsigned char error;

// The offset of p in the program's segment.
unsigned short near(const void *p)
{
    return static_cast<unsigned short>(reinterpret_cast<unsigned long>(p));
}

// After a service: keeps the error code in AX when DOS set the carry flag.
bool succeeded(bool carry, unsigned short ax)
{
    if (carry)
        error = static_cast<unsigned char>(ax);
    return !carry;
}

// --- int 21h services ---------------------------------------------------

// AH=30h get version. Out: AL = major version (0 before DOS 2.0), AH = minor.
unsigned char dos_version()
{
    unsigned short ax = 0x3000;
    asm volatile("int $0x21" : "+a"(ax) : : "bx", "cx", "cc");
    return static_cast<unsigned char>(ax);
}

// AH=3Ch create or truncate. CX = attributes (0: normal), DS:DX = path.
// CF clear: AX = handle, open for reading and writing. CF set: AX = error.
bool dos_create(const char *path, unsigned short &handle)
{
    unsigned short ax = 0x3C00;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "c"(0), "d"(near(path)) : "memory");
    handle = ax;
    return succeeded(carry, ax);
}

// AH=3Dh open. AL = access (0 read, 2 read and write), DS:DX = path.
// CF clear: AX = handle. CF set: AX = error (2: file not found).
bool dos_open(const char *path, unsigned char access, unsigned short &handle)
{
    unsigned short ax = 0x3D00 | access;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "d"(near(path)) : "memory");
    handle = ax;
    return succeeded(carry, ax);
}

// AH=3Eh close. BX = handle. CF set: AX = error.
bool dos_close(unsigned short handle)
{
    unsigned short ax = 0x3E00;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "b"(handle) : "memory");
    return succeeded(carry, ax);
}

// AH=3Fh read. BX = handle, CX = bytes wanted, DS:DX = buffer.
// CF clear: AX = bytes read, 0 at the end of the file. CF set: AX = error.
bool dos_read(unsigned short handle, char *buffer, unsigned short size, unsigned short &got)
{
    unsigned short ax = 0x3F00;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "b"(handle), "c"(size), "d"(near(buffer)) : "memory");
    got = ax;
    return succeeded(carry, ax);
}

// AH=40h write. BX = handle, CX = bytes (0: cut the file at its position),
// DS:DX = data. CF clear: AX = bytes written, fewer when the disk is full.
// CF set: AX = error.
bool dos_write(unsigned short handle, const char *data, unsigned short length, unsigned short &written)
{
    unsigned short ax = 0x4000;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "b"(handle), "c"(length), "d"(near(data)) : "memory");
    written = ax;
    return succeeded(carry, ax);
}

// AX=4200h seek from the start. BX = handle, CX:DX = offset.
// CF clear: DX:AX = the new position. CF set: AX = error.
bool dos_seek(unsigned short handle, unsigned long offset)
{
    unsigned short ax = 0x4200;
    unsigned short dx = static_cast<unsigned short>(offset);
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(ax), "+d"(dx), "=@ccc"(carry)
                 : "b"(handle), "c"(static_cast<unsigned short>(offset >> 16)));
    return succeeded(carry, ax);
}

// AX=4300h get a file's attributes. DS:DX = path. CF clear: CX = the
// attributes. CF set: AX = error, which is not kept: nothing is there to
// look at.
bool dos_attributes(const char *path, unsigned short &attributes)
{
    unsigned short ax = 0x4300;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=c"(attributes), "=@ccc"(carry) : "d"(near(path)) : "memory");
    return !carry;
}

// AX=4400h get device information. BX = handle.
// CF clear: DX = the information, bit 7 set for a device. CF set: AX = error.
bool dos_device_info(unsigned short handle, unsigned short &info)
{
    unsigned short ax = 0x4400;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=d"(info), "=@ccc"(carry) : "b"(handle));
    return succeeded(carry, ax);
}

// AX=5700h get a file's date and time. BX = handle.
// CF clear: CX = time (bits 15-11 the hour, 10-5 the minute, 4-0 the
// seconds divided by two), DX = date (bits 15-9 the years since 1980, 8-5
// the month, 4-0 the day). CF set: AX = error.
bool dos_file_date(unsigned short handle, unsigned short &time, unsigned short &date)
{
    unsigned short ax = 0x5700;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=c"(time), "=d"(date), "=@ccc"(carry) : "b"(handle));
    return succeeded(carry, ax);
}

// AH=2Ah get date. Out: CX = year, DH = month, DL = day, AL = day of the week.
void dos_date(unsigned short &year, unsigned short &month_day)
{
    unsigned short ax = 0x2A00;
    asm volatile("int $0x21" : "+a"(ax), "=c"(year), "=d"(month_day));
}

// AH=4Ah resize a memory block. ES = its segment (the program's: ES never
// changes), BX = new size in paragraphs. CF set: AX = error, BX = the
// largest size possible.
bool dos_resize(unsigned short paragraphs)
{
    unsigned short ax = 0x4A00;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "+b"(paragraphs), "=@ccc"(carry));
    return succeeded(carry, ax);
}

// The parameter block of an exec: the environment segment (0: a copy of
// ours), then far pointers (offset, segment) to the command tail and to the
// two file control blocks.
struct exec_block {
    unsigned short environment;
    unsigned short tail[2];
    unsigned short fcb1[2];
    unsigned short fcb2[2];
};

// Where the exec keeps the stack pointer: DOS 2 destroys every register but
// CS:IP, and a child may leave the upper halves changed.
unsigned long stack_at_exec;

// AX=4B00h load and execute, waiting for the child. DS:DX = program path,
// ES:BX = parameter block. CF clear: the child has ended. CF set: AX = error
// (2 not found, 8 insufficient memory, 0Ah bad environment, 0Bh bad format).
// SS:SP, DS and ES are restored from CS afterwards. The label command_ended
// marks where the program goes on once the child has ended: the build checks
// that all that runs from there stays in memory (tools/dos_kept/dos_kept_main.cpp).
bool dos_exec(const char *path, const exec_block &block)
{
    unsigned short ax = 0x4B00;
    unsigned short bx = near(&block);
    unsigned short dx = near(path);
    bool carry;
    asm volatile("pushl %%ebp\n\t"
                 "movl %%esp, %%cs:%4\n\t"
                 "int $0x21\n"
                 "command_ended:\n\t"
                 "movw %%cs, %%bp\n\t"
                 "movw %%bp, %%ss\n\t"
                 "movl %%cs:%4, %%esp\n\t"
                 "movw %%bp, %%ds\n\t"
                 "movw %%bp, %%es\n\t"
                 "popl %%ebp"
                 : "+a"(ax), "+b"(bx), "+d"(dx), "=@ccc"(carry), "=m"(stack_at_exec)
                 :
                 : "ecx", "esi", "edi", "memory");
    return succeeded(carry, ax);
}

// AH=4Dh get the return code of the child that ended last.
// Out: AL = its exit code, AH = how it ended (dos_status.h).
unsigned short dos_return_code()
{
    unsigned short ax = 0x4D00;
    asm volatile("int $0x21" : "+a"(ax));
    return ax;
}

// AH=4Ch end the program. AL = exit code.
[[noreturn]] void dos_exit(unsigned char status)
{
    asm volatile("int $0x21" : : "a"(0x4C00 | status));
    __builtin_unreachable();
}

// The byte at offset of segment: the one read outside the program's own.
unsigned char peek_far(unsigned short segment, unsigned short offset)
{
    unsigned char byte;
    asm("pushw %%es\n\t"
        "movw %w1, %%es\n\t"
        "movb %%es:(%w2), %0\n\t"
        "popw %%es"
        : "=q"(byte)
        : "r"(segment), "b"(offset)
        : "memory");
    return byte;
}

// --- Helpers --------------------------------------------------------------

bool fail_with(unsigned char code)
{
    error = code;
    return false;
}

// Writes text to the handle, each "\n" as CR LF; failures are ignored. The
// pieces are small: they are built on the program's stack.
void write_text(unsigned short handle, const char *text)
{
    char piece[64];
    write_text_form(text, piece, sizeof piece, [handle](const char *data, int length) {
        unsigned short written;
        dos_write(handle, data, static_cast<unsigned short>(length), written);
    });
}

// Opens the file at path with the access of dos_open, creating it when it
// is missing.
bool open_or_create(const char *path, unsigned char access, unsigned short &handle)
{
    return dos_open(path, access, handle) || (error == FILE_NOT_FOUND && dos_create(path, handle));
}

// What an open of the log that failed gives: only a missing file is
// missing, and only where the mode does not create one. A path that another
// would cure is refused.
open_result open_failure(open_mode mode)
{
    switch (error) {
    case FILE_NOT_FOUND:
        return mode == open_mode::update ? open_result::refused : open_result::missing;
    case PATH_NOT_FOUND:
    case ACCESS_DENIED:
    case WRITE_PROTECTED:
    case INVALID_DRIVE:
        return open_result::refused;
    default:
        return open_result::failed;
    }
}

// True when the open handle is a device (CON, NUL, PRN, ...), not a file.
bool is_device(unsigned short handle)
{
    constexpr unsigned short DEVICE = 0x80;
    unsigned short info;
    return dos_device_info(handle, info) && (info & DEVICE) != 0;
}

// True when the file at path opens for reading.
bool exists(const char *path)
{
    unsigned short handle;
    return dos_open(path, 0, handle) && dos_close(handle);
}

// The byte at offset of the environment block.
unsigned char environment_byte(int offset)
{
    return peek_far(psp.environment, static_cast<unsigned short>(offset));
}

// The offset of the string that follows the one at offset in the environment.
int next_string(int offset)
{
    while (environment_byte(offset) != 0)
        ++offset;
    return offset + 1;
}

// The offset of the value of the environment variable name, or -1.
int find_variable(const char *name)
{
    for (int at = 0; environment_byte(at) != 0; at = next_string(at)) {
        int i = 0;
        while (name[i] != '\0' && environment_byte(at + i) == static_cast<unsigned char>(name[i]))
            ++i;
        if (name[i] == '\0' && environment_byte(at + i) == '=')
            return at + i + 1;
    }
    return -1;
}

// Appends c to the text of the given length in buffer, which has room for
// most characters. False when it does not fit.
bool append_char(char *buffer, int most, int &length, char c)
{
    if (length >= most)
        return false;
    buffer[length++] = c;
    return true;
}

// Puts INTERPRETER_NAME in the directory at offset at of the environment,
// which ends at a ";" or the end of the variable, into path (LOG_PATH_SIZE
// bytes); "C:" alone is that drive's root. Returns where the next directory
// begins, or -1 after the last one. path is empty when it does not fit.
int path_in_directory(int at, char *path)
{
    constexpr int MOST = LOG_PATH_SIZE - 1;
    int length = 0;
    bool fits = true;
    unsigned char c;
    for (; (c = environment_byte(at)) != 0 && c != ';'; ++at)
        fits = fits && append_char(path, MOST, length, static_cast<char>(c));
    const bool at_separator = length > 0 && kesto::is_separator(path[length - 1]);
    fits = fits && (at_separator || append_char(path, MOST, length, '\\'));
    fits = fits && kesto::append_text(path, LOG_PATH_SIZE, length, INTERPRETER_NAME);
    path[fits ? length : 0] = '\0';
    return c == ';' ? at + 1 : -1;
}

// True when INTERPRETER_NAME is in one of the directories of PATH (";"
// between them); its path is then in path.
bool along_path(char *path)
{
    for (int at = find_variable("PATH"); at >= 0;) {
        at = path_in_directory(at, path);
        if (path[0] != '\0' && exists(path))
            return true;
    }
    return false;
}

// Finds INTERPRETER_NAME in the current directory, then along PATH, and
// else takes the file that COMSPEC names, as DOS itself does: a standard
// installation keeps COMMAND.COM where COMSPEC says, often on no directory
// of PATH. Puts its path in path (LOG_PATH_SIZE bytes). Not inlined: only
// what runs after the command has ended need stay in memory while it runs
// (dos.ld).
[[gnu::noinline]] bool find_interpreter(char *path)
{
    int length = 0;
    kesto::append_text(path, LOG_PATH_SIZE, length, INTERPRETER_NAME);
    if (exists(path) || along_path(path))
        return true;
    return (get_environment("COMSPEC", path, LOG_PATH_SIZE) > 0 && exists(path)) || fail_with(FILE_NOT_FOUND);
}

// What the interpreter's tail holds before the key.
constexpr char RUN_SWITCH[] = " /C ";
static_assert(sizeof RUN_SWITCH - 1 + KEY_SIZE - 1 == TAIL_TEXT_SIZE, "the longest key fills the tail");

// The end of what the program keeps while a command runs: its resident part
// and stack, or the retry part too.
char *kept_end = stack_top;

// Gives back to DOS, for the command, all memory past kept_end.
bool release_memory()
{
    const unsigned long end = near(kept_end);
    return dos_resize(static_cast<unsigned short>((end + 15) / 16));
}

}  // namespace

// --- platform.h -------------------------------------------------------------

void con_write(const char *text)
{
    write_text(1, text);
}

// Not checked: it would not fit the program's size (README.DOC says so).
output_state output_written()
{
    return output_state::written;
}

void err_write(const char *text)
{
    write_text(2, text);
}

const char *failure_reason()
{
    // Each entry: a code, its text, a zero; the last, with code 0, is for
    // the rest.
    // clang-format off
    static const char reasons[] =
        "\x02" "File not found\0"
        "\x03" "Path not found\0"
        "\x04" "Too many open files\0"
        "\x05" "Access denied\0"
        "\x06" "Invalid handle\0"
        "\x08" "Insufficient memory\0"
        "\x0a" "Invalid environment\0"
        "\x0b" "Invalid format\0"
        "\x0f" "Invalid drive\0"
        "\x13" "Write protect error\0"
        "\x15" "Drive not ready\0"
        "\x1d" "Write fault\0"
        "\x1e" "Read fault\0"
        "\x1f" "General failure\0"
        "\x20" "Sharing violation\0"
        "\x27" "Disk full\0"
        "\xfe" "not a regular file\0"
        "\xff" "Command line too long\0"
        "\0" "Unknown error";
    // clang-format on
    const char *entry = reasons;
    while (*entry != '\0' && static_cast<unsigned char>(*entry) != error) {
        while (*entry != '\0')
            ++entry;
        ++entry;
    }
    return entry + 1;
}

int get_environment(const char *name, char *buffer, int size)
{
    int length = 0;
    for (int at = find_variable(name); at >= 0 && environment_byte(at + length) != 0; ++length) {
        if (length >= size - 1) {
            buffer[0] = '\0';
            return -1;
        }
        buffer[length] = static_cast<char>(environment_byte(at + length));
    }
    buffer[length] = '\0';
    return length;
}

bool is_absolute_path(const char *path)
{
    return kesto::is_drive_letter(path[0]) && path[1] == ':' && kesto::is_separator(path[2]);
}

void log_at(log_file &log, const char *path)
{
    log.path = path;
}

// DOS has one user, and no place of the user's own: the log lies beside the
// program (USER_LOG is false), and these are never called.
int user_log_path(log_file &, char *path, int)
{
    path[0] = '\0';
    fail_with(PATH_NOT_FOUND);
    return 0;
}

bool make_directories(log_file &)
{
    return fail_with(PATH_NOT_FOUND);
}

// One program runs at a time: no lock, only the opening, and the check that
// the log is a file.
open_result log_lock(log_file &log, open_mode mode)
{
    const char *path = log.path;
    constexpr unsigned char READ = 0, READ_WRITE = 2;
    unsigned short handle;
    bool opened = false;
    switch (mode) {
    case open_mode::read:
        opened = dos_open(path, READ, handle);
        break;
    case open_mode::change:
        opened = dos_open(path, READ_WRITE, handle);
        break;
    case open_mode::update:
        opened = open_or_create(path, READ_WRITE, handle);
        break;
    }
    if (!opened)
        return open_failure(mode);
    // A device opens as a file does, and reads and writes as one, but keeps
    // nothing: a log there would start the command on every call.
    if (is_device(handle)) {
        dos_close(handle);
        fail_with(NOT_A_FILE);
        return open_result::refused;
    }
    log.handle = handle;
    return open_result::opened;
}

bool is_directory(const char *path)
{
    constexpr unsigned short DIRECTORY = 0x10;
    unsigned short attributes;
    return dos_attributes(path, attributes) && (attributes & DIRECTORY) != 0;
}

// log_lock is never busy: there is nothing to wait for.
void pause(int) { }

int file_read(log_file &log, char *buffer, int size)
{
    unsigned short got;
    return dos_read(static_cast<unsigned short>(log.handle), buffer, static_cast<unsigned short>(size), got) ? got : -1;
}

bool file_write(log_file &log, const char *data, int length)
{
    unsigned short written;
    return dos_write(static_cast<unsigned short>(log.handle), data, static_cast<unsigned short>(length), written) &&
           (written == length || fail_with(DISK_FULL));
}

bool file_cut(log_file &log, file_offset length)
{
    const unsigned short handle = static_cast<unsigned short>(log.handle);
    unsigned short written;
    return dos_seek(handle, static_cast<unsigned long>(length)) && dos_write(handle, "", 0, written);
}

bool file_seek(log_file &log, file_offset offset)
{
    return dos_seek(static_cast<unsigned short>(log.handle), static_cast<unsigned long>(offset));
}

bool file_close(log_file &log)
{
    return dos_close(static_cast<unsigned short>(log.handle));
}

moment read_clock()
{
    unsigned short year, month_day;
    dos_date(year, month_day);
    return make_date(year, month_day >> 8, month_day & 0xFF);
}

// A damaged directory entry may hold a month of 0 or 13-15, or a day of 0:
// no day of the calendar, and so no period's.
bool getftime(log_file &log, moment &written)
{
    unsigned short time, date;
    if (!dos_file_date(static_cast<unsigned short>(log.handle), time, date))
        return false;
    written = make_date((date >> 9) + 1980, (date >> 5) & 0x0F, date & 0x1F);
    return written.da_day != 0 && written.da_mon != 0 && written.da_mon <= 12;
}

bool local_time(const moment &when, wall_clock &wall)
{
    wall.day = when;
    return true;
}

const char *local_lock_option(const log_file &, const char *&)
{
    return "";
}

bool on_network_file_system(const log_file &)
{
    return false;
}

// The take-out of a failed command's line, and what it uses, is the retry
// part. The transient part still goes back: the options, the usage screen
// and the search of the log never run again, and the whole image would hold
// more memory than a command can spare.
void await_take_out()
{
    kept_end = retry_end;
}

int spawn_interpreter(const char *CmdLine)
{
    command_tail tail;
    char path[LOG_PATH_SIZE];
    if (!make_tail(tail, RUN_SWITCH, CmdLine) || !find_interpreter(path))
        return -1;
    return run_program(path, tail);
}

void exit_program(int status)
{
    dos_exit(static_cast<unsigned char>(status));
}

bool make_tail(command_tail &tail, const char *first, const char *second)
{
    int length = 0;
    if (!kesto::append_text(tail.text, TAIL_TEXT_SIZE + 1, length, first) ||
        !kesto::append_text(tail.text, TAIL_TEXT_SIZE + 1, length, second))
        return fail_with(TAIL_TOO_LONG);
    tail.count = static_cast<unsigned char>(length);
    tail.text[length] = '\r';
    return true;
}

// The parameter block is on the stack, which the program keeps: DOS reads
// it while it loads the child.
int run_program(const char *path, const command_tail &tail)
{
    const exec_block block = {
        0,
        {near(&tail), program_segment},
        {near(psp.fcb1), program_segment},
        {near(psp.fcb2), program_segment},
    };
    if (!release_memory() || !dos_exec(path, block))
        return -1;
    return dos::command_status(dos_return_code());
}

void program_path(char *buffer, int size)
{
    int length = 0;
    if (dos_version() >= 3) {
        int at = 0;
        while (environment_byte(at) != 0)
            at = next_string(at);
        // After the closing empty string: a count of strings (1), then the path.
        for (at += 3; length < size - 1 && environment_byte(at + length) != 0; ++length)
            buffer[length] = static_cast<char>(environment_byte(at + length));
    }
    buffer[length] = '\0';
}

}  // namespace platform

// g++ may call these even in freestanding code.
extern "C" {

void *memcpy(void *to, const void *from, __SIZE_TYPE__ size)
{
    char *out = static_cast<char *>(to);
    const char *in = static_cast<const char *>(from);
    while (size-- > 0)
        *out++ = *in++;
    return to;
}

void *memmove(void *to, const void *from, __SIZE_TYPE__ size)
{
    char *out = static_cast<char *>(to);
    const char *in = static_cast<const char *>(from);
    if (out <= in)
        return memcpy(to, from, size);
    while (size-- > 0)
        out[size] = in[size];
    return to;
}

void *memset(void *to, int byte, __SIZE_TYPE__ size)
{
    char *out = static_cast<char *>(to);
    while (size-- > 0)
        *out++ = static_cast<char>(byte);
    return to;
}

int memcmp(const void *a, const void *b, __SIZE_TYPE__ size)
{
    const unsigned char *x = static_cast<const unsigned char *>(a);
    const unsigned char *y = static_cast<const unsigned char *>(b);
    for (; size > 0; --size, ++x, ++y)
        if (*x != *y)
            return *x - *y;
    return 0;
}
}
