// Appends numbers to a text without the locale and quickly: a long replay
// writes millions of them. The text is the same as std::to_chars gives.
#pragma once

#include <cstddef>
#include <string>

// `decimals` digits after the point, the exact value rounded half to even.
void appendFixed(std::string* out, double value, int decimals);
// The same into `at`, which has room for 330 characters; answers the end.
char* writeFixed(char* at, double value, int decimals);
char* writeShortest(char* at, float value);  // room for 32 characters
char* writeInteger(char* at, long long value);  // room for 24 characters
void appendShortest(std::string* out, double value);  // shortest text that reads back exactly
void appendShortest(std::string* out, float value);
void appendInteger(std::string* out, long long value);

// Copies a few bytes, as a row's pieces are: in place, not through the C
// library's memcpy, whose call costs more than such a copy.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) inline char* copyShort(char* to, const char* from,
                                                                                    size_t count)
{
    for (size_t i = 0; i < count; ++i)
        to[i] = from[i];
    return to + count;
}
