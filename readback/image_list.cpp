/*
 * Turns the walk of a volume into a listing, held whole or handed out entry by entry, and formats
 * it as text lines or JSON. The streaming list_image() reads the image, fills the summary, calls
 * `head`, then lets visit_walk_entries() feed `entry`; the other overload collects those entries
 * into the listing. The JSON pieces form one document only in the order head, entries joined by
 * commas, tail, as listing_json() puts them. A volume that can not be read sets `failure`: no
 * entries follow, and the head alone is the whole document.
 */
#include "readback/image_list.h"

#include <cstdio>
#include <utility>

#include "fat/dir_cursor.h"
#include "fat/fat_time.h"
#include "fat/oem_text.h"
#include "platform/host_names.h"
#include "platform/json_text.h"
#include "readback/image_volume.h"

namespace dovrel {

namespace {

// Attribute bits the engine never sets; other tools do.
constexpr std::uint8_t AttrHidden = 0x02;
constexpr std::uint8_t AttrSystem = 0x04;

// The short name as stored, without the case flags: "READ_M~1.TXT".
std::string alias_text(const ShortName& name) {
  // Cuts one space-padded field out of the 11 stored bytes. Only trailing spaces go, so a space
  // inside the name stays. A first byte equal to EntryDeleted would mark the entry as deleted, so
  // the disk holds EntryKanjiE5 in its place; it is turned back here, for the first byte of the
  // name alone.
  auto part = [&name](std::size_t begin, std::size_t end) {
    while (end > begin && name[end - 1] == ' ') --end;
    std::string text(name.begin() + static_cast<std::ptrdiff_t>(begin),
                     name.begin() + static_cast<std::ptrdiff_t>(end));
    if (begin == 0 && !text.empty() && static_cast<std::uint8_t>(text[0]) == EntryKanjiE5) {
      text[0] = static_cast<char>(EntryDeleted);
    }
    return text;
  };
  std::string text = part(0, 8);
  const std::string extension = part(8, 11);
  if (!extension.empty()) text += "." + extension;
  return oem_to_host_text(text);
}

// Touches ASCII letters only, so the bytes of a multi-byte UTF-8 character pass unchanged. Names
// that differ in the case of an accented letter therefore still count as different, and their
// alias is shown.
std::string ascii_upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

void visit_walk_entries(const VolumeWalk& walk, const std::function<void(const ListedEntry&)>& visit) {
  if (walk.directories.empty()) return;
  // A stack of (directory, next entry, length of its path) instead of recursion: a hostile image
  // may nest folders as deep as it has clusters. Each directory of a walk is reached from one
  // entry only.
  struct Frame {
    std::size_t directory;
    std::size_t next;
    std::size_t path_length;
  };
  // Directory 0 is the root, and its path "/" has length 1.
  std::vector<Frame> stack{{0, 0, 1}};
  // One item serves every visit, so each field has to be set again for each entry, or it would
  // keep the value of the entry before.
  ListedEntry item;
  item.path = "/";
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const WalkDirectory& folder = walk.directories[frame.directory];
    if (frame.next == folder.entries.size()) {
      stack.pop_back();
      continue;
    }
    // `next` moves on before any push below, so the folder resumes at the following sibling once
    // its child is popped. The push may move the stack's storage, so `frame` must not be used
    // after it.
    const WalkEntry& entry = folder.entries[frame.next++];
    const std::string name = walk_path_text(entry.name);
    // Cuts the path back to the folder being listed. In the root, "dir" gives "/dir" and is pushed
    // with length 4; its "inner.txt" gives "/dir/inner.txt"; back in the root the path is cut to
    // "/" again. The root already ends in a slash, so none is added there.
    item.path.resize(frame.path_length);
    if (frame.path_length > 1) item.path += '/';
    item.path += name;
    item.alias = alias_text(entry.short_name);
    // A name that differs from its 8.3 form in letter case alone is stored as that form (with
    // case flags, or upper-cased by the tool that wrote it): no alias of its own to show.
    if (ascii_upper(item.alias) == ascii_upper(name)) item.alias.clear();
    item.folder = entry.is_directory();
    item.size = entry.size;
    item.attributes = entry.attributes;
    item.write_time = entry.write_time;
    item.write_date = entry.write_date;
    visit(item);
    // The entry has been visited even when its folder is not entered. Index 0 is the root, and
    // entering it again would list the tree without end.
    if (item.folder && entry.sound && entry.directory < walk.directories.size() &&
        entry.directory != 0) {
      stack.push_back({entry.directory, 0, item.path.size()});
    }
  }
}

std::vector<ListedEntry> walk_entries(const VolumeWalk& walk) {
  std::vector<ListedEntry> listed;
  visit_walk_entries(walk, [&listed](const ListedEntry& entry) { listed.push_back(entry); });
  return listed;
}

ImageListing list_image(const std::string& image_file, std::uint64_t volume_start,
                        const std::function<void(const ImageListing&)>& head,
                        const std::function<void(const ListedEntry&)>& entry) {
  ImageListing listing;
  listing.image_file = image_file;
  listing.volume_start = volume_start;
  ImageReadBack image(image_file, volume_start);
  // `head` is called on this path too, so a streaming caller gets to see the failure; `entry`
  // never is.
  if (!image.walked()) {
    listing.failure = image.failure();
    head(listing);
    return listing;
  }
  const VolumeWalk& walk = image.walk();
  listing.problems = walk_problem_lines(walk);
  listing.warnings = walk_warning_lines(walk);
  listing.fat_type = fat_type_name(image.volume());
  listing.label = walk_label_text(walk);
  listing.cluster_bytes = image.cluster_bytes();
  listing.declared_sectors = walk.declared_sectors;
  // A disk image's table and the gap in front of the partition are no part of the volume.
  listing.stored_bytes =
      image.volume_bytes() - std::uint64_t{image.volume().volume_start} * SectorSize;
  listing.files = walk.files;
  listing.folders = walk.folders;
  listing.bytes = walk.bytes;
  head(listing);
  visit_walk_entries(walk, entry);
  return listing;
}

ImageListing list_image(const std::string& image_file, std::uint64_t volume_start) {
  std::vector<ListedEntry> entries;
  ImageListing listing = list_image(
      image_file, volume_start, [](const ImageListing&) {},
      [&entries](const ListedEntry& entry) { entries.push_back(entry); });
  // Added only now, so the listing that `head` receives has no entries yet.
  listing.entries = std::move(entries);
  return listing;
}

std::string fat_time_text(std::uint16_t time, std::uint16_t date) {
  const CivilTime fields = fat_time_fields(time, date);
  if (!fat_time_valid(fields)) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", fields.year, fields.month,
                fields.day, fields.hour, fields.minute, fields.second);
  return text;
}

std::string attribute_letters(std::uint8_t attributes) {
  // Each bit has a fixed column: 0x06, hidden and system, gives "--hs-".
  std::string letters = "-----";
  if (attributes & AttrDirectory) letters[0] = 'd';
  if (attributes & AttrReadOnly) letters[1] = 'r';
  if (attributes & AttrHidden) letters[2] = 'h';
  if (attributes & AttrSystem) letters[3] = 's';
  if (attributes & AttrArchive) letters[4] = 'a';
  return letters;
}

std::string listing_line(const ListedEntry& entry) {
  const std::string stamp = fat_time_text(entry.write_time, entry.write_date);
  const char* time = stamp.empty() ? "-" : stamp.c_str();
  // The columns take 40 characters at most: 5, 19 and 10 with three gaps of two, as the largest
  // 32-bit size has 10 digits. The path has no such bound and is appended outside the buffer.
  char columns[64];
  std::snprintf(columns, sizeof columns, "%s  %-19s  %10s  ", attribute_letters(entry.attributes).c_str(),
                time, entry.folder ? "-" : std::to_string(entry.size).c_str());
  std::string line = columns + entry.path;
  if (!entry.alias.empty()) line += "  (" + entry.alias + ")";
  return line;
}

std::string listing_json_head(const ImageListing& listing) {
  JsonObject json;
  json.text("image", listing.image_file).number("volume_at_bytes", listing.volume_start);
  json.flag("sound", listing.sound());
  if (!listing.failure.empty()) {
    return json.text("error_kind", "image_unreadable").text("error", listing.failure).done();
  }
  json.text("fat_type", listing.fat_type);
  if (listing.label.empty()) json.null("label"); else json.text("label", listing.label);
  json.number("cluster_bytes", listing.cluster_bytes)
      .number("declared_sectors", listing.declared_sectors)
      .number("declared_bytes", listing.declared_sectors * 512u)
      .number("stored_bytes", listing.stored_bytes)
      .number("files", listing.files)
      .number("folders", listing.folders)
      .number("bytes", listing.bytes);
  // The object stays open: the entries and the tail follow.
  std::string head = json.raw("entries", "[").done();
  // Drops the closing brace, so that the text ends in the "[" given above; listing_json_tail()
  // supplies both closing characters.
  head.pop_back();
  return head;
}

// A missing alias or time becomes null, not an empty string. No comma is added here: whoever joins
// the entries places it.
std::string listing_json_entry(const ListedEntry& entry) {
  JsonObject item;
  item.text("path", entry.path);
  if (entry.alias.empty()) item.null("alias"); else item.text("alias", entry.alias);
  item.flag("folder", entry.folder).number("size", entry.size);
  item.number("attributes", entry.attributes).text("attribute_letters", attribute_letters(entry.attributes));
  const std::string time = fat_time_text(entry.write_time, entry.write_date);
  if (time.empty()) item.null("time"); else item.text("time", time);
  return item.done();
}

std::string listing_json_tail(const ImageListing& listing) {
  // The head of a failed listing is a closed object already, and more text would break it.
  if (!listing.failure.empty()) return {};
  std::string tail = "],\"problems\":[";
  for (std::size_t i = 0; i < listing.problems.size(); ++i) {
    if (i != 0) tail += ',';
    tail += json_string(listing.problems[i]);
  }
  tail += "],\"warnings\":[";
  for (std::size_t i = 0; i < listing.warnings.size(); ++i) {
    if (i != 0) tail += ',';
    tail += json_string(listing.warnings[i]);
  }
  return tail + "]}";
}

std::string listing_json(const ImageListing& listing) {
  std::string json = listing_json_head(listing);
  if (!listing.failure.empty()) return json;
  // The comma goes before each entry but the first, so an empty volume gives "[]".
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    if (i != 0) json += ',';
    json += listing_json_entry(listing.entries[i]);
  }
  return json + listing_json_tail(listing);
}

}  // namespace dovrel
