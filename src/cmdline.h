// The command key and the path of the run log, built from the argument vector.
#pragma once

namespace kesto {

// The command key of the argument vector: every word after arglist[0], each
// followed by one blank. Built once, in storage that lives until exit.
// Returns null when the key would be longer than the platform holds.
char *cmdl2str(char *arglist[]);

// The length of the command key of the argument vector, whether or not the
// platform holds it.
long key_length(char *arglist[]);

// Replaces the base name in filename_str (a buffer of LOG_PATH_SIZE bytes)
// by the full, upper-cased path of that file with extension extension_str in
// the drive and directory of input_path. Returns false, leaving
// filename_str as it was, when the directory or the whole path does not fit
// the platform's buffers.
bool find_dbase(char *filename_str, const char *extension_str, const char *input_path);

}  // namespace kesto
