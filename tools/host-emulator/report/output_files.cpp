#include "report/output_files.h"

#include <algorithm>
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

std::vector<OutputSet*> liveSets;

}  // namespace

OutputSet::~OutputSet()
{
    discard();
}

void OutputSet::discardAll()
{
    while (!liveSets.empty())
        liveSets.back()->discard();
}

FILE* OutputSet::open(const std::string& path)
{
    std::error_code error;
    std::vector<fs::path> missing;
    for (fs::path folder = fs::path(path).parent_path(); !folder.empty() && !fs::exists(folder, error);
         folder = folder.parent_path())
        missing.push_back(folder);
    for (auto m = missing.rbegin(); m != missing.rend(); ++m)
        if (fs::create_directory(*m, error))
            madeFolders_.push_back(m->string());
    if (std::find(liveSets.begin(), liveSets.end(), this) == liveSets.end())
        liveSets.push_back(this);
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
    madeFolders_.clear();
    liveSets.erase(std::remove(liveSets.begin(), liveSets.end(), this), liveSets.end());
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
    // fs::remove takes only an empty folder: one that something else filled stays.
    for (auto m = madeFolders_.rbegin(); m != madeFolders_.rend(); ++m)
        fs::remove(*m, ignored);
    madeFolders_.clear();
    liveSets.erase(std::remove(liveSets.begin(), liveSets.end(), this), liveSets.end());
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
