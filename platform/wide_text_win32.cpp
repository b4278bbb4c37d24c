#include "platform/wide_text_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <vector>

#include "platform/utf8.h"

namespace dovrel {

namespace {

bool starts_with(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool same_letters(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           return std::towupper(x) == std::towupper(y);
         });
}

// Win32 takes a last name such as NUL or COM1.txt for a device, wherever it stands. Unless a
// file of that name is there already, such a path is handed over as written: in the long form
// it would name an ordinary file, and creating one would leave a file that few programs can
// remove.
bool names_a_device(std::wstring_view path) {
  const std::size_t slash = path.find_last_of(L"\\:");
  std::wstring_view name = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
  name = name.substr(0, name.find_first_of(L".:"));
  while (!name.empty() && name.back() == L' ') name.remove_suffix(1);
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (same_letters(name, device)) return true;
  }
  return name.size() == 4 && (same_letters(name.substr(0, 3), L"COM") ||
                              same_letters(name.substr(0, 3), L"LPT")) &&
         name[3] >= L'1' && name[3] <= L'9';
}

// The system's absolute form of a short path ("." for the current folder, "C:" for the current
// folder of a drive, "\" for the current drive's root).
bool full_path_name(const wchar_t* path, std::wstring& full) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetFullPathNameW(path, static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return false;
    if (length < buffer.size()) {
      full.assign(buffer.data(), length);
      return true;
    }
    buffer.resize(length + 1);
  }
}

std::vector<std::wstring_view> split(std::wstring_view path) {
  std::vector<std::wstring_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(L'\\', start), path.size());
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

bool wide_from_utf8(std::string_view utf8, std::wstring& wide) {
  wide.clear();
  wide.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    // A lone surrogate is taken: utf8_from_wide writes one that way, and the name must come back.
    const std::optional<std::uint32_t> decoded = decode_utf8(utf8, i, true);
    if (!decoded) return false;
    append_utf16(wide, *decoded);
  }
  return true;
}

std::string utf8_from_wide(std::wstring_view wide) {
  std::string utf8;
  utf8.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    std::uint32_t code = static_cast<std::uint16_t>(wide[i]);
    if (is_high_surrogate(code) && i + 1 < wide.size()) {
      const std::uint32_t low = static_cast<std::uint16_t>(wide[i + 1]);
      if (is_low_surrogate(low)) {
        code = surrogate_pair_code(code, low);
        ++i;
      }
    }
    append_utf8(utf8, code);
  }
  return utf8;
}

WidePath wide_host_path(const std::string& path) {
  WidePath result;
  std::wstring given;
  if (path.empty()) {
    result.error = ERROR_PATH_NOT_FOUND;
    return result;
  }
  if (!wide_from_utf8(path, given) || given.find(L'\0') != std::wstring::npos) {
    result.error = ERROR_INVALID_NAME;
    return result;
  }
  // Already in a form that the system takes as it stands.
  if (starts_with(given, L"\\\\?\\") || starts_with(given, L"\\\\.\\") || starts_with(given, L"\\??\\")) {
    result.path = given;
    return result;
  }
  std::replace(given.begin(), given.end(), L'/', L'\\');

  // With the prefix the system resolves nothing, so the path is made absolute here: the base of a
  // relative path comes from the system, what follows is kept as spelt (GetFullPathNameW would
  // also drop trailing dots and spaces, and so name another file).
  std::wstring absolute;
  const bool drive_absolute = given.size() >= 3 && given[1] == L':' && given[2] == L'\\';
  if (drive_absolute || starts_with(given, L"\\\\")) {
    absolute = given;
  } else {
    std::wstring base;
    std::wstring_view rest = given;
    bool found = false;
    if (given.size() >= 2 && given[1] == L':') {  // C:name, from the drive's current folder
      found = full_path_name(given.substr(0, 2).c_str(), base);
      rest.remove_prefix(2);
    } else if (given[0] == L'\\') {  // \name, from the current drive's root
      found = full_path_name(L"\\", base);
      rest.remove_prefix(1);
    } else {
      found = full_path_name(L".", base);
    }
    if (!found) {
      result.error = GetLastError();
      return result;
    }
    absolute = base + L"\\" + std::wstring(rest);
  }

  // The root stays as it is; below it "." and ".." are resolved by name, as Win32 does.
  std::vector<std::wstring_view> parts = split(absolute);
  std::wstring root;
  std::size_t first = 0;
  if (starts_with(absolute, L"\\\\?\\")) {  // \\?\C:, \\?\UNC\server\share, \\?\Volume{...}
    const bool unc = parts.size() > 3 && same_letters(parts[3], L"UNC");
    first = unc ? 6 : 4;
    root = L"\\\\?";
    for (std::size_t k = 3; k < std::min(first, parts.size()); ++k) root += L"\\" + std::wstring(parts[k]);
  } else if (starts_with(absolute, L"\\\\")) {  // \\server\share
    first = 4;
    root = L"\\\\?\\UNC";
    for (std::size_t k = 2; k < std::min(first, parts.size()); ++k) root += L"\\" + std::wstring(parts[k]);
  } else {  // C:
    first = 1;
    root = L"\\\\?\\" + std::wstring(parts[0]);
  }
  std::vector<std::wstring_view> names;
  for (std::size_t k = first; k < parts.size(); ++k) {
    if (parts[k].empty() || parts[k] == L".") continue;
    if (parts[k] == L"..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(parts[k]);
  }
  result.path = root;
  for (const std::wstring_view name : names) result.path += L"\\" + std::wstring(name);
  if (names.empty()) result.path += L"\\";
  if (names_a_device(given) && GetFileAttributesW(result.path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    result.path = given;
  }
  return result;
}

std::string system_message(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message;
  if (length != 0 && text != nullptr) message.assign(text, length);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() &&
         (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  if (message.empty()) return "system error " + std::to_string(code);
  return utf8_from_wide(message);
}

}  // namespace dovrel
