#include "flight/manners.h"

#include "flight/call_thunk.h"

#include <clocale>
#include <cstring>

namespace {

// MXCSR's control bits: rounding, exception masks, flush-to-zero and
// denormals-are-zero. Bits 0 to 5 are the sticky exception flags, which any
// inexact operation sets, the host's own included; a callee may change them.
const uint32_t kMxcsrControl = 0xFFC0;
const uint32_t kDirectionFlag = 0x400;

uint16_t hostControlWord;
uint16_t hostTop;  // the x87 stack's top, with the stack empty
uint32_t hostMxcsr;
std::string hostLocale = "C";
std::string leftLocale;
uint32_t callsMade = 0;

uint16_t controlWord()
{
    uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

uint32_t mxcsr()
{
    uint32_t value;
    asm volatile("stmxcsr %0" : "=m"(value));
    return value;
}

// Whether values are left on the x87 stack. After each call the stack's top
// is compared with the host's, which is quick; the tag word, which also
// finds the rare eight values that bring the top round to where it was, is
// read (at ten times the cost) when `everyRegister`.
bool x87StackInUse(bool everyRegister)
{
    uint16_t status;
    asm volatile("fnstsw %0" : "=m"(status));
    if (((status >> 11) & 7) != hostTop)
        return true;
    if (!everyRegister)
        return false;
    struct {
        uint32_t control, status, tags, rest[4];
    } environment;
    asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(environment));
    return (environment.tags & 0xFFFF) != 0xFFFF;
}

}  // namespace

const char* mannersBreachText(uint32_t breach)
{
    static const char* const texts[kMannersBreachCount] = {
        "changed ebx",
        "changed esi",
        "changed edi",
        "changed ebp",
        "changed esp",
        "left the direction flag set",
        "changed the x87 control word",
        "changed the control bits of MXCSR",
        "left values on the x87 register stack",
        "changed the C locale",
    };
    for (uint32_t i = 0; i < kMannersBreachCount; ++i)
        if (breach == (1u << i))
            return texts[i];
    return "changed the machine state";
}

void takeHostMachineState()
{
    hostControlWord = controlWord();
    hostMxcsr = mxcsr();
    uint16_t status;
    asm volatile("fnstsw %0" : "=m"(status));
    hostTop = (status >> 11) & 7;
    const char* locale = std::setlocale(LC_ALL, nullptr);
    hostLocale = locale != nullptr ? locale : "C";
}

void putBackHostFloatingPoint()
{
    const uint32_t host = hostMxcsr & kMxcsrControl;
    asm volatile("fnclex\n\tfldcw %0\n\tldmxcsr %1" : : "m"(hostControlWord), "m"(host));
}

uint32_t checkMachineState(bool everyRegister)
{
    uint32_t breaches = 0;
    if (x87StackInUse(everyRegister)) {
        breaches |= kLeftX87Stack;
        asm volatile("fninit");
        hostTop = 0;
    }
    if (controlWord() != hostControlWord)
        breaches |= kChangedControlWord;
    // Cleared first: a pending x87 exception would fire at the next instruction once unmasked no more.
    asm volatile("fnclex\n\tfldcw %0" : : "m"(hostControlWord));
    const uint32_t now = mxcsr();
    if ((now & kMxcsrControl) != (hostMxcsr & kMxcsrControl)) {
        breaches |= kChangedMxcsr;
        const uint32_t restored = (hostMxcsr & kMxcsrControl) | (now & ~kMxcsrControl);
        asm volatile("ldmxcsr %0" : : "m"(restored));
    }
    const char* locale = std::setlocale(LC_ALL, nullptr);
    if (locale == nullptr || hostLocale != locale) {
        breaches |= kChangedLocale;
        leftLocale = locale != nullptr ? locale : "(none)";
        std::setlocale(LC_ALL, hostLocale.c_str());
    }
    return breaches;
}

uint32_t callKeepingManners(const void* entry, const uint32_t* args, uint32_t count, uint32_t calleePops,
                            bool everyRegister, uint32_t* breaches)
{
    // New values each call, so that a register restored from a stale place does not pass by luck.
    ++callsMade;
    for (uint32_t r = 0; r < 4; ++r)
        thunkPlanted[r] = 0x5E000000u + (r << 20) + (callsMade & 0xFFFFF);
    const uint32_t eax = callThroughThunk(entry, args, count);
    uint32_t found = 0;
    for (uint32_t r = 0; r < 4; ++r)
        if (thunkReturned[r] != thunkPlanted[r])
            found |= kChangedEbx << r;
    if (thunkReturned[4] != thunkEspAtCall + calleePops)
        found |= kChangedEsp;
    if ((thunkReturned[5] & kDirectionFlag) != 0)
        found |= kLeftDirectionFlag;
    *breaches = found | checkMachineState(everyRegister);
    return eax;
}

const std::string& localeLeft()
{
    return leftLocale;
}
