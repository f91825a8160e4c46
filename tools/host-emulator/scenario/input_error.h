// Bad input stops the emulator with one message that says where the fault is:
// "file:line: what is wrong", or "file: what is wrong" when no line applies.
// Whatever the message echoes from a file goes through echoed().
#pragma once

#include "scenario/text_fields.h"

#include <stdexcept>
#include <string>

class InputError : public std::runtime_error {
public:
    InputError(const std::string& file, int line, const std::string& message)
        : std::runtime_error(printable(file) + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                             message)
    {
    }
};
