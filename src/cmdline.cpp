// The command key and the path of the run log.
#include "cmdline.h"

#include "platform.h"

namespace kesto {
namespace {

using platform::DIR_SIZE;
using platform::KEY_SIZE;
using platform::LOG_PATH_SIZE;

// Appends text to the string of the given length in buffer, which holds size
// bytes. False, with the buffer unchanged past length, when it does not fit.
bool append(char *buffer, int size, int &length, const char *text)
{
    int end = length;
    for (; *text != '\0'; ++text) {
        if (end >= size - 1)
            return false;
        buffer[end++] = *text;
    }
    buffer[end] = '\0';
    length = end;
    return true;
}

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

bool is_drive_letter(char c)
{
    return upcase(c) >= 'A' && upcase(c) <= 'Z';
}

// The drive ("C:") and the directory (up to and including the last slash or
// backslash) of a program path; what follows them is the program's own name.
struct path_parts {
    char drive[3];
    char dir[DIR_SIZE];
};

// Splits path into its drive and directory, skipping leading blanks. False
// when the path or its directory is longer than the platform's buffers.
bool split_path(const char *path, path_parts &parts)
{
    while (*path == ' ')
        ++path;
    int length = 0;
    while (path[length] != '\0')
        if (++length >= LOG_PATH_SIZE)
            return false;

    int start = 0;
    parts.drive[0] = '\0';
    if (length >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
        parts.drive[0] = path[0];
        parts.drive[1] = ':';
        parts.drive[2] = '\0';
        start = 2;
    }
    int dir_end = start;
    for (int i = start; i < length; ++i)
        if (is_separator(path[i]))
            dir_end = i + 1;
    if (dir_end - start >= DIR_SIZE)
        return false;
    for (int i = start; i < dir_end; ++i)
        parts.dir[i - start] = path[i];
    parts.dir[dir_end - start] = '\0';
    return true;
}

}  // namespace

char *cmdl2str(char *arglist[])
{
    static char key[KEY_SIZE];
    int length = 0;
    key[0] = '\0';
    for (int i = 1; arglist[i] != nullptr; ++i)
        if (!append(key, KEY_SIZE, length, arglist[i]) || !append(key, KEY_SIZE, length, " "))
            return nullptr;
    return key;
}

long key_length(char *arglist[])
{
    long length = 0;
    for (int i = 1; arglist[i] != nullptr; ++i) {
        for (const char *c = arglist[i]; *c != '\0'; ++c)
            ++length;
        ++length;
    }
    return length;
}

bool find_dbase(char *filename_str, const char *extension_str, const char *input_path)
{
    path_parts parts;
    if (!split_path(input_path, parts))
        return false;

    char s[LOG_PATH_SIZE];
    int length = 0;
    s[0] = '\0';
    bool fits = append(s, LOG_PATH_SIZE, length, parts.drive) && append(s, LOG_PATH_SIZE, length, parts.dir);
    const int name_start = length;
    fits = fits && append(s, LOG_PATH_SIZE, length, filename_str);
    if (extension_str[0] != '\0') {
        if (extension_str[0] != '.')
            fits = fits && append(s, LOG_PATH_SIZE, length, ".");
        fits = fits && append(s, LOG_PATH_SIZE, length, extension_str);
    }
    if (!fits)
        return false;

    const int fold_from = platform::FOLD_DIRECTORY_CASE ? 0 : name_start;
    for (int i = 0; i <= length; ++i)
        filename_str[i] = i >= fold_from ? upcase(s[i]) : s[i];
    return true;
}

}  // namespace kesto
