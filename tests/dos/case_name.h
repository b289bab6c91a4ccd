// The name of a case of a parameterised test, made of its description:
// gtest takes only letters, digits and underscores.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

template <typename Case>
std::string case_name(const testing::TestParamInfo<Case> &test)
{
    std::string name;
    for (const char *p = test.param.name; *p != '\0'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}
