/*
 * Creates folders on disk for tests: a temporary folder that is removed along with its object, and
 * a plug-in bundle with an Info.plist and, on request, an executable and a PlugIns folder. The
 * executable is copied before the plist is written because it adds an entry to it.
 */
#include "testsupport/testbundle.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

std::string escapeXml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

void writeInfoPlist(const fs::path& file, const std::map<std::string, std::string>& entries) {
    std::ofstream out(file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : entries)
        out << "  <key>" << escapeXml(key) << "</key>\n  <string>" << escapeXml(value) << "</string>\n";
    out << "</dict>\n</plist>\n";
    // A stream's failure state sticks, so this one check also covers a file that could not be
    // opened.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

} // namespace

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "mox3-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, hence the writable string.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    folder = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

std::string makeBundle(const std::string& path, const BundleSpec& spec) {
    const fs::path contents = fs::path(path) / "Contents";
    fs::create_directories(contents);
    auto entries = spec.info;
    if (!spec.executableSource.empty()) {
        const fs::path source(spec.executableSource);
        const fs::path executables = contents / "x86_64-linux";
        fs::create_directories(executables);
        // Overwriting lets a test build the same bundle path again. The file's name then replaces
        // an executable name given in spec.info.
        fs::copy_file(source, executables / source.filename(), fs::copy_options::overwrite_existing);
        entries["CFBundleExecutable"] = source.filename().string();
    }
    writeInfoPlist(contents / "Info.plist", entries);
    if (spec.withPlugInsFolder) fs::create_directories(contents / "PlugIns");
    return path;
}

std::string plugInsFolder(const std::string& bundlePath) {
    return (fs::path(bundlePath) / "Contents" / "PlugIns").string();
}

} // namespace testsupport
