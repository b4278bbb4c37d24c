#pragma once
// What a volume holds, entry by entry: the tree of an image read back through the engine, for
// `dovrel list` as lines for people and as one JSON document for scripts.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fat/volume_walk.h"

namespace dovrel {

struct ListedEntry {
  std::string path;   // UTF-8, from the root: "/docs/Read me.txt"
  std::string alias;  // the stored 8.3 name ("READ_M~1.TXT"), or "" where it is the name but
                      // for letter case
  bool folder = false;
  std::uint32_t size = 0;
  std::uint8_t attributes = 0;
  std::uint16_t write_time = 0;
  std::uint16_t write_date = 0;
};

struct ImageListing {
  std::string image_file;
  std::uint64_t volume_start = 0;  // bytes into the file
  // Why the volume could not be read at all; else empty and the fields below are filled.
  std::string failure;
  std::vector<std::string> problems;  // one line each, naming the path in the volume
  std::vector<std::string> warnings;
  std::string fat_type;
  std::string label;  // "" when the volume has none
  std::uint32_t cluster_bytes = 0;
  std::uint64_t declared_sectors = 0;
  std::uint64_t stored_bytes = 0;  // of the volume, as far as the file holds it
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t bytes = 0;
  // Depth first: a folder, then what it holds. Empty where the entries were streamed.
  std::vector<ListedEntry> entries;
  bool sound() const { return failure.empty() && problems.empty(); }
};

// The entries of a walk in tree order, each folder right before its content, handed to `visit`
// one at a time. One path is grown and cut back on the way, so what is held grows with the depth
// of the tree, not with its square; an entry and its path are valid during the call only.
void visit_walk_entries(const VolumeWalk& walk, const std::function<void(const ListedEntry&)>& visit);

// All of them, held at once: for small volumes and tests.
std::vector<ListedEntry> walk_entries(const VolumeWalk& walk);

// The listing of an image streamed: `head` sees everything but the entries first (also when the
// volume could not be read), then `entry` each entry in tree order; the listing is returned
// without them. A crafted volume may list gigabytes of paths; none is kept.
ImageListing list_image(const std::string& image_file, std::uint64_t volume_start,
                        const std::function<void(const ImageListing&)>& head,
                        const std::function<void(const ListedEntry&)>& entry);

// The whole listing, its entries held in `entries`.
ImageListing list_image(const std::string& image_file, std::uint64_t volume_start);

// "2024-03-01 13:45:10"; "" for an entry without a date, or one that is no valid date.
std::string fat_time_text(std::uint16_t time, std::uint16_t date);

// "dr-sa": directory, read-only, hidden, system, archive; a dash for each bit not set.
std::string attribute_letters(std::uint8_t attributes);

// One line: attributes, time, size (a folder shows "-"), path, and the alias where it differs.
std::string listing_line(const ListedEntry& entry);

// The listing as one JSON object on one line.
std::string listing_json(const ImageListing& listing);

// The same document in pieces, so that the entries can be printed as they come: the head up to
// the opening bracket of the entries (for a volume that could not be read, the whole document),
// each entry's object (joined by commas), then the tail ("" for a volume not read).
std::string listing_json_head(const ImageListing& listing);
std::string listing_json_entry(const ListedEntry& entry);
std::string listing_json_tail(const ImageListing& listing);

}  // namespace dovrel
