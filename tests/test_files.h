// Whole files read and written by the tests.
#pragma once

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

// The directory for a test's files: TMPDIR, as every program takes it, or
// /tmp.
inline std::string temporary_directory()
{
    const char *named = getenv("TMPDIR");
    return named != nullptr && named[0] == '/' ? named : "/tmp";
}

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void write_file(const std::string &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary) << content;
}
