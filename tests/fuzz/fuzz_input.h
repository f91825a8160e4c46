// Reads the fuzz input front to back. Numbers come mostly from tables of the
// values where the plug-in's arithmetic turns (the far threshold, zero, the
// 32-bit integer range, infinities, NaN), then from a dense range around the
// threshold, then raw bits, so that short inputs reach the interesting cases.
// Past the end every read gives zero.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t at;
};

bool inputLeft(const FuzzInput* in);
uint8_t takeByte(FuzzInput* in);
uint32_t takeWord(FuzzInput* in);
double takeDouble(FuzzInput* in);
float takeFloat(FuzzInput* in);
