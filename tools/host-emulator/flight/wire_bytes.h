// Values written as their bytes, for what crosses between the emulator's
// process and the plug-in's: both are the same program, so a value's bytes
// mean the same at both ends. A reader never reads past what it was given,
// and says so: what the plug-in's process sends may have been damaged.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

class ByteWriter {
public:
    explicit ByteWriter(std::string* out) : out_(out) {}
    template <typename T>
    void put(const T& value)
    {
        static_assert(std::is_trivially_copyable<T>::value, "a value that copies as its bytes");
        out_->append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void putText(std::string_view text)
    {
        put(uint32_t(text.size()));
        out_->append(text.data(), text.size());
    }

private:
    std::string* out_;
};

class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
    // False, and nothing read, when fewer bytes are left than the value takes.
    template <typename T>
    bool get(T* value)
    {
        static_assert(std::is_trivially_copyable<T>::value, "a value that copies as its bytes");
        if (bytes_.size() - at_ < sizeof(T))
            return false;
        std::memcpy(value, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }
    bool getText(std::string* text, size_t longest)
    {
        uint32_t size = 0;
        if (!get(&size) || size > longest || bytes_.size() - at_ < size)
            return false;
        text->assign(bytes_.data() + at_, size);
        at_ += size;
        return true;
    }
    bool atEnd() const { return at_ == bytes_.size(); }

private:
    std::string_view bytes_;
    size_t at_ = 0;
};
