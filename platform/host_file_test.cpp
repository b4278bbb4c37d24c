#include "platform/host_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using testing::TempFolder;

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Holds an exclusive lock on a file through a descriptor of its own, as another program would.
class ForeignLock {
 public:
  explicit ForeignLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {
    locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~ForeignLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

TEST(HostFileOpen, CreateMakesAnEmptyFileAndReadOpensIt) {
  TempFolder folder;
  const std::string path = folder.file("new.bin");
  HostFile file;
  std::string error;
  ASSERT_TRUE(file.open(path, HostFile::Mode::CreateReadWrite, &error)) << error;
  EXPECT_TRUE(file.is_open());
  EXPECT_EQ(file.path(), path);
  EXPECT_EQ(file.length(), 0u);
  EXPECT_TRUE(std::filesystem::exists(path));
  file.close();
  EXPECT_FALSE(file.is_open());

  HostFile reader;
  EXPECT_TRUE(reader.open(path, HostFile::Mode::Read, &error)) << error;
}

TEST(HostFileOpen, CreateEmptiesAnExistingFile) {
  TempFolder folder;
  const std::string path = folder.file("old.bin");
  write_text(path, "previous content");
  HostFile file;
  ASSERT_TRUE(file.open(path, HostFile::Mode::CreateReadWrite));
  EXPECT_EQ(file.length(), 0u);
  file.close();
  EXPECT_EQ(read_text(path), "");
}

TEST(HostFileOpen, ReadLeavesTheContentAlone) {
  TempFolder folder;
  const std::string path = folder.file("keep.txt");
  write_text(path, "keep me");
  HostFile file;
  ASSERT_TRUE(file.open(path, HostFile::Mode::Read));
  EXPECT_EQ(file.length(), 7u);
  file.close();
  EXPECT_EQ(read_text(path), "keep me");
}

TEST(HostFileOpen, SecondOpenOfAHeldFileFailsInThisProcessToo) {
  TempFolder folder;
  const std::string path = folder.file("held.img");
  HostFile first;
  ASSERT_TRUE(first.open(path, HostFile::Mode::CreateReadWrite));
  first.write_at(0, "data", 4);

  for (const HostFile::Mode mode : {HostFile::Mode::Read, HostFile::Mode::CreateReadWrite}) {
    HostFile second;
    std::string error;
    EXPECT_FALSE(second.open(path, mode, &error));
    EXPECT_FALSE(second.is_open());
    EXPECT_FALSE(error.empty());
  }
  // The refused create must not have emptied the file under its holder.
  EXPECT_EQ(first.length(), 4u);

  first.close();
  HostFile third;
  EXPECT_TRUE(third.open(path, HostFile::Mode::Read));
}

TEST(HostFileOpen, FileLockedByAnotherProgramIsNeitherOpenedNorEmptied) {
  TempFolder folder;
  const std::string path = folder.file("foreign.img");
  write_text(path, "owned elsewhere");
  ForeignLock lock(path);
  ASSERT_TRUE(lock.locked());

  HostFile file;
  std::string error;
  EXPECT_FALSE(file.open(path, HostFile::Mode::CreateReadWrite, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(file.open(path, HostFile::Mode::Read));
  EXPECT_EQ(read_text(path), "owned elsewhere");
}

TEST(HostFileOpen, MovedFileKeepsTheLock) {
  TempFolder folder;
  const std::string path = folder.file("moved.img");
  HostFile original;
  ASSERT_TRUE(original.open(path, HostFile::Mode::CreateReadWrite));
  HostFile moved(std::move(original));
  EXPECT_FALSE(original.is_open());
  EXPECT_TRUE(moved.is_open());
  EXPECT_EQ(moved.path(), path);

  HostFile other;
  EXPECT_FALSE(other.open(path, HostFile::Mode::Read));

  HostFile assigned;
  assigned = std::move(moved);
  EXPECT_TRUE(assigned.is_open());
  EXPECT_FALSE(other.open(path, HostFile::Mode::Read));
  assigned.close();
  EXPECT_TRUE(other.open(path, HostFile::Mode::Read));
}

TEST(HostFileOpen, DestructionReleasesTheFile) {
  TempFolder folder;
  const std::string path = folder.file("scoped.img");
  {
    HostFile file;
    ASSERT_TRUE(file.open(path, HostFile::Mode::CreateReadWrite));
  }
  HostFile again;
  EXPECT_TRUE(again.open(path, HostFile::Mode::CreateReadWrite));
}

TEST(HostFileOpen, FailuresCarryTheHostDescription) {
  TempFolder folder;
  std::string error;
  HostFile file;

  EXPECT_FALSE(file.open(folder.file("no-such/out.img"), HostFile::Mode::CreateReadWrite, &error));
  EXPECT_EQ(error, std::strerror(ENOENT));

  error.clear();
  EXPECT_FALSE(file.open(folder.file("missing.txt"), HostFile::Mode::Read, &error));
  EXPECT_EQ(error, std::strerror(ENOENT));

  error.clear();
  EXPECT_FALSE(file.open(folder.path().string(), HostFile::Mode::Read, &error));
  EXPECT_FALSE(error.empty());

  error.clear();
  EXPECT_FALSE(file.open(folder.path().string(), HostFile::Mode::CreateReadWrite, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(file.is_open());
}

// A FIFO in a source tree must not stall the build: the open fails at once. The open runs in a
// child with an alarm as a watchdog, so that a regression ends the test instead of hanging it.
TEST(HostFileOpen, FifoOpenedForReadingFailsWithoutBlocking) {
  TempFolder folder;
  const std::string path = folder.file("pipe");
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);
    HostFile file;
    std::string error;
    const bool opened = file.open(path, HostFile::Mode::Read, &error);
    ::_exit(!opened && !error.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status)) << "the open blocked on the FIFO";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the FIFO was opened";
}

class HostFileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.file("io.bin");
    ASSERT_TRUE(file_.open(path_, HostFile::Mode::CreateReadWrite));
  }
  TempFolder folder_;
  std::string path_;
  HostFile file_;
};

TEST_F(HostFileIo, WriteGrowsTheFileAndReadsBack) {
  file_.write_at(0, "abcdef", 6);
  EXPECT_EQ(file_.length(), 6u);
  file_.write_at(10, "XY", 2);
  EXPECT_EQ(file_.length(), 12u);

  char buffer[12];
  ASSERT_EQ(file_.read_at(0, buffer, sizeof buffer), 12u);
  EXPECT_EQ(std::string(buffer, 12), std::string("abcdef\0\0\0\0XY", 12));

  file_.write_at(2, "ZZ", 2);
  ASSERT_EQ(file_.read_at(1, buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "bZZe");
}

TEST_F(HostFileIo, ReadIsShortOnlyAtTheEnd) {
  file_.write_at(0, "0123456789", 10);
  char buffer[16] = {};
  EXPECT_EQ(file_.read_at(6, buffer, 8), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file_.read_at(10, buffer, 8), 0u);
  EXPECT_EQ(file_.read_at(1000, buffer, 8), 0u);
}

TEST_F(HostFileIo, SetLengthExtendsWithZerosAndCuts) {
  file_.write_at(0, "abc", 3);
  file_.set_length(1024);
  EXPECT_EQ(file_.length(), 1024u);
  std::vector<char> buffer(1024, 'x');
  ASSERT_EQ(file_.read_at(0, buffer.data(), buffer.size()), 1024u);
  EXPECT_EQ(std::string(buffer.data(), 3), "abc");
  for (std::size_t i = 3; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0) << "byte " << i;

  file_.set_length(2);
  EXPECT_EQ(file_.length(), 2u);
  EXPECT_EQ(std::filesystem::file_size(path_), 2u);
}

// Positions beyond 4 GiB must not be cut to 32 bits. The file stays sparse.
TEST_F(HostFileIo, PositionsBeyondFourGibAreKept) {
  const std::uint64_t far = (std::uint64_t{5} << 30) + 12;
  file_.write_at(far, "far", 3);
  EXPECT_EQ(file_.length(), far + 3);
  char buffer[3] = {};
  ASSERT_EQ(file_.read_at(far, buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "far");
  // Nothing landed where a 32-bit position would have put it.
  ASSERT_EQ(file_.read_at(far & 0xFFFFFFFFu, buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), std::string(3, '\0'));
}

TEST_F(HostFileIo, FailuresRaiseHostFileErrorWithPathAndDescription) {
  file_.close();
  HostFile reader;
  ASSERT_TRUE(reader.open(path_, HostFile::Mode::Read));
  try {
    reader.write_at(0, "x", 1);
    FAIL() << "a write through a read-only file succeeded";
  } catch (const HostFileError& failure) {
    EXPECT_EQ(failure.path(), path_);
    EXPECT_EQ(failure.description(), std::strerror(EBADF));
    EXPECT_NE(std::string(failure.what()).find(path_), std::string::npos);
    EXPECT_NE(std::string(failure.what()).find(failure.description()), std::string::npos);
  }
  EXPECT_THROW(reader.set_length(10), HostFileError);
}

TEST(HostFileErrors, OperationsOnAClosedFileRaise) {
  HostFile file;
  char buffer[4];
  EXPECT_THROW(file.length(), HostFileError);
  EXPECT_THROW(file.read_at(0, buffer, 4), HostFileError);
  EXPECT_THROW(file.write_at(0, buffer, 4), HostFileError);
  EXPECT_THROW(file.set_length(0), HostFileError);
  EXPECT_NO_THROW(file.close());
}

}  // namespace
}  // namespace dovrel
