// The one thunk through which the host's side calls a plug-in by hand: the
// values it plants are the ones the callee finds, its arguments arrive in
// order, and what it reads back after the call is what the callee left,
// whatever the callee broke.
#include "tools/host-emulator/flight/call_thunk.h"

#include <gtest/gtest.h>

extern "C" {
// What seeRegisters found: ebx, esi, edi, ebp, esp before its return
// address, and its first two arguments.
uint32_t thunkTestSeen[7];
uint32_t __cdecl seeRegisters(uint32_t first, uint32_t second);
// Flips bits of ebx, esi, edi and ebp, sets the direction flag, and pops its
// two arguments as it returns.
uint32_t __cdecl breakEveryRegister(uint32_t first, uint32_t second);
}

asm(R"(
    .text
    .globl _seeRegisters
_seeRegisters:
    movl  %ebx, _thunkTestSeen
    movl  %esi, _thunkTestSeen+4
    movl  %edi, _thunkTestSeen+8
    movl  %ebp, _thunkTestSeen+12
    leal  4(%esp), %eax
    movl  %eax, _thunkTestSeen+16
    movl  4(%esp), %eax
    movl  %eax, _thunkTestSeen+20
    movl  8(%esp), %eax
    movl  %eax, _thunkTestSeen+24
    movl  $0x1234, %eax
    ret

    .globl _breakEveryRegister
_breakEveryRegister:
    xorl  $0x00010000, %ebx
    xorl  $0x00020000, %esi
    xorl  $0x00040000, %edi
    xorl  $0x00080000, %ebp
    std
    movl  $0x5678, %eax
    ret   $8
)");

namespace {

const char* const kRegisters[] = {"ebx", "esi", "edi", "ebp"};
const uint32_t kFlipped[] = {0x00010000, 0x00020000, 0x00040000, 0x00080000};
const uint32_t kDirectionFlag = 0x400;

void plant(uint32_t seed)
{
    for (uint32_t r = 0; r < 4; ++r)
        thunkPlanted[r] = 0x5E000000u + (r << 20) + seed;
}

}  // namespace

TEST(CallThunk, PlantsEveryRegisterAndPushesTheArgumentsInOrder)
{
    const uint32_t args[] = {0xA1A1A1A1u, 0xB2B2B2B2u};
    for (uint32_t seed : {1u, 0x7777u}) {
        plant(seed);
        EXPECT_EQ(callThroughThunk(reinterpret_cast<const void*>(&seeRegisters), args, 2), 0x1234u);
        for (uint32_t r = 0; r < 4; ++r) {
            EXPECT_EQ(thunkTestSeen[r], thunkPlanted[r]) << kRegisters[r] << " not planted, seed " << seed;
            EXPECT_EQ(thunkReturned[r], thunkPlanted[r]) << kRegisters[r] << " kept, but not read back";
        }
        EXPECT_EQ(thunkTestSeen[4], thunkEspAtCall) << "esp at the call";
        EXPECT_EQ(thunkReturned[4], thunkEspAtCall) << "a caller-cleans callee leaves esp where it was";
        EXPECT_EQ(thunkTestSeen[5], args[0]);
        EXPECT_EQ(thunkTestSeen[6], args[1]);
        EXPECT_EQ(thunkReturned[5] & kDirectionFlag, 0u);
    }
}

TEST(CallThunk, ReadsBackWhatTheCalleeBrokeAndStillReturnsHere)
{
    const uint32_t args[] = {1, 2};
    plant(0x4242u);
    EXPECT_EQ(callThroughThunk(reinterpret_cast<const void*>(&breakEveryRegister), args, 2), 0x5678u);
    for (uint32_t r = 0; r < 4; ++r)
        EXPECT_EQ(thunkReturned[r], thunkPlanted[r] ^ kFlipped[r]) << kRegisters[r];
    EXPECT_EQ(thunkReturned[4], thunkEspAtCall + 8) << "the callee popped its two arguments";
    EXPECT_NE(thunkReturned[5] & kDirectionFlag, 0u) << "the direction flag as the callee left it";
    // Back in a frame of its own, with the direction flag clear again: a
    // call that relies on both still works.
    plant(1);
    EXPECT_EQ(callThroughThunk(reinterpret_cast<const void*>(&seeRegisters), args, 2), 0x1234u);
    EXPECT_EQ(thunkTestSeen[0], thunkPlanted[0]);
}
