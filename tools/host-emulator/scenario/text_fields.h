// Splitting and reading the fields of one line of a scenario or track file,
// and quoting what was read back into a message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The line up to its comment: a "#" at the start of the line or after a
// blank or tab starts one; a "#" inside a word, or written "\#", does not.
std::string_view withoutComment(std::string_view line);

// The line without its comment, split at runs of blanks and tabs, with each
// "\#" read as "#".
std::vector<std::string> splitFields(std::string_view line);

// `text` with each "\#" read as "#".
std::string unescapeHash(std::string_view text);

// The line's text without the blanks and tabs around it, and without a CR at
// its end.
std::string_view trim(std::string_view text);

// A number for a message: at most ten significant digits, "%.10g".
std::string numberText(double value);

// The length of the well-formed multi-byte UTF-8 sequence at `at` that is
// printable text, or 0 (for a byte below 0x80 too: ASCII is the caller's to
// judge). Strict: overlong forms, surrogates, values beyond U+10FFFF and
// the C1 controls (U+0080 to U+009F) are no text. Every writer of the
// emulator's outputs and messages takes text through this one reading.
size_t utf8Length(std::string_view text, size_t at);

// Strict decimal number: the whole field, finite, with a point as separator
// whatever the locale. False for anything else ("1,5", "12m", "inf", "").
bool readNumber(std::string_view field, double* value);

// The same for a number in its most usual shape, "-1234.56" (at most 9
// digits, no exponent), quickly; false for any other shape, which
// readNumber still reads.
bool readPlainNumber(std::string_view field, double* value);
// The same at the start of `text`: how many characters the number took, or
// 0 when `text` does not start with one in that shape (what follows it is
// the caller's to check).
size_t readPlainNumberAt(std::string_view text, double* value);

// A quoted copy of something read from a file, for a message on the user's
// terminal: "text". Control characters, bytes that are not UTF-8 text and
// characters that show as nothing (a byte-order mark, a zero-width space, a
// bidirectional override) are written as \xNN, byte by byte, so that a file
// cannot drive the terminal or hide what it holds, and a long text
// is cut after 80 characters with "..." and its full length.
std::string echoed(std::string_view text);

// The same escaping without the quotes and without the cut, for file names.
std::string printable(std::string_view text);
