/*
 * Lays out extension bundles on disk for tests that need an install folder with known contents.
 * One function builds a bundle from a description, module first and Info.plist last, because the
 * executable entry may be taken from the module's file name; the other brings in a finished bundle
 * unchanged. Both work below the folder's own path and answer the new bundle's path as a string.
 * File operations that fail throw from std::filesystem, while a property list that cannot be
 * written is recorded as a test failure.
 */
#include "installfolder.h"

#include "platform/nsarray.h"
#include "platform/nsdictionary.h"
#include "platform/nspropertylistserialization.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace extensiontest {

std::string fixtureModule() { return std::string(FIXTURE_MODULE_DIR) + "/extension_fixture.so"; }
std::string fixtureModuleWithoutTable() { return std::string(FIXTURE_MODULE_DIR) + "/extension_fixture_no_table.so"; }
std::string fixtureModuleWithOldTable() { return std::string(FIXTURE_MODULE_DIR) + "/extension_fixture_old_table.so"; }

std::string InstallFolder::add(const std::string& name, const ExtensionSpec& spec) const {
    const fs::path bundle = fs::path(path()) / (name + ".appex");
    const fs::path contents = bundle / "Contents";
    fs::create_directories(contents);
    platform::Value executable = spec.executable;
    if (!spec.module.empty()) {
        fs::create_directories(contents / "x86_64-linux");
        // Throws if the file is already there, so one name cannot be added twice with the same
        // module.
        fs::copy_file(spec.module, contents / "x86_64-linux" / fs::path(spec.module).filename());
        // An executable given in the spec wins, so a test can name a file other than the one
        // copied.
        if (executable.isNil()) executable = fs::path(spec.module).filename().string();
    }
    if (!spec.plugInModule.empty())
        testsupport::makeBundle((contents / "PlugIns" / "plugin.mox3").string(), {spec.plugInModule, {}, false});

    // Raw text wins over withInfoPlist; with neither, the bundle has no Info.plist at all.
    if (!spec.rawInfoPlist.empty()) {
        std::ofstream(contents / "Info.plist") << spec.rawInfoPlist;
    } else if (spec.withInfoPlist) {
        const auto component = platform::NSDictionary::dictionaryWithEntries({{"type", spec.type},
                                                                              {"subtype", spec.subtype},
                                                                              {"manufacturer", spec.manufacturer},
                                                                              {"name", spec.name},
                                                                              {"version", spec.version}});
        const platform::Value components =
            spec.components.isNil() ? platform::Value(platform::NSArray::arrayWithObjects({component})) : spec.components;
        const auto attributes = platform::NSDictionary::dictionaryWithEntries({{"AudioComponents", components}});
        const auto extension = platform::NSDictionary::dictionaryWithEntries(
            {{"NSExtensionPointIdentifier", spec.pointIdentifier},
             {"NSExtensionPrincipalClass", spec.principalClass},
             {"NSExtensionAttributes", attributes}});
        auto info = platform::NSMutableDictionary::dictionary();
        info->setObject(executable, "CFBundleExecutable");
        info->setObject("com.orvanne.test." + name, "CFBundleIdentifier");
        if (spec.withExtensionDictionary) info->setObject(extension, "NSExtension");
        platform::NSError error;
        // EXPECT rather than ASSERT, since ASSERT needs a function that returns void.
        EXPECT_TRUE(platform::NSPropertyListSerialization::writePropertyList(
            info, (contents / "Info.plist").string(), platform::NSPropertyListFormat::xml, &error))
            << error.description();
    }
    return bundle.string();
}

std::string InstallFolder::copy(const std::string& source) const {
    // A source ending in a slash has an empty filename(), which would make the install folder
    // itself the target.
    const fs::path target = fs::path(path()) / fs::path(source).filename();
    fs::copy(source, target, fs::copy_options::recursive);
    return target.string();
}

} // namespace extensiontest
