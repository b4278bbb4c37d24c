// What the dialogs remember of a build, when they remember it, and what they offer at start.

#include "dialog/dialog_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/support/memory_settings_store.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using testing::MemorySettingsStore;

// Each value set here differs from the one FirstStartShowsTheDefaults expects, so a test can tell
// a remembered value from a fallback: 64 against 4, FIRMWARE against MERIDOX, 2 against 1.
ImageBuildRequest typed_request() {
  ImageBuildRequest request;
  request.source_folder = "C:\\data";
  request.output_file = "D:\\out\\nand.img";
  request.target_size_text = "64";
  request.add_checksum = true;
  request.volume_label = "FIRMWARE";
  request.start_offset_text = "2";
  return request;
}

TEST(DialogSettings, FirstStartShowsTheDefaults) {
  const MemorySettingsStore empty;
  const DialogFields fields = remembered_fields(empty);
  EXPECT_EQ(fields.source_folder, "");
  EXPECT_EQ(fields.output_file, "");
  EXPECT_EQ(fields.target_size_text, "4");
  EXPECT_FALSE(fields.add_checksum);
  EXPECT_EQ(fields.volume_label, "MERIDOX");
  EXPECT_EQ(fields.start_offset_text, "1");
}

TEST(DialogSettings, OnlyAGeneratedImageIsRememberedAndOfferedAgain) {
  const struct {
    BuildOutcome outcome;
    bool remembered;
  } cases[] = {{BuildOutcome::Generated, true},
               {BuildOutcome::Failed, false},
               {BuildOutcome::Stopped, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    // Each case needs its own store. With a shared one, the values kept by the Generated case
    // would still be there for Failed and Stopped.
    MemorySettingsStore store;
    remember_build(store, typed_request(), c.outcome);
    // A build that gave no image must not leave a single key behind, not even one that holds a
    // default.
    EXPECT_EQ(store.values.empty(), !c.remembered);
    const DialogFields fields = remembered_fields(store);
    if (!c.remembered) {
      EXPECT_EQ(fields.volume_label, "MERIDOX");
      continue;
    }
    EXPECT_EQ(fields.source_folder, "C:\\data");
    EXPECT_EQ(fields.output_file, "D:\\out\\nand.img");
    EXPECT_EQ(fields.target_size_text, "64");
    EXPECT_TRUE(fields.add_checksum);
    EXPECT_EQ(fields.volume_label, "FIRMWARE");
    EXPECT_EQ(fields.start_offset_text, "2");
  }
}

TEST(DialogSettings, AFailedBuildAfterAGoodOneKeepsTheGoodOnesValues) {
  MemorySettingsStore store;
  remember_build(store, typed_request(), BuildOutcome::Generated);
  // The failed request differs in label and checksum, so a wrong overwrite would show in a text
  // value and in a flag.
  ImageBuildRequest failed = typed_request();
  failed.volume_label = "OTHER";
  failed.add_checksum = false;
  remember_build(store, failed, BuildOutcome::Failed);
  EXPECT_EQ(remembered_fields(store).volume_label, "FIRMWARE");
  EXPECT_TRUE(remembered_fields(store).add_checksum);
  // An empty label and offset, as typed, are remembered as they were: not the defaults.
  ImageBuildRequest emptied = typed_request();
  emptied.volume_label.clear();
  emptied.start_offset_text.clear();
  remember_build(store, emptied, BuildOutcome::Generated);
  // A stored empty label is not the same as a missing one: for a missing key remembered_fields
  // gives MERIDOX.
  EXPECT_EQ(remembered_fields(store).volume_label, "");
  EXPECT_EQ(remembered_fields(store).start_offset_text, "");
}

TEST(DialogSettings, UnusableStoredValuesFallBackToTheDefaults) {
  // Size and checksum are judged separately: "5" falls back to "4" while the "1" beside it still
  // switches the checksum on. The size has to match as text, so "64 " and "0064" are refused
  // although both read as 64.
  const struct {
    const char* size;
    const char* checksum;
    const char* shown_size;
    bool shown_checksum;
  } cases[] = {
      {"32768", "1", "32768", true}, {"5", "1", "4", true},   {"", "0", "4", false},
      {"64 ", "yes", "4", false},    {"0064", "2", "4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    MemorySettingsStore store;
    // The values go straight into the store, because remember_build takes the checksum as a bool
    // and could not produce "yes" or "2".
    store.values = {{setting::Size, c.size}, {setting::Checksum, c.checksum}};
    const DialogFields fields = remembered_fields(store);
    EXPECT_EQ(fields.target_size_text, c.shown_size);
    EXPECT_EQ(fields.add_checksum, c.shown_checksum);
  }
}

TEST(DialogSettings, PickerOpensInTheFolderOfTheOutput) {
  // The last path used is itself a file, so its folder part is taken too. A file directly in a
  // root keeps the separator: C:\nand.img gives C:\, since a bare C: means the current folder of
  // that drive on Windows.
  const struct {
    const char* field;
    const char* last;
    const char* folder;
  } cases[] = {
      {"D:\\out\\nand.img", "C:\\old\\x.img", "D:\\out"},
      {"/home/me/images/nand.img", "", "/home/me/images"},
      {"C:\\nand.img", "", "C:\\"},
      {"/nand.img", "", "/"},
      {"nand.img", "C:\\old\\x.img", "C:\\old"},  // no folder typed: the last one used
      {"", "C:\\old\\x.img", "C:\\old"},
      {"", "", ""},
      {"nand.img", "x.img", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(picker_folder(c.field, c.last), c.folder) << c.field << " | " << c.last;
  }
}

#ifndef _WIN32
// A settings file that is anything but a regular file is neither read nor written; the check
// itself returns at once on a FIFO that nobody writes to.
TEST(DialogSettings, OnlyARegularSettingsFileOrNoneIsUsable) {
  const testing::TempFolder folder;
  const std::filesystem::path regular = folder.path() / "regular.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // anything checks it.
  std::ofstream(regular) << "[General]\n";
  const std::filesystem::path fifo = folder.path() / "fifo.conf";
  // Without the FIFO its path would name nothing, which counts as usable, and the cases below
  // would fail for the wrong reason.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path to_fifo = folder.path() / "link-to-fifo.conf";
  std::filesystem::create_symlink(fifo, to_fifo);
  const std::filesystem::path to_regular = folder.path() / "link-to-regular.conf";
  std::filesystem::create_symlink(regular, to_regular);
  std::filesystem::create_directory(folder.path() / "folder.conf");
  // A link is judged by what it points to, and a path with nothing there yet is usable, so that a
  // first start can create the file.
  const struct {
    std::string path;
    bool usable;
  } cases[] = {
      {regular.string(), true},
      {(folder.path() / "none-yet.conf").string(), true},
      {to_regular.string(), true},
      {fifo.string(), false},
      {to_fifo.string(), false},
      {(folder.path() / "folder.conf").string(), false},
      {"/dev/null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(settings_file_usable(c.path), c.usable);
  }
}
#endif

}  // namespace
}  // namespace dovrel
