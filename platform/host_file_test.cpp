#include "platform/host_file.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#undef far  // an old keyword that windows.h still defines away; a name below
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using testing::names_in;
using testing::TempFolder;

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

#ifdef _WIN32
std::wstring wide(const std::string& utf8) {
  std::wstring text(utf8.size(), L'\0');
  text.resize(static_cast<std::size_t>(MultiByteToWideChar(
      CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), static_cast<int>(text.size()))));
  return text;
}

// What the system says about an error code, as the host file reports it.
std::string system_text(DWORD code) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = text ? text : L"";
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  std::string utf8(message.size() * 3, '\0');
  utf8.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()),
                                                           utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr)));
  return utf8;
}

// Holds a file through a handle of its own, as another program would: sharing nothing, or
// sharing reading and writing as a viewer does.
class ForeignLock {
 public:
  explicit ForeignLock(const std::string& path, DWORD share = 0)
      : handle_(CreateFileW(wide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~ForeignLock() {
    if (locked()) CloseHandle(handle_);
  }
  bool locked() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};
#else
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
#endif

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
  EXPECT_EQ(file.length_at_open(), 0u);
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
  EXPECT_EQ(file.length_at_open(), 7u);
  file.close();
  EXPECT_EQ(read_text(path), "keep me");
}

TEST(HostFileOpen, LengthAtOpenStaysWhenTheFileGrows) {
  TempFolder folder;
  const std::string path = folder.file("grows.txt");
  write_text(path, "abc");
  HostFile file;
  ASSERT_TRUE(file.open(path, HostFile::Mode::Read));
  HostFile moved = std::move(file);
#ifdef _WIN32
  GTEST_SKIP() << "no other writer is admitted while the file is held";
#endif
  std::ofstream(path, std::ios::binary | std::ios::app) << "defg";
  EXPECT_EQ(moved.length(), 7u);
  EXPECT_EQ(moved.length_at_open(), 3u);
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
  {
    ForeignLock lock(path);
    ASSERT_TRUE(lock.locked());

    HostFile file;
    std::string error;
    EXPECT_FALSE(file.open(path, HostFile::Mode::CreateReadWrite, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(file.open(path, HostFile::Mode::Read));
  }
  // Read once the lock is gone: on Windows the holder keeps this reader out too.
  EXPECT_EQ(read_text(path), "owned elsewhere");
}

#ifdef _WIN32
// Without sharing means that also a program that shares its handle keeps Dovrel out, and the
// file is not emptied under it.
TEST(HostFileOpen, FileOpenedElsewhereEvenWithSharingIsNeitherOpenedNorEmptied) {
  TempFolder folder;
  const std::string path = folder.file("viewed.img");
  write_text(path, "shown elsewhere");
  {
    ForeignLock viewer(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(viewer.locked());
    HostFile file;
    std::string error;
    EXPECT_FALSE(file.open(path, HostFile::Mode::CreateReadWrite, &error));
    EXPECT_EQ(error, system_text(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(file.open(path, HostFile::Mode::Read));
  }
  EXPECT_EQ(read_text(path), "shown elsewhere");
}
#endif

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

#ifdef _WIN32
  const std::string no_folder = system_text(ERROR_PATH_NOT_FOUND);
  const std::string no_file = system_text(ERROR_FILE_NOT_FOUND);
#else
  const std::string no_folder = std::strerror(ENOENT);
  const std::string no_file = std::strerror(ENOENT);
#endif
  EXPECT_FALSE(file.open(folder.file("no-such/out.img"), HostFile::Mode::CreateReadWrite, &error));
  EXPECT_EQ(error, no_folder);

  error.clear();
  EXPECT_FALSE(file.open(folder.file("missing.txt"), HostFile::Mode::Read, &error));
  EXPECT_EQ(error, no_file);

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
#ifdef _WIN32
  GTEST_SKIP() << "no FIFO can stand in a Windows folder; pipes and devices are checked below";
#else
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
#endif
}

#ifdef _WIN32
// The open runs on a thread of its own, so that a regression ends the test instead of hanging it.
void expect_refused_without_blocking(const std::string& path, HostFile::Mode mode) {
  std::promise<std::string> refusal;
  std::future<std::string> answer = refusal.get_future();
  std::thread([path, mode, refusal = std::move(refusal)]() mutable {
    HostFile file;
    std::string error;
    refusal.set_value(file.open(path, mode, &error) ? std::string("opened") : error);
  }).detach();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the open blocked";
  EXPECT_EQ(answer.get(), "it is not a regular file");
}

// A named pipe that waits for a client, and a device, are refused at once.
TEST(HostFileOpen, PipeAndDeviceAreRefusedWithoutBlocking) {
  const std::string pipe_name = "\\\\.\\pipe\\dovrel-test-" + std::to_string(GetCurrentProcessId());
  for (const HostFile::Mode mode : {HostFile::Mode::Read, HostFile::Mode::CreateReadWrite}) {
    SCOPED_TRACE(pipe_name);
    HANDLE pipe = CreateNamedPipeW(wide(pipe_name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE, 1, 512, 512, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
    OVERLAPPED waiting{};
    waiting.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ConnectNamedPipe(pipe, &waiting);  // pending until a client comes
    expect_refused_without_blocking(pipe_name, mode);
    CloseHandle(pipe);
    CloseHandle(waiting.hEvent);
  }
  for (const HostFile::Mode mode : {HostFile::Mode::Read, HostFile::Mode::CreateReadWrite}) {
    SCOPED_TRACE("NUL");
    expect_refused_without_blocking("NUL", mode);
  }
}

// A file whose name Win32 takes for a device (as a source tree may hold one) is opened as the
// file, while the bare device name still means the device.
TEST(HostFileOpen, FileNamedLikeADeviceIsTheFile) {
  TempFolder folder;
  const std::wstring file = L"\\\\?\\" + (folder.path() / "aux.c").wstring();
  HANDLE made = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD written = 0;
  WriteFile(made, "int x;", 6, &written, nullptr);
  CloseHandle(made);

  HostFile source;
  std::string error;
  EXPECT_TRUE(source.open(folder.path().string() + "\\aux.c", HostFile::Mode::Read, &error)) << error;
  EXPECT_EQ(source.is_open() ? source.length() : 0u, 6u);
}
#endif

// The folder chain of a long path, made through the long form of the path where the host needs it.
void make_long_folders(const std::filesystem::path& path) {
#ifdef _WIN32
  std::wstring partial = L"\\\\?\\";
  for (const auto& part : std::filesystem::absolute(path)) {
    if (part == part.root_directory()) continue;
    partial += part.wstring();
    CreateDirectoryW(partial.c_str(), nullptr);
    partial += L"\\";
  }
#else
  std::filesystem::create_directories(path);
#endif
}

TEST(HostFileOpen, PathLongerThan260Characters) {
  TempFolder folder;
  std::filesystem::path deep = folder.path();
  for (int level = 0; level < 6; ++level) deep /= std::string(60, 'f') + std::to_string(level);
  make_long_folders(deep);
  const std::string path = (deep / "image.bin").string();
  ASSERT_GT(path.size(), 300u);

  HostFile writer;
  std::string error;
  ASSERT_TRUE(writer.open(path, HostFile::Mode::CreateReadWrite, &error)) << error;
  writer.write_at(0, "deep", 4);
  writer.close();
  HostFile reader;
  ASSERT_TRUE(reader.open(path, HostFile::Mode::Read, &error)) << error;
  char buffer[4] = {};
  ASSERT_EQ(reader.read_at(0, buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "deep");
}

// Names in UTF-8 reach the host as they are spelt, whatever the host's own code page.
TEST(HostFileOpen, AccentedNamesAreKept) {
  TempFolder folder;
  const std::string name = "caf\xC3\xA9 \xC3\xBC\xC3\xB1.txt";  // café üñ.txt
  HostFile writer;
  std::string error;
  // Joined by hand: the host's path class would read the name in the host's code page.
  const std::string path = folder.path().string() + "/" + name;
  ASSERT_TRUE(writer.open(path, HostFile::Mode::CreateReadWrite, &error)) << error;
  writer.write_at(0, "n", 1);
  writer.close();

  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder.path())) {
    const std::u8string spelt = item.path().filename().u8string();
    names.emplace_back(spelt.begin(), spelt.end());
  }
  EXPECT_EQ(names, std::vector<std::string>{name});
  HostFile reader;
  ASSERT_TRUE(reader.open(path, HostFile::Mode::Read, &error)) << error;
  EXPECT_EQ(reader.length(), 1u);
}

// "." and ".." are resolved, and on hosts with two separators either one is taken.
TEST(HostFileOpen, DotDotAndSlashesInThePath) {
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / "sub");
  write_text(folder.file("target.txt"), "found");
  HostFile file;
  std::string error;
  ASSERT_TRUE(file.open(folder.path().string() + "/sub/./../target.txt", HostFile::Mode::Read, &error))
      << error;
  EXPECT_EQ(file.length(), 5u);
}

// Names that end in a dot or a space are names of their own, not another spelling of the name
// without them.
TEST(HostFileOpen, TrailingDotsAndSpacesAreKept) {
  TempFolder folder;
  write_text(folder.file("plain"), "plain");
  for (const std::string name : {"plain.", "plain ", "plain. ."}) {
    SCOPED_TRACE("[" + name + "]");
    HostFile file;
    std::string error;
    ASSERT_TRUE(file.open(folder.file(name), HostFile::Mode::CreateReadWrite, &error)) << error;
    file.write_at(0, "x", 1);
    file.close();
  }
  EXPECT_EQ(read_text(folder.file("plain")), "plain");
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(folder.path())) ++count;
  EXPECT_EQ(count, 4u);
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

TEST_F(HostFileIo, ReadPastTellsWhetherMoreThanTheKnownBytesFollow) {
  file_.write_at(0, "0123456789", 10);
  struct Case {
    std::uint64_t position;
    std::size_t known;
    std::size_t count;
    std::size_t got;
    const char* bytes;
  };
  const Case cases[] = {
      {0, 10, 11, 10, "0123456789"},  // the whole file and nothing beyond
      {0, 9, 10, 10, "0123456789"},   // one byte more than known: it is there
      {4, 6, 7, 6, "456789"},
      {6, 0, 1, 1, "6"},              // nothing known, a byte asked for
      {10, 0, 1, 0, ""},              // at the end
      {0, 10, 10, 10, "0123456789"},  // nothing asked beyond the known bytes
      {3, 2, 4, 4, "3456"},
  };
  for (const Case& c : cases) {
    char buffer[16] = {};
    EXPECT_EQ(file_.read_past(c.position, buffer, c.known, c.count), c.got)
        << "at " << c.position << ", " << c.known << " known, " << c.count << " asked";
    EXPECT_EQ(std::string(buffer, c.got), c.bytes) << "at " << c.position;
  }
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
#ifdef _WIN32
    EXPECT_EQ(failure.description(), system_text(ERROR_ACCESS_DENIED));
#else
    EXPECT_EQ(failure.description(), std::strerror(EBADF));
#endif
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

// The new image is made beside the output in a file of its own and then put in its place.
TEST(HostFileReplace, UniqueFileThenReplace) {
  TempFolder folder;
  const std::string prefix = folder.path().string() + "/";
  std::string error;
  const auto first = create_unique_host_file(prefix, &error);
  const auto second = create_unique_host_file(prefix, &error);
  ASSERT_TRUE(first && second) << error;
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->rfind(prefix, 0), 0u);
  EXPECT_TRUE(host_path_exists(*first));
  EXPECT_EQ(read_text(*first), "");

  // An older output: held while the image is made, left as it is, then replaced.
  const std::string output = folder.file("out.img");
  write_text(output, "older");
  {
    HostFile held;
    ASSERT_TRUE(held.open(output, HostFile::Mode::Hold, &error)) << error;
    HostFile other;
    EXPECT_FALSE(other.open(output, HostFile::Mode::Read));
    EXPECT_EQ(held.length(), 5u);
  }
  EXPECT_EQ(read_text(output), "older");
  write_text(*first, "newer");
  const HostExpected<void> replaced = replace_host_file(*first, output);
  ASSERT_TRUE(replaced) << replaced.problem().text;
  EXPECT_EQ(read_text(output), "newer");
  EXPECT_FALSE(host_path_exists(*first));

  // A folder cannot be replaced by a file; the folder stays.
  std::filesystem::create_directory(folder.file("dir"));
  const HostExpected<void> refused = replace_host_file(*second, folder.file("dir"));
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.problem().text.empty());
  EXPECT_TRUE(std::filesystem::is_directory(folder.file("dir")));
  remove_host_file(*second);
  EXPECT_FALSE(host_path_exists(*second));

  // Nothing is created in a folder that is not there.
  error.clear();
  EXPECT_FALSE(create_unique_host_file(folder.file("missing") + "/", &error));
  EXPECT_FALSE(error.empty());
  HostFile absent;
  EXPECT_FALSE(absent.open(folder.file("absent.img"), HostFile::Mode::Hold));
  EXPECT_FALSE(host_path_exists(folder.file("absent.img")));
}

#ifndef _WIN32
// Replacing an output puts the new file under its name and takes the old one away as a rename
// would: another name of the old file keeps the old bytes, nothing else is left in the folder,
// and an output that does not exist yet, or is a link, is simply renamed onto.
TEST(HostFileReplace, BehavesAsARenameOverEveryKindOfOutput) {
  TempFolder folder;
  std::string error;
  const auto made = [&](const std::string& text) {
    const auto path = create_unique_host_file(folder.path().string() + "/", &error);
    EXPECT_TRUE(path) << error;
    write_text(path.value(), text);
    return path.value();
  };

  const std::string output = folder.file("out.img");
  write_text(output, "older");
  ASSERT_EQ(::link(output.c_str(), folder.file("second name").c_str()), 0);
  {
    const HostExpected<void> replaced = replace_host_file(made("newer"), output);
    ASSERT_TRUE(replaced) << replaced.problem().text;
  }
  EXPECT_EQ(read_text(output), "newer");
  EXPECT_EQ(read_text(folder.file("second name")), "older");
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"out.img", "second name"}));

  const std::string fresh = folder.file("fresh.img");
  {
    const HostExpected<void> replaced = replace_host_file(made("first"), fresh);
    ASSERT_TRUE(replaced) << replaced.problem().text;
  }
  EXPECT_EQ(read_text(fresh), "first");

  // A link is replaced itself, as rename does; what it pointed at stays.
  const std::string link = folder.file("link.img");
  ASSERT_EQ(::symlink("fresh.img", link.c_str()), 0);
  {
    const HostExpected<void> replaced = replace_host_file(made("through"), link);
    ASSERT_TRUE(replaced) << replaced.problem().text;
  }
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_text(link), "through");
  EXPECT_EQ(read_text(fresh), "first");
  EXPECT_EQ(names_in(folder.path()),
            (std::vector<std::string>{"fresh.img", "link.img", "out.img", "second name"}));
}
#endif

// A build killed before its image took the output's place leaves its temporary file behind; the
// next build beside it removes those that no running build holds, and nothing else.
TEST(HostFileLeftovers, StaleTemporaryImagesAndNothingElseAreRemoved) {
  TempFolder folder;
  const std::string prefix = folder.path().string() + "/";
  std::string error;
  // A running build's image, held from its first instant.
  HostFile running;
  const auto held = create_unique_host_file(prefix, &error, &running);
  ASSERT_TRUE(held) << error;
  EXPECT_TRUE(running.is_open());
  EXPECT_TRUE(is_temporary_image_name(std::filesystem::path(*held).filename().string()));
  const HostFile hold = running.share_hold();
#ifndef _WIN32
  running.close();  // the image's own handle is closed; the second one still holds it
#endif

  struct Entry {
    std::string name;
    bool stale;  // removed
  };
  const Entry entries[] = {
      {".dovrel-0123456789ab.tmp", true},
      {".dovrel-ffffffffffff.tmp", true},
      {".dovrel-ABCDEF012345.tmp", false},   // capitals: never made by a build
      {".dovrel-0123456789a.tmp", false},    // eleven digits
      {".dovrel-0123456789abc.tmp", false},  // thirteen
      {".dovrel-0123456789ab.tmp2", false},
      {"dovrel-0123456789ab.tmp", false},
      {".dovrel-0123456789ab.img", false},
      {"nand.img", false},
  };
  for (const Entry& entry : entries) write_text(folder.file(entry.name), "left over");
#ifndef _WIN32
  // A link of that name (to a file that must stay) and a folder of that name stay as well.
  write_text(folder.file("kept.txt"), "kept");
  ASSERT_EQ(::symlink("kept.txt", folder.file(".dovrel-aaaaaaaaaaaa.tmp").c_str()), 0);
  std::filesystem::create_directory(folder.file(".dovrel-bbbbbbbbbbbb.tmp"));
#endif

  EXPECT_EQ(remove_stale_temporary_images(prefix), 2u);
  for (const Entry& entry : entries) {
    EXPECT_EQ(host_path_exists(folder.file(entry.name)), !entry.stale) << entry.name;
  }
  EXPECT_TRUE(host_path_exists(*held));
#ifndef _WIN32
  EXPECT_TRUE(std::filesystem::is_symlink(folder.file(".dovrel-aaaaaaaaaaaa.tmp")));
  EXPECT_EQ(read_text(folder.file("kept.txt")), "kept");
  EXPECT_TRUE(std::filesystem::is_directory(folder.file(".dovrel-bbbbbbbbbbbb.tmp")));
#endif
  EXPECT_EQ(remove_stale_temporary_images(prefix), 0u);
  EXPECT_EQ(remove_stale_temporary_images(folder.file("missing") + "/"), 0u);
}

}  // namespace
}  // namespace dovrel
