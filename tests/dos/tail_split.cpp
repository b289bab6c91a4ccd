// The split of a DOS command tail into the words of the argument vector.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "dos_tail.h"

namespace {

// Splits tail (its length as given, so a carriage return may stand inside)
// in buffers of exactly the sizes the header asks for.
std::vector<std::string> split(const std::string &tail)
{
    const int length = static_cast<int>(tail.size());
    std::vector<char> words(length + 1);
    std::vector<char *> word_list((length + 1) / 2);
    const int count = dos::split_tail(tail.data(), length, words.data(), word_list.data());
    return std::vector<std::string>(word_list.begin(), word_list.begin() + count);
}

struct split_case {
    const char *name;
    std::string tail;
    std::vector<std::string> words;
};

const split_case cases[] = {
    {"empty tail", "", {}},
    {"only the carriage return", "\r", {}},
    {"only blanks and tabs", " \t  \r", {}},
    {"words as a shell passes them", " chkdsk /f\r", {"chkdsk", "/f"}},
    {"runs of blanks and tabs are one separator", "  a \t\t b   \r", {"a", "b"}},
    {"a quoted stretch keeps its blanks", " echo \"a  b\" c\r", {"echo", "a  b", "c"}},
    {"a quoted stretch keeps its tabs", " \"a\tb\"\r", {"a\tb"}},
    {"a quote ends the word in progress", " ab\"cd ef\"gh\r", {"ab", "cd ef", "gh"}},
    {"empty quotes give no word", " \"\" a \"\"\r", {"a"}},
    {"a backslash before a quote gives the quote", " a\\\"b\r", {"a\"b"}},
    {"an escaped quote inside quotes", " \"a \\\" b\"\r", {"a \" b"}},
    {"other backslashes stay", " a\\b c:\\dos\\\r", {"a\\b", "c:\\dos\\"}},
    {"a backslash before an escaped quote stays", " a\\\\\"b\r", {"a\\\"b"}},
    {"a backslash at the very end stays", " a\\", {"a\\"}},
    {"an open quote runs to the end", " \"a b\r", {"a b"}},
    {"the carriage return ends the tail", " a\rb c", {"a"}},
    {"a zero byte ends the tail", std::string(" a\0b c\r", 7), {"a"}},
    {"the length ends a tail without a carriage return", " a b", {"a", "b"}},
    {"8-bit characters pass as they are", " \x82t\xe9\r", {"\x82t\xe9"}},
};

void PrintTo(const split_case &c, std::ostream *out)
{
    *out << c.name;
}

class TailSplit : public testing::TestWithParam<split_case> { };

TEST_P(TailSplit, GivesTheWords)
{
    EXPECT_EQ(split(GetParam().tail), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Cases, TailSplit, testing::ValuesIn(cases), case_name<split_case>);

// The most words a tail can hold: one character each, every other one a
// quote. They must fit the buffers that the header asks for.
TEST(TailSplit, AFullTailOfOneLetterWordsFitsTheBuffers)
{
    std::string tail;
    std::vector<std::string> expected;
    for (int i = 0; static_cast<int>(tail.size()) < dos::TAIL_SIZE; ++i) {
        const char letter = static_cast<char>('a' + i % 26);
        tail += letter;
        expected.push_back(std::string(1, letter));
        if (static_cast<int>(tail.size()) < dos::TAIL_SIZE)
            tail += '"';
    }
    ASSERT_EQ(static_cast<int>(expected.size()), dos::MOST_WORDS);
    EXPECT_EQ(split(tail), expected);
}

}  // namespace
