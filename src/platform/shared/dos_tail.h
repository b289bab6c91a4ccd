// The split of a DOS command tail into words: pure code, so that the host's
// tests can check it too.
#pragma once

namespace dos {

// The command tail at PSP:81h holds at most this many characters, its
// closing carriage return included.
constexpr int TAIL_SIZE = 127;

// The most words a tail of TAIL_SIZE characters can hold: every word takes
// at least one character and ends at another one.
constexpr int MOST_WORDS = (TAIL_SIZE + 1) / 2;

// Splits the first length characters of tail into words: blanks, tabs and
// the closing carriage return separate words, and a zero byte, which no word
// can hold, ends the tail as the carriage return does; a double quote ends
// the word in progress and opens a quoted stretch, a word of its own, blanks
// included; a backslash before a double quote gives the quote itself; no
// word is empty. The words, each with its terminating zero, go to words
// (length + 1 bytes); where they start goes to word_list ((length + 1) / 2
// entries). Returns the number of words.
int split_tail(const char *tail, int length, char *words, char *word_list[]);

}  // namespace dos
