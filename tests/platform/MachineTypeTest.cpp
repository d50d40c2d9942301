#include "platform/system/MachineType.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MachineCase {
    const char* machine;
    bool sixtyFourBit;
};

class MachineTypeTest : public ::testing::TestWithParam<MachineCase> {};

TEST_P(MachineTypeTest, KnowsTheWordSizeOfTheMachine) {
    EXPECT_EQ(isSixtyFourBitMachine(GetParam().machine), GetParam().sixtyFourBit);
}

INSTANTIATE_TEST_SUITE_P(Machines, MachineTypeTest,
                         ::testing::Values(MachineCase{"x86_64", true}, MachineCase{"aarch64", true},
                                           MachineCase{"ppc64le", true}, MachineCase{"riscv64", true},
                                           MachineCase{"i686", false}, MachineCase{"i386", false},
                                           MachineCase{"armv7l", false}, MachineCase{"", false},
                                           MachineCase{"X86_64", false}));

TEST(MachineTypeTest, KernelReportsAMachine) {
    EXPECT_FALSE(kernelMachineType().empty());
}

} // namespace
