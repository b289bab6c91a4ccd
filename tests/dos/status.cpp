// The exit status that KESTO.EXE takes from the return code DOS reports for
// its command: the exit code when the command ended by itself, and never 0
// when DOS ended it.
#include <gtest/gtest.h>

#include "case_name.h"
#include "dos_status.h"

namespace {

struct status_case {
    const char *name;
    unsigned char how;   // the high byte of the return code
    unsigned char code;  // the low byte
    int status;
};

const status_case cases[] = {
    {"a normal end with 0", dos::ENDED, 0, 0},
    {"a normal end with a code", dos::ENDED, 3, 3},
    {"a normal end with the highest code", dos::ENDED, 255, 255},
    {"a program that stayed resident with 0", dos::STAYED_RESIDENT, 0, 0},
    {"a program that stayed resident with a code", dos::STAYED_RESIDENT, 7, 7},
    {"a Ctrl-C end with 0 failed", dos::BROKEN_OFF, 0, dos::FAILED},
    {"a Ctrl-C end keeps a code", dos::BROKEN_OFF, 5, 5},
    {"a critical-error end with 0 failed", dos::CRITICAL_ERROR, 0, dos::FAILED},
    {"a critical-error end keeps a code", dos::CRITICAL_ERROR, 0x53, 0x53},
    {"an end DOS names no way of with 0 failed", 4, 0, dos::FAILED},
};

void PrintTo(const status_case &c, std::ostream *out)
{
    *out << c.name;
}

class CommandStatus : public testing::TestWithParam<status_case> { };

TEST_P(CommandStatus, IsTheCodeUnlessDosEndedTheCommand)
{
    const unsigned short return_code = static_cast<unsigned short>(GetParam().how << 8 | GetParam().code);
    EXPECT_EQ(dos::command_status(return_code), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandStatus, testing::ValuesIn(cases), case_name<status_case>);

}  // namespace
