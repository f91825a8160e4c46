/*
 * Converts file names between UTF-8 and wide text, and splits a command line into words. The path
 * functions go through the string conversions, so one pair of system calls decides how each
 * character maps. commandLineWords takes the program's name first, by its simpler rule, then walks
 * the rest once, carrying a count of backslashes and a quote state from character to character.
 */
#include "scenario/path_text.h"

#include <windows.h>

std::wstring widePath(const std::string& utf8)
{
    if (utf8.empty())
        return std::wstring();
    // The first call only measures. Since the length is passed in, no terminator is counted, and
    // the second call fills the string exactly. An empty name returns earlier because the system
    // call refuses a length of 0.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &wide[0], length);
    return wide;
}

std::string utf8Path(const std::wstring& wide)
{
    if (wide.empty())
        return std::string();
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &utf8[0], length, nullptr, nullptr);
    return utf8;
}

std::filesystem::path fsPath(const std::string& utf8)
{
    return std::filesystem::path(widePath(utf8));
}

std::string utf8Path(const std::filesystem::path& path)
{
    // The generic form parts folders with forward slashes.
    return utf8Path(path.generic_wstring());
}

namespace {

bool blank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

// The program's own name: no backslash or doubled quote means anything in it.
size_t programWord(const std::wstring& line, std::wstring* word)
{
    // Answers where the rest of the line starts. Without a closing quote the whole rest is the
    // program's name; a line that starts with a blank gives an empty one.
    size_t at = 0;
    if (at < line.size() && line[at] == L'"') {
        const size_t close = line.find(L'"', 1);
        *word = line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
        return close == std::wstring::npos ? line.size() : close + 1;
    }
    while (at < line.size() && !blank(line[at]))
        ++at;
    *word = line.substr(0, at);
    return at < line.size() ? at + 1 : at;
}

}  // namespace

std::vector<std::wstring> commandLineWords(const std::wstring& line)
{
    std::vector<std::wstring> words(1);
    size_t at = programWord(line, &words[0]);
    while (at < line.size() && blank(line[at]))
        ++at;
    if (at == line.size())
        return words;
    words.emplace_back();
    size_t backslashes = 0;
    int quotes = 0;  // 1 within a quoted part; 2 just after one closed
    while (at < line.size()) {
        const wchar_t c = line[at++];
        std::wstring& word = words.back();
        if (blank(c) && quotes == 0) {
            while (at < line.size() && blank(line[at]))
                ++at;
            // A new word starts only if something follows, so trailing blanks add no empty word.
            if (at < line.size())
                words.emplace_back();
            backslashes = 0;
        } else if (c == L'\\') {
            word += c;
            ++backslashes;
        } else if (c == L'"') {
            // The backslashes are already in the word, so the surplus is taken off: of three, two
            // go and the quote is kept as text; of two, one goes and the quote opens or closes a
            // part.
            word.resize(word.size() - backslashes / 2 - backslashes % 2);
            if (backslashes % 2 == 1)
                word += L'"';
            else
                ++quotes;
            backslashes = 0;
            // Each third quote in a row is one of the word's own.
            for (; at < line.size() && line[at] == L'"'; ++at)
                if (++quotes == 3) {
                    // For "a""b" the second quote closes the part, the third makes the count 3 and
                    // is kept, giving a"b.
                    word += L'"';
                    quotes = 0;
                }
            if (quotes == 2)
                quotes = 0;
        } else {
            word += c;
            backslashes = 0;
        }
    }
    return words;
}
