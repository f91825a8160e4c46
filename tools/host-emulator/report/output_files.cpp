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

void removeParts(const std::vector<PendingFile>& files)
{
    std::error_code ignored;
    for (const PendingFile& f : files)
        fs::remove(partName(f.path), ignored);
}

}  // namespace

void writeAll(const std::vector<PendingFile>& files)
{
    for (const PendingFile& f : files) {
        std::error_code error;
        const fs::path folder = fs::path(f.path).parent_path();
        if (!folder.empty())
            fs::create_directories(folder, error);
        FILE* out = std::fopen(partName(f.path).c_str(), "wb");
        bool written = out != nullptr;
        if (out != nullptr) {
            written = std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) == f.bytes.size();
            written = std::fclose(out) == 0 && written;
        }
        if (!written) {
            removeParts(files);
            throw std::runtime_error(f.path + ": cannot write");
        }
    }
    for (const PendingFile& f : files) {
        std::error_code error;
        fs::rename(partName(f.path), f.path, error);
        if (error) {
            removeParts(files);
            throw std::runtime_error(f.path + ": cannot put in place: " + error.message());
        }
    }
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
