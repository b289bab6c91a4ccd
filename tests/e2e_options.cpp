// The options and KESTO_LOG, end to end.
#include "e2e_fixture.h"

namespace {

TEST_F(Kesto, VersionPrintsTheBannersFirstLine)
{
    const result r = run({"--version"});
    EXPECT_EQ(r.out, BANNER.substr(0, BANNER.find('\n') + 1));
    EXPECT_EQ(r.status, 0);
}

}  // namespace
