// Shared fixture for the configuration tests: a Platform built from the in-memory fakes,
// a scratch folder standing in for the public documents folder, and a private usage record.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/usage_record.h"
#include "platform/platform.h"
#include "support/fakes/fake_registry.h"
#include "support/fakes/fake_shell.h"
#include "support/fakes/fake_system_info.h"
#include "support/fakes/file_resources.h"
#include "xml/xml_document.h"

namespace qyx {

class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        scratch = std::filesystem::path(QYX_BINARY_DIR) / "test-scratch" / "config" / name;
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directories(scratch);
        docs = Utf8ToUtf16(scratch.string());
        shell.folders[KnownFolder::CommonDocuments] = docs;
        platform.registry = &registry;
        platform.shell = &shell;
        platform.system = &system;
        platform.resources = &resources;
    }

    // Writes `bytes` to a file in the scratch folder and returns its path.
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        auto path = scratch / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    static std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path scratch;
    std::u16string docs;
    FakeRegistry registry;
    FakeShell shell;
    FakeSystemInfo system;
    FileResources resources;
    Platform platform;
    UsageRecord usage;
};

}  // namespace qyx
