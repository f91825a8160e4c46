#include "tests/bench/status_floor.h"

#include <math.h>
#include <string.h>

// Hundredths of `magnitude` (not negative), rounded half to even on the exact
// value. 100 * magnitude is carried as the sum of two doubles: Dekker's split
// gives halves of 26 bits whose products with 100 are exact, and a fast
// two-sum turns them into the rounded product and its exact error. Rounding
// the product to an integer (adding and taking away 2^52) can then be wrong
// only where the rounded product is a tie that the exact one is not, and the
// error's sign settles that case.
static int32_t roundedHundredths(double magnitude)
{
    const double split = magnitude * 134217729.0;  // 2^27 + 1
    const double high = split - (split - magnitude);
    const double low = magnitude - high;
    const double productHigh = high * 100.0;
    const double productLow = low * 100.0;
    const double product = productHigh + productLow;
    const double error = productLow - (product - productHigh);

    const double kRound = 4503599627370496.0;  // 2^52: adding it rounds to an integer, half to even
    double whole = (product + kRound) - kRound;
    const double left = product - whole;
    if (left == 0.5 && error > 0.0)
        whole += 1.0;
    else if (left == -0.5 && error < 0.0)
        whole -= 1.0;
    return int32_t(whole);
}

void floorStatusLine(char* line, double zoom, int32_t heightMode)
{
    const int32_t hundredths = roundedHundredths(fabs(zoom));
    const int32_t units = hundredths / 100;
    const int32_t rest = hundredths - 100 * units;
    const int32_t tenths = rest / 10;

    // The minus sign is written every time and overwritten by the units digit
    // when the zoom has no sign.
    memcpy(line, "zoom : -", 8);
    char* p = line + 7 + (signbit(zoom) ? 1 : 0);
    p[0] = char('0' + units);
    p[1] = '.';
    p[2] = char('0' + tenths);
    p[3] = char('0' + (rest - 10 * tenths));
    memcpy(p + 4, heightMode == 1 ? " - pos : up" : " - pos : do", 12);
}
