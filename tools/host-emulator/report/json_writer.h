// The one writer of JSON in the emulator: the replay page's data and the
// --json report are both written through it.
//
// It writes compact JSON, with no blank between tokens, and places the
// commas itself: a caller only opens and closes objects and arrays, names
// the members of objects and hands over values. It streams: what it holds
// goes to its file in pieces of about 64 KB, so that a page's megabytes of
// base64 are never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

class JsonWriter {
public:
    // Writes to `file`, which the caller opened and will close. What is
    // still held is written by flush() or when the writer ends.
    explicit JsonWriter(FILE* file);
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // The name of the next member of the object being written.
    void key(std::string_view name);

    // A string. Texts come from the scenario and the plug-in as bytes:
    // UTF-8 text goes as it stands (utf8Length), a C1 control as its \u
    // escape, and any other byte as the Latin-1 character of its value.
    // Controls, '"', '\\', '<', '>' and '&' are escaped, so that no text can
    // close the HTML element the JSON may sit in.
    void string(std::string_view text);
    // The shortest text that reads back as the same double. JSON has no NaN
    // or infinity: those are written as null.
    void number(double value);
    void integer(long long value);
    void boolean(bool value);
    void null();

    // A string of base64, handed over in pieces between beginBase64() and
    // endBase64(); every piece but the last a multiple of 3 bytes long, so
    // that no padding falls inside.
    void beginBase64();
    void base64(const uint8_t* bytes, size_t size);
    void endBase64();

    // Writes what is held to the file.
    void flush();

private:
    void separate();  // the comma before a value, unless it is the first or follows its key
    void more();      // flushes once enough is held
    void open(char bracket);
    void close(char bracket);

    static const int kMostDepth = 32;
    FILE* file_;
    std::string out_;
    int depth_ = 0;
    bool first_[kMostDepth + 1];  // by depth: no value written yet at that depth
    bool afterKey_ = false;
};
