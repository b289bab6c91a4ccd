// The DOS command-tail splitter against a plain model of its rules: blanks,
// tabs and the first carriage return separate words; a double quote ends the
// word in progress and opens (or closes) a quoted stretch, a word of its own;
// a backslash before a double quote gives the quote; no word is empty. The
// input is the tail, of any length. The words, written back into a tail of
// their own, must split into the same words again.
#include <string>
#include <vector>

#include "dos_tail.h"
#include "fuzz_check.h"

namespace {

using words = std::vector<std::string>;

words model_words(const std::string &tail)
{
    words result;
    std::string word;
    bool quoted = false;
    auto end_word = [&] {
        if (!word.empty())
            result.push_back(word);
        word.clear();
    };
    for (size_t i = 0; i < tail.size() && tail[i] != '\r' && tail[i] != '\0'; ++i) {
        const char c = tail[i];
        if (c == '\\' && i + 1 < tail.size() && tail[i + 1] == '"') {
            word += '"';
            ++i;
        } else if (c == '"') {
            end_word();
            quoted = !quoted;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            end_word();
        } else {
            word += c;
        }
    }
    end_word();
    return result;
}

// The words as the program's entry sees them, split in storage of exactly
// the sizes the header asks for, so that a step past it is caught.
words program_words(const std::string &tail)
{
    const int length = static_cast<int>(tail.size());
    const std::vector<char> input(tail.begin(), tail.end());
    std::vector<char> word_storage(length + 1);
    std::vector<char *> word_list((length + 1) / 2);
    const int count = dos::split_tail(input.data(), length, word_storage.data(), word_list.data());
    return words(word_list.begin(), word_list.begin() + count);
}

bool needs_quotes(const std::string &word)
{
    return word.find_first_of(" \t") != std::string::npos;
}

// The words written as a tail: blanks between them, quotes escaped, a word
// with blanks or tabs in quotes. False when that cannot be written: a quoted
// word that ends with a backslash can only stand last, its quote left open.
bool written_tail(const words &list, std::string &tail)
{
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string &word = list[i];
        const bool quoted = needs_quotes(word);
        const bool last = i + 1 == list.size();
        if (quoted && word.back() == '\\' && !last)
            return false;
        tail += quoted ? " \"" : " ";
        for (char c : word)
            tail += c == '"' ? std::string("\\\"") : std::string(1, c);
        if (quoted && word.back() != '\\')
            tail += '"';
    }
    tail += '\r';
    return true;
}

}  // namespace

const char *fuzz_check(const unsigned char *data, size_t size)
{
    const std::string tail(reinterpret_cast<const char *>(data), size);
    const words split = program_words(tail);
    for (const std::string &word : split)
        if (word.empty())
            return "an empty word";
    if (split != model_words(tail))
        return "the words differ from the model's";
    std::string again;
    if (written_tail(split, again) && program_words(again) != split)
        return "the words written back split into other words";
    return nullptr;
}
