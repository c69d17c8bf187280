/*
 * Makes a uniquely named folder on construction, writes files into it on request and deletes the
 * whole tree on destruction.
 */
#include "tempfolder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace platformtest {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "platform-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::filesystem::path TempFolder::write(const std::string& relative, const std::string& text) const {
    const auto file = root / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

} // namespace platformtest
