// Replays a fuzzer's seeds, and every input with which it found a fault,
// through the check the fuzzer runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_check.h"

namespace {

std::vector<unsigned char> contents(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StoredInputs, AgreeWithTheModel)
{
    int replayed = 0;
    for (const char *dir : {SEED_DIR, FOUND_DIR}) {
        if (!std::filesystem::is_directory(dir))
            continue;
        for (const auto &entry : std::filesystem::directory_iterator(dir)) {
            const std::vector<unsigned char> input = contents(entry.path());
            const char *fault = fuzz_check(input.data(), input.size());
            EXPECT_TRUE(fault == nullptr) << entry.path() << ": " << fault;
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0) << "no inputs in " << SEED_DIR;
}

}  // namespace
