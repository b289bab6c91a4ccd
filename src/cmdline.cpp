// The command key and the path of the run log.
#include "cmdline.h"

#include "platform.h"
#include "text.h"

namespace kesto {
namespace {

using platform::DIR_SIZE;
using platform::KEY_SIZE;
using platform::LOG_PATH_SIZE;

// Where the drive ("C:") and the directory (up to and including the last
// slash or backslash) of a program path stand, leading blanks skipped; what
// follows them is the program's own name. They are taken from the path
// where they stand, not copied into buffers of a whole path's size.
struct path_parts {
    const char *start;  // the drive, or the directory when there is none
    int drive_length;
    int dir_length;
};

// Splits path into its drive and directory. False when the path or its
// directory is longer than the platform holds.
bool split_path(const char *path, path_parts &parts)
{
    while (*path == ' ')
        ++path;
    int length = 0;
    while (path[length] != '\0')
        if (++length >= LOG_PATH_SIZE)
            return false;

    parts.start = path;
    parts.drive_length = length >= 2 && is_drive_letter(path[0]) && path[1] == ':' ? 2 : 0;
    int dir_end = parts.drive_length;
    for (int i = dir_end; i < length; ++i)
        if (is_separator(path[i]))
            dir_end = i + 1;
    parts.dir_length = dir_end - parts.drive_length;
    return parts.dir_length < DIR_SIZE;
}

}  // namespace

char *cmdl2str(char *arglist[])
{
    static char key[KEY_SIZE];
    int length = 0;
    key[0] = '\0';
    for (int i = 1; arglist[i] != nullptr; ++i)
        if (!append_text(key, KEY_SIZE, length, arglist[i]) || !append_text(key, KEY_SIZE, length, " "))
            return nullptr;
    return key;
}

long key_length(char *arglist[])
{
    long length = 0;
    for (int i = 1; arglist[i] != nullptr; ++i)
        length += text_length(arglist[i]) + 1;
    return length;
}

bool find_dbase(char *filename_str, const char *extension_str, const char *input_path)
{
    path_parts parts;
    if (!split_path(input_path, parts))
        return false;
    const int name_start = parts.drive_length + parts.dir_length;
    const int name_length = text_length(filename_str);
    const bool dot = extension_str[0] != '\0' && extension_str[0] != '.';
    const int length = name_start + name_length + dot + text_length(extension_str);
    if (length >= LOG_PATH_SIZE)
        return false;

    // The base name moves behind the drive and directory, from its end on,
    // since the two places may overlap.
    for (int i = name_length; i-- > 0;)
        filename_str[name_start + i] = filename_str[i];
    for (int i = 0; i < name_start; ++i)
        filename_str[i] = parts.start[i];
    int end = name_start + name_length;
    if (dot)
        filename_str[end++] = '.';
    for (const char *c = extension_str; *c != '\0'; ++c)
        filename_str[end++] = *c;
    filename_str[end] = '\0';

    for (int i = platform::FOLD_DIRECTORY_CASE ? 0 : name_start; i < end; ++i)
        filename_str[i] = upcase(filename_str[i]);
    return true;
}

}  // namespace kesto
