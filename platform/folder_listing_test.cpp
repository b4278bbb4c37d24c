#include "platform/folder_listing.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host_file.h"
#include "tests/support/temp_image.h"
#ifndef _WIN32
#include "tests/support/permission_override.h"
#endif

namespace dovrel {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
#ifndef _WIN32
using testing::WithoutPermissionOverride;
#endif

#ifdef _WIN32
const std::string SeparatorText = "\\";

// The \\?\ form of a path, which is not limited to 260 characters.
std::wstring long_form(const fs::path& path) { return L"\\\\?\\" + fs::absolute(path).wstring(); }
#else
const std::string SeparatorText = "/";
#endif

void touch(const fs::path& path, const std::string& content = "") {
#ifdef _WIN32
  HANDLE file = CreateFileW(long_form(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD written = 0;
  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
#else
  std::ofstream(path, std::ios::binary) << content;
#endif
}

// A UTF-8 name in `folder`. The path class would read a plain string in the host's code page.
fs::path named(const fs::path& folder, const std::string& utf8) {
#ifdef _WIN32
  return folder / fs::path(std::u8string(utf8.begin(), utf8.end()));
#else
  return folder / utf8;
#endif
}

void make_folder_chain(const fs::path& path) {
#ifdef _WIN32
  fs::path partial;
  for (const fs::path& part : fs::absolute(path)) {
    partial /= part;
    if (partial.has_relative_path()) CreateDirectoryW(long_form(partial).c_str(), nullptr);
  }
#else
  fs::create_directories(path);
#endif
}

// A symbolic link at `link` to `target`; false where this system cannot make one (Windows
// without the privilege or developer mode, or Wine, which answers success and makes nothing).
bool make_link(const fs::path& target, const fs::path& link, bool to_folder) {
#ifdef _WIN32
  const DWORD flags = (to_folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;  // unprivileged too
  if (!CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(), flags)) return false;
  const DWORD attributes = GetFileAttributesW(link.wstring().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
  if (to_folder) {
    fs::create_directory_symlink(target, link);
  } else {
    fs::create_symlink(target, link);
  }
  return true;
#endif
}

std::vector<std::string> names_of(const HostFolderListing& listing) {
  std::vector<std::string> names;
  for (const HostFolderEntry& entry : listing.entries) names.push_back(entry.name);
  return names;
}

const HostFolderEntry* entry_named(const HostFolderListing& listing, const std::string& name) {
  for (const HostFolderEntry& entry : listing.entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

TEST(ListHostFolder, DotEntriesFirstThenNamesComparedUpperCased) {
  TempFolder folder;
#ifdef _WIN32
  // A Windows folder holds no two names equal but for case: "a" and "Ab" would open "A" and "ab".
  for (const char* name : {"b", "A", "C", "_x", "ab", "B1", "~t", "0"}) {
#else
  for (const char* name : {"b", "A", "a", "C", "_x", "ab", "Ab", "B1", "~t", "0"}) {
#endif
    touch(folder.path() / name);
  }
  const HostFolderListing listing = list_host_folder(folder.path().string());
  ASSERT_TRUE(listing.ok) << listing.error;
  // "_" and "~" sort behind the letters once these are upper-cased; names equal but for case
  // keep a fixed order by their bytes.
#ifdef _WIN32
  const std::vector<std::string> expected = {".", "..", "0", "A", "ab", "b", "B1", "C", "_x", "~t"};
#else
  const std::vector<std::string> expected = {".", "..", "0", "A", "a", "Ab", "ab",
                                             "b", "B1", "C", "_x", "~t"};
#endif
  EXPECT_EQ(names_of(listing), expected);
  for (const HostFolderEntry& entry : listing.entries) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(entry.is_dot, entry.name == "." || entry.name == "..");
  }
}

// An NTFS folder compares names upper-cased letter by letter, accented letters included.
TEST(ListHostFolder, AccentedLettersSortByTheirCapitals) {
  TempFolder folder;
  const std::string e_acute_a = "\xC3\xA9" "a";   // éa
  const std::string e_acute_b = "\xC3\x89" "b";   // Éb
  const std::string u_umlaut = "\xC3\xBC" "x";    // üx
  const std::string u_umlaut_cap = "\xC3\x9C" "y";  // Üy
  for (const std::string& name : {e_acute_b, e_acute_a, u_umlaut_cap, u_umlaut, std::string("z")}) {
    touch(named(folder.path(), name));
  }
  const HostFolderListing listing = list_host_folder(folder.path().string());
  ASSERT_TRUE(listing.ok) << listing.error;
  const std::vector<std::string> expected = {".", "..", "z", e_acute_a, e_acute_b, u_umlaut,
                                             u_umlaut_cap};
  EXPECT_EQ(names_of(listing), expected);
}

// Names outside the basic plane sort by their UTF-16 units, behind the rest of it; bytes that are
// not UTF-8 still get a place.
TEST(ListHostFolder, UnusualNamesGetAFixedPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names are UTF-16: bytes that are not UTF-8 cannot occur; "
                  "the next test has the rest";
#else
  TempFolder folder;
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string stray = "\xC3";       // a lead byte without its continuation
  const std::string latin = "\xFF" "q";   // not UTF-8
  for (const std::string& name : {emoji, latin, std::string("z"), stray}) {
    touch(folder.path() / name);
  }
  const HostFolderListing listing = list_host_folder(folder.path().string());
  ASSERT_TRUE(listing.ok) << listing.error;
  const std::vector<std::string> expected = {".", "..", "z", stray, latin, emoji};
  EXPECT_EQ(names_of(listing), expected);
#endif
}

// A name outside the basic plane sorts by its surrogates, behind letters that upper-case far up
// (y with diaeresis becomes U+0178) and in front of the full-width forms.
TEST(ListHostFolder, NamesOutsideTheBasicPlaneSortByTheirUnits) {
  TempFolder folder;
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string y_diaeresis = "\xC3\xBF" "q";   // ÿq
  const std::string full_width = "\xEF\xBD\x9A";   // full-width z, upper-cased U+FF3A
  for (const std::string& name : {full_width, emoji, y_diaeresis, std::string("z")}) {
    touch(named(folder.path(), name));
  }
  const HostFolderListing listing = list_host_folder(folder.path().string());
  ASSERT_TRUE(listing.ok) << listing.error;
  const std::vector<std::string> expected = {".", "..", "z", y_diaeresis, emoji, full_width};
  EXPECT_EQ(names_of(listing), expected);
}

// Names come back in UTF-8 as they are spelt, and every full path leads back to its file, also
// for names that end in a dot or a space.
TEST(ListHostFolder, FullPathsOpenAgain) {
  TempFolder folder;
  const std::vector<std::string> names = {"caf\xC3\xA9", "\xC3\xB1" "and\xC3\xBA",
                                          "\xC3\x9C" "ber", "zeta", "dot.", "space "};
  for (const std::string& name : names) touch(named(folder.path(), name), name);
  const HostFolderListing listing = list_host_folder(folder.path().string());
  ASSERT_TRUE(listing.ok) << listing.error;
  const std::vector<std::string> expected = {".",  "..", "caf\xC3\xA9", "dot.", "space ", "zeta",
                                             "\xC3\xB1" "and\xC3\xBA", "\xC3\x9C" "ber"};
  EXPECT_EQ(names_of(listing), expected);
  for (const HostFolderEntry& entry : listing.entries) {
    if (entry.is_dot) continue;
    SCOPED_TRACE(entry.full_path);
    EXPECT_EQ(entry.kind, HostEntryKind::File);
    HostFile file;
    std::string error;
    ASSERT_TRUE(file.open(entry.full_path, HostFile::Mode::Read, &error)) << error;
    EXPECT_EQ(file.length(), entry.name.size());
  }
}

TEST(ListHostFolder, OrderDoesNotDependOnCreationOrder) {
  const std::vector<std::string> names = {"delta", "Alpha", "charlie", "BRAVO", "alpha2"};
  std::vector<std::string> first;
  for (int pass = 0; pass < 2; ++pass) {
    TempFolder folder;
    for (std::size_t i = 0; i < names.size(); ++i) {
      touch(folder.path() / names[pass == 0 ? i : names.size() - 1 - i]);
    }
    const HostFolderListing listing = list_host_folder(folder.path().string());
    ASSERT_TRUE(listing.ok);
    if (pass == 0) {
      first = names_of(listing);
      EXPECT_EQ(first, (std::vector<std::string>{".", "..", "Alpha", "alpha2", "BRAVO",
                                                 "charlie", "delta"}));
    } else {
      EXPECT_EQ(names_of(listing), first);
    }
  }
}

TEST(ListHostFolder, FullPathsAndKinds) {
  TempFolder folder;
  fs::create_directory(folder.path() / "sub");
  touch(folder.path() / "file.txt", "data");
  const std::string base = folder.path().string();
  for (const std::string& given : {base, base + SeparatorText}) {
    SCOPED_TRACE(given);
    const HostFolderListing listing = list_host_folder(given);
    ASSERT_TRUE(listing.ok) << listing.error;
    ASSERT_EQ(listing.entries.size(), 4u);
    const HostFolderEntry* sub = entry_named(listing, "sub");
    const HostFolderEntry* file = entry_named(listing, "file.txt");
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(file, nullptr);
    // One separator between the folder and the name, also when the folder ends in one.
    EXPECT_EQ(sub->full_path, base + SeparatorText + "sub");
    EXPECT_EQ(file->full_path, base + SeparatorText + "file.txt");
    EXPECT_TRUE(sub->is_directory);
    EXPECT_EQ(sub->kind, HostEntryKind::Folder);
    EXPECT_FALSE(sub->is_link);
    EXPECT_FALSE(file->is_directory);
    EXPECT_EQ(file->kind, HostEntryKind::File);
    EXPECT_FALSE(file->is_link);
    EXPECT_FALSE(sub->is_dot);
  }
}

TEST(ListHostFolder, LinksAreFollowed) {
  TempFolder folder;
  TempFolder elsewhere;
  fs::create_directory(elsewhere.path() / "target_dir");
  touch(elsewhere.path() / "target_file", "x");
  if (!make_link(elsewhere.path() / "target_dir", folder.path() / "to_dir", true)) {
    GTEST_SKIP() << "this system makes no symbolic links";
  }
  ASSERT_TRUE(make_link(elsewhere.path() / "target_file", folder.path() / "to_file", false));
  ASSERT_TRUE(make_link(elsewhere.path() / "missing", folder.path() / "dangling", false));
  ASSERT_TRUE(make_link("to_file", folder.path() / "to_link", false));  // a link to a link

  const HostFolderListing listing = list_host_folder(folder.path().string());
  ASSERT_TRUE(listing.ok) << listing.error;
  struct Expected {
    const char* name;
    HostEntryKind kind;
  };
  const Expected cases[] = {
      {"to_dir", HostEntryKind::Folder},
      {"to_file", HostEntryKind::File},
      {"to_link", HostEntryKind::File},
      {"dangling", HostEntryKind::Other},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.name);
    const HostFolderEntry* entry = entry_named(listing, c.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->is_link);
    EXPECT_EQ(entry->kind, c.kind);
    EXPECT_EQ(entry->is_directory, c.kind == HostEntryKind::Folder);
  }
}

TEST(ListHostFolder, FifoAndSocketAreOther) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs and Unix sockets do not stand in Windows folders";
#else
  TempFolder folder;
  const fs::path fifo = folder.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path socket_path = folder.path() / "sock";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const HostFolderListing listing = list_host_folder(folder.path().string());
  ::close(sock);
  ASSERT_TRUE(listing.ok) << listing.error;
  for (const char* name : {"pipe", "sock"}) {
    SCOPED_TRACE(name);
    const HostFolderEntry* entry = entry_named(listing, name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->kind, HostEntryKind::Other);
    EXPECT_FALSE(entry->is_directory);
    EXPECT_FALSE(entry->is_link);
  }
#endif
}

TEST(ListHostFolder, PathLongerThan260Characters) {
  TempFolder folder;
  fs::path deep = folder.path();
  const std::string segment(60, 'd');
  for (int level = 0; level < 6; ++level) deep /= segment + std::to_string(level);
  make_folder_chain(deep);
  touch(deep / "inner.txt", "deep");
  ASSERT_GT(deep.string().size(), 300u);

  const HostFolderListing listing = list_host_folder(deep.string());
  ASSERT_TRUE(listing.ok) << listing.error;
  const HostFolderEntry* inner = entry_named(listing, "inner.txt");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->kind, HostEntryKind::File);
  EXPECT_EQ(inner->full_path, deep.string() + SeparatorText + "inner.txt");
}

TEST(ListHostFolder, FolderThatCannotBeListed) {
  TempFolder folder;
  touch(folder.path() / "plain.txt");
  const std::string cases[] = {
      (folder.path() / "missing").string(),
      (folder.path() / "plain.txt").string(),
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    const HostFolderListing listing = list_host_folder(path);
    EXPECT_FALSE(listing.ok);
    EXPECT_FALSE(listing.error.empty());
    EXPECT_TRUE(listing.entries.empty());
  }
}

TEST(ListHostFolder, FolderWithoutReadPermission) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows guards folders with access lists, not mode bits and capabilities";
#else
  TempFolder folder;
  const fs::path locked = folder.path() / "locked";
  fs::create_directory(locked);
  touch(locked / "secret.txt");
  fs::permissions(locked, fs::perms::none);
  WithoutPermissionOverride held_to_mode_bits;
  if (::faccessat(AT_FDCWD, locked.c_str(), R_OK, AT_EACCESS) == 0) GTEST_SKIP() << "this process reads any folder";

  const HostFolderListing listing = list_host_folder(locked.string());
  EXPECT_FALSE(listing.ok);
  EXPECT_NE(listing.error.find("denied"), std::string::npos) << listing.error;
#endif
}

TEST(HostFolderState, FolderMissingOrNot) {
  TempFolder folder;
  touch(folder.path() / "file");
  fs::create_directory(folder.path() / "dir");
  EXPECT_EQ(host_folder_state(folder.path().string()), HostFolderState::Folder);
  EXPECT_EQ(host_folder_state(folder.file("dir")), HostFolderState::Folder);
  EXPECT_EQ(host_folder_state(folder.file("file")), HostFolderState::NotAFolder);
  EXPECT_EQ(host_folder_state(folder.file("missing")), HostFolderState::Missing);
  if (!make_link(folder.path() / "dir", folder.path() / "link", true)) {
    GTEST_SKIP() << "this system makes no symbolic links: only plain entries were checked";
  }
  EXPECT_EQ(host_folder_state(folder.file("link")), HostFolderState::Folder);
}

TEST(HostFolderIdentity, LinkAndTargetAreOneFolder) {
  TempFolder folder;
  fs::create_directory(folder.path() / "dir");
  fs::create_directory(folder.path() / "other");
  unsigned long long dir_device = 0, dir_inode = 0;
  unsigned long long again_device = 0, again_inode = 0;
  unsigned long long link_device = 0, link_inode = 0;
  unsigned long long other_device = 0, other_inode = 0;
  ASSERT_TRUE(host_folder_identity(folder.file("dir"), dir_device, dir_inode));
  ASSERT_TRUE(host_folder_identity(folder.file("other"), other_device, other_inode));
  ASSERT_TRUE(host_folder_identity(folder.path().string() + "/other/../dir", again_device, again_inode));
  EXPECT_NE(other_inode, dir_inode);
  EXPECT_EQ(again_device, dir_device);
  EXPECT_EQ(again_inode, dir_inode);
  unsigned long long untouched_device = 0, untouched_inode = 0;
  EXPECT_FALSE(host_folder_identity(folder.file("missing"), untouched_device, untouched_inode));
  if (!make_link(folder.path() / "dir", folder.path() / "link", true)) {
    GTEST_SKIP() << "this system makes no symbolic links: only plain folders were checked";
  }
  ASSERT_TRUE(host_folder_identity(folder.file("link"), link_device, link_inode));
  EXPECT_EQ(link_device, dir_device);
  EXPECT_EQ(link_inode, dir_inode);
}

// The output-inside-the-source check: by identity, at any depth, whatever the spelling.
TEST(HostFolderWithin, AnyDepthAnySpelling) {
  TempFolder folder;
  fs::create_directories(folder.path() / "src" / "a" / "b");
  fs::create_directory(folder.path() / "other");
  const std::string src = folder.file("src");
  EXPECT_TRUE(host_folder_within(src, src));
  EXPECT_TRUE(host_folder_within(src + "/a/b", src));
  EXPECT_TRUE(host_folder_within(src + "/./a/", src));
  EXPECT_TRUE(host_folder_within(folder.path().string() + "/other/../src/a", src));
  EXPECT_FALSE(host_folder_within(folder.file("other"), src));
  EXPECT_FALSE(host_folder_within(folder.path().string(), src));  // the parent is not inside
  EXPECT_FALSE(host_folder_within(folder.file("missing"), src));
  EXPECT_FALSE(host_folder_within(src, folder.file("missing")));
  if (!make_link(folder.path() / "src" / "a", folder.path() / "link", true)) {
    GTEST_SKIP() << "this system makes no symbolic links: only plain folders were checked";
  }
  EXPECT_TRUE(host_folder_within(folder.file("link"), src));
  EXPECT_FALSE(host_folder_within(src, folder.file("link")));
}

TEST(AbsoluteHostPath, RelativePathsGoBehindTheCurrentFolder) {
  TempFolder folder;
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  const std::string here = fs::current_path().string();
  const std::string relative = absolute_host_path("sub");
  const std::string dot = absolute_host_path(".");
  fs::current_path(previous);
  EXPECT_EQ(relative, (fs::path(here) / "sub").string());
  EXPECT_EQ(dot, here);
  EXPECT_EQ(absolute_host_path(folder.file("x")), folder.file("x"));
}

}  // namespace
}  // namespace dovrel
