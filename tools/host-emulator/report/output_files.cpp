#include "report/output_files.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string partName(const std::string& path)
{
    return path + ".part";
}

}  // namespace

OutputSet::~OutputSet()
{
    discard();
}

FILE* OutputSet::open(const std::string& path)
{
    std::error_code error;
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty())
        fs::create_directories(folder, error);
    FILE* file = std::fopen(partName(path).c_str(), "wb");
    if (file == nullptr)
        throw std::runtime_error(path + ": cannot write");
    files_.push_back({path, file});
    return file;
}

void OutputSet::commit()
{
    for (Pending& f : files_) {
        const bool written = std::ferror(f.file) == 0;
        const bool closed = std::fclose(f.file) == 0;
        f.file = nullptr;
        if (!written || !closed) {
            const std::string path = f.path;
            discard();
            throw std::runtime_error(path + ": cannot write");
        }
    }
    for (const Pending& f : files_) {
        std::error_code error;
        fs::rename(partName(f.path), f.path, error);
        if (error) {
            const std::string path = f.path;
            discard();
            throw std::runtime_error(path + ": cannot put in place: " + error.message());
        }
    }
    files_.clear();
}

void OutputSet::discard()
{
    std::error_code ignored;
    for (const Pending& f : files_) {
        if (f.file != nullptr)
            std::fclose(f.file);
        fs::remove(partName(f.path), ignored);
    }
    files_.clear();
}

void appendFixed(std::string* out, double value, int decimals)
{
    char text[400];  // room for the largest double in full
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    out->append(text, result.ptr);
}

void appendShortest(std::string* out, double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out->append(text, result.ptr);
}

void appendShortest(std::string* out, float value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out->append(text, result.ptr);
}

void appendInteger(std::string* out, long long value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out->append(text, result.ptr);
}
