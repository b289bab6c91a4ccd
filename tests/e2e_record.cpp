// The record of a command line, end to end: whatever the log ended with, the
// new line stands on its own and every earlier line stays whole and found.
#include "e2e_fixture.h"

#include <string>

namespace {

TEST_F(Kesto, AKeyIsNeverGluedOntoAnUnendedLastLine)
{
    const std::string a = key_of("a");
    struct {
        const char *name;
        std::string before, kept;  // the log written today, and what stays of it
        bool a_recorded;           // whether a line of the log equals the key of a
    } cases[] = {
        {"a last line without a line end", a, a, true},
        {"a line cut short by a Ctrl-Z", a + "\032" + key_of("b") + "\r\n", a, true},
        {"a last line ending in a carriage return alone", a + "\r", a + "\r", true},
        {"binary garbage", "\x01\xfe\xff garbage", "\x01\xfe\xff garbage", false},
        {"zero bytes", std::string(5, '\0'), std::string(5, '\0'), false},
    };
    for (const auto &c : cases) {
        write_file(log, c.before);
        remove(trace.c_str());
        run(traced("b"));
        EXPECT_EQ(read_file(log), c.kept + "\r\n" + key_of("b") + "\r\n") << c.name;
        run(traced("b"));
        run(traced("a"));
        EXPECT_EQ(starts_of("b"), 1) << c.name;
        EXPECT_EQ(starts_of("a"), c.a_recorded ? 0 : 1) << c.name;
    }
}

}  // namespace
