// File names inside the emulator are UTF-8 text, as they arrive from the
// command line and as they are printed; the system's file functions take
// them as wide characters. Every file the emulator opens, reads, writes or
// loads goes through these, so that a name such as "ü", "日" or "€" names
// the same file everywhere.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The wide form of a UTF-8 name; bytes that are not UTF-8 become U+FFFD.
std::wstring widePath(const std::string& utf8);

// The UTF-8 form of a wide name.
std::string utf8Path(const std::wstring& wide);

// A std::filesystem path for a UTF-8 name, and back: never through the
// system's 8-bit code page.
std::filesystem::path fsPath(const std::string& utf8);
std::string utf8Path(const std::filesystem::path& path);

// A command line split into its words by the system's rules, those of
// CommandLineToArgvW: the first word, the program, ends at the next quote
// when it starts with one and at the next blank otherwise; in the others,
// blanks outside quotes part the words, 2n backslashes before a quote are n
// and the quote opens or closes a quoted part, 2n + 1 are n and a quote of
// the word, and a quote that follows a closing one is a quote of the word.
// Split here rather than by the shell's library, whose loading (and that of
// the window libraries it brings) costs each process 15-20 ms under Wine.
std::vector<std::wstring> commandLineWords(const std::wstring& line);
