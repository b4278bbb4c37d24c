// Writing into a host folder: the paths shown in messages, however deep the folders were made and
// whatever became of the writers above; nothing that stands under a name is written through.

#include "platform/folder_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char SeparatorChar = '\\';
#else
constexpr char SeparatorChar = '/';
#endif

TEST(FolderWriter, NamesWhatItMakesByItsWholePath) {
  const testing::TempFolder place;
  const std::string root = place.file("out");
  // The folder as the user named it, with or without a separator at its end.
  for (const std::string& named : {root, root + SeparatorChar}) {
    std::error_code ignored;
    fs::remove_all(root, ignored);
    NewHostFile file;
    FolderWriter inner;
    {
      FolderWriter top;
      std::string error;
      ASSERT_TRUE(top.open(named, &error)) << error;
      EXPECT_EQ(top.path(), named);
      EXPECT_EQ(top.entry_path("a"), root + SeparatorChar + "a");
      FolderWriter middle;
      ASSERT_TRUE(top.make_folder("a", middle, &error)) << error;
      // Moved on and the writers above it gone: the path stays whole.
      FolderWriter moved = std::move(middle);
      ASSERT_TRUE(moved.make_folder("b c", inner, &error)) << error;
      EXPECT_FALSE(top.make_folder("a", middle, &error));
      EXPECT_EQ(error, "something of that name is there already");
    }
    const std::string expected = root + SeparatorChar + "a" + SeparatorChar + "b c";
    EXPECT_EQ(inner.path(), expected);
    EXPECT_EQ(inner.entry_path("f.txt"), expected + SeparatorChar + "f.txt");
    std::string error;
    ASSERT_TRUE(inner.create_file("f.txt", file, &error)) << error;
    EXPECT_EQ(file.path(), expected + SeparatorChar + "f.txt");
    file.write("x", 1);
    file.close();
    EXPECT_EQ(testing::read_host_file(fs::path(root) / "a" / "b c" / "f.txt"), "x");
    EXPECT_FALSE(inner.create_file("f.txt", file, &error));
  }
}

// What stands under a name, a link leading nowhere included, is there; a name longer than the
// host takes stands nowhere, and the create that follows says why instead of "there already".
TEST(FolderWriter, HoldsOnlyWhatIsThere) {
  const testing::TempFolder place;
  FolderWriter folder;
  std::string error;
  ASSERT_TRUE(folder.open(place.file("out"), &error)) << error;
  testing::write_host_file(place.path() / "out" / "file", "x");
  fs::create_directories(place.path() / "out" / "folder");
  EXPECT_TRUE(folder.holds("file"));
  EXPECT_TRUE(folder.holds("folder"));
  EXPECT_FALSE(folder.holds("nothing"));
#ifndef _WIN32
  fs::create_symlink(place.path() / "missing", place.path() / "out" / "dangling");
  EXPECT_TRUE(folder.holds("dangling"));
#endif
  const std::string too_long(300, 'n');  // beyond the 255 of every host
  EXPECT_FALSE(folder.holds(too_long));
  NewHostFile file;
  EXPECT_FALSE(folder.create_file(too_long, file, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find("there already"), std::string::npos) << error;
}

}  // namespace
}  // namespace dovrel
