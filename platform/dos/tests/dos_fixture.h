// A scratch drive for the DOS tests: D: is mapped to a fresh temporary
// directory, which is also the working directory; all is undone afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos/dos.h"

namespace fs = std::filesystem;

class ScratchDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = fs::current_path();
    char pattern[] = "/tmp/dos_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = fs::canonical(pattern);
    Map('D', root_);
    fs::current_path(root_);
    dos::ReloadDrives();
  }
  void TearDown() override {
    fs::current_path(saved_cwd_);
    for (char letter : mapped_) unsetenv((std::string("DOS_DRIVE_") + letter).c_str());
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
    dos::ReloadDrives();
  }
  void Map(char letter, const fs::path& dir) {
    setenv((std::string("DOS_DRIVE_") + letter).c_str(), dir.c_str(), 1);
    mapped_ += letter;
  }
  // A host file below the scratch root with the given contents.
  void Put(const std::string& relative, const std::string& contents = "x") {
    fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
  }
  std::string Get(const std::string& relative) {
    std::ifstream in(root_ / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The whole contents of a DOS file, read through the layer.
  std::string ReadAll(const std::string& name) {
    dos::FileHandle file = dos::kNoFile;
    EXPECT_EQ(dos::OpenFile(name, &file), dos::kOk) << name;
    std::string text(4096, '\0');
    std::uint32_t done = 0;
    EXPECT_EQ(dos::ReadFile(file, text.data(), 4096, &done), dos::kOk);
    EXPECT_EQ(dos::CloseFile(file), dos::kOk);
    text.resize(done);
    return text;
  }

  fs::path root_;
  fs::path saved_cwd_;
  std::string mapped_;
};
