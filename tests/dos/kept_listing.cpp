// The reading of objdump's listing by the check of the DOS program's kept
// parts: where each kind of instruction sends control. A jump that it took
// for an ordinary instruction would hide the code behind it from the check.
#include <gtest/gtest.h>

#include "case_name.h"
#include "dos_kept.h"

namespace {

using dos_kept::flow;

struct line_case {
    const char *name;
    const char *line;
    flow kind;
    std::uint32_t target;  // looked at for a branch, jump or call
};

// The targets are the hexadecimal addresses that stand before the symbol names. A transfer through
// a register or memory, or to another segment, is expected as unknown, and so are the far return
// and the return from an interrupt: only the near returns count as ret.
const line_case cases[] = {
    {"an ordinary instruction", " 3ab:\tpush   %edi", flow::next, 0},
    {"an interrupt call", " 71a:\tint    $0x21", flow::next, 0},
    {"a call", " 3b6:\tcalll  ae0 <_ZN5kesto8take_outEPKcS1_lRKN8platform4dateE>", flow::call, 0xae0},
    {"a conditional jump", " 39a:\tjs     3d1 <_ZN5kesto4mainEiPPc+0x213>", flow::branch, 0x3d1},
    {"a conditional jump behind a prefix", " 198:\taddr32 jne 208 <_ZN5kesto4mainEiPPc+0x4a>", flow::branch, 0x208},
    {"a loop", "  4f0:\tloop   4e2 <f+0x10>", flow::branch, 0x4e2},
    {"a jump", "    2c58:\tjmp    2c84 <_ZN5kesto10list_todayEPKcS1_+0x3f>", flow::jump, 0x2c84},
    {"a return", " 43c:\tretl", flow::ret, 0},
    {"a return that drops arguments", " 43c:\tretw   $0x4", flow::ret, 0},
    {"a jump through a register", " 500:\tjmp    *%eax", flow::unknown, 0},
    {"a jump through memory", " 500:\tjmpw   *0x10(%bx)", flow::unknown, 0},
    {"a call through a register", " 500:\tcalll  *%edx", flow::unknown, 0},
    {"a jump to another segment", " 500:\tljmp   $0x0,$0x100", flow::unknown, 0},
    {"a far call", " 500:\tlcall  *(%bx)", flow::unknown, 0},
    {"a far return", " 500:\tlret", flow::unknown, 0},
    {"a return from an interrupt", " 500:\tiret", flow::unknown, 0},
};

// gtest finds this by the type of its argument, so it has to stay in the namespace of line_case; a
// failure then shows the case's description.
void PrintTo(const line_case &c, std::ostream *out)
{
    *out << c.name;
}

class ListingLine : public testing::TestWithParam<line_case> { };

TEST_P(ListingLine, SendsControlWhereTheInstructionDoes)
{
    dos_kept::instruction read;
    ASSERT_TRUE(dos_kept::read_instruction(GetParam().line, read));
    EXPECT_EQ(read.kind, GetParam().kind);
    // A wrong kind has already failed above; for the other kinds the target means nothing and is
    // not compared.
    if (read.kind == flow::branch || read.kind == flow::jump || read.kind == flow::call) {
        EXPECT_EQ(read.target, GetParam().target);
    }
}

// case_name turns "a call" into a_call; two descriptions must not become the same name, as gtest
// wants each one unique.
INSTANTIATE_TEST_SUITE_P(Cases, ListingLine, testing::ValuesIn(cases), case_name<line_case>);

// A plain test can share the name ListingLine, as the parameterised cases run under
// Cases/ListingLine.
TEST(ListingLine, HoldsAnAddressOfItsOwn)
{
    dos_kept::instruction read;
    ASSERT_TRUE(dos_kept::read_instruction("    2e4f:\tmov    $0x1320,%eax", read));
    EXPECT_EQ(read.address, 0x2e4fu);
}

TEST(ListingLine, IsNoInstructionWhenItHoldsNone)
{
    // The third line is the hard one: it starts with hexadecimal digits and ends in a colon, but a
    // symbol name stands between them. The dots are how objdump shortens a run of zeros.
    const char *const lines[] = {
        "",
        "Disassembly of section .resident:",
        "000001be <_ZN5kesto4mainEiPPc>:",
        "\t...",
    };
    dos_kept::instruction read;
    for (const char *line : lines)
        EXPECT_FALSE(dos_kept::read_instruction(line, read)) << line;
}

}  // namespace
