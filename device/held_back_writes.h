#pragma once
// What the image device knows of its sectors beyond the store: copies of the sectors the engine
// reads, the writes it holds back until the close, the highest sector written and the length
// the device has reached. One object keeps all of it, so no second copy can disagree.
//
// Invariant, true between any two calls:
//  - A sector is held in at most one place: as a copy (clean or dirty) or in the staged run.
//    Held bytes are the newest written to that sector; the store holds the newest bytes of every
//    other sector, and what lies past the store's end has never been written and reads as zeros.
//    So the order in which held sectors go out never matters.
//  - Every held sector, and every sector a write reached, lies below length(); highest_sector()
//    is the highest sector any write asked for, refused writes included.
//  - The staged run is whole sectors, at most StagedRun::MaxSectors, and each of its sectors is
//    charged to one source (the file whose bytes it carries, "" for the volume's own sectors).
//    Each file charged in the run has its name held once, in the run's names.
//  - Nothing is held back while holding is off: every write then reaches the store before the
//    call returns.
//
// A store failure is raised as the store raised it (a HostFileError). When the bytes that failed
// were held back, lost() then says which sectors they were and whose bytes they carried.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/sector_store.h"

namespace dovrel {

inline constexpr std::uint32_t DeviceSectorSize = 512;

using SectorBytes = std::array<std::uint8_t, DeviceSectorSize>;

// A copy of a sector the engine has read (FAT and directory sectors: file data is only ever
// written). A directory search reads the same sectors over and over; served from here they cost
// no host call. A write to a held sector stays here (dirty) and reaches the file once, at the
// close: a small file would otherwise rewrite its FAT sector, its directory sector and the FAT32
// information sector each time.
struct CachedSector {
  SectorBytes bytes{};
  bool dirty = false;  // newer than the store
};

// Short writes of sectors that are not held as copies (a small file's data and the zero-padded
// sector behind it, the next small file's data), gathered while each begins inside the run, where
// it ends, or a little behind it, so that they reach the store in few host writes.
struct StagedRun {
  static constexpr std::uint32_t MaxSectors = 2048;      // 1 MiB gathered at most
  static constexpr std::uint32_t MaxWriteSectors = 128;  // a longer write goes straight out
  static constexpr std::uint32_t MaxGapSectors = 64;     // zeros written to join two writes
  // Sectors of the run charged to one file. A file's name is the same for all its writes: it is
  // held once, in `names`, and a charge refers to it by place, so charging a write copies none.
  struct Source {
    std::uint32_t first_sector = 0;
    std::uint32_t count = 0;
    std::uint32_t name = 0;  // in `names`; 0 is "", the volume's own sectors
    std::uint32_t end() const { return first_sector + count; }
  };
  std::uint32_t first_sector = 0;
  std::vector<std::uint8_t> bytes;     // whole sectors
  std::vector<Source> sources;         // in sector order, covering the run without overlap
  std::vector<std::string> names{""};  // of the files charged since the run began
  std::uint32_t count() const { return static_cast<std::uint32_t>(bytes.size() / DeviceSectorSize); }
  std::uint32_t end() const { return first_sector + count(); }
  bool holds(std::uint32_t sector) const { return sector - first_sector < count(); }
};

// Held-back sectors that failed when they finally went out.
struct LostWrite {
  std::uint32_t first_sector = 0;
  std::uint32_t count = 0;
  // The first file (in sector order) whose bytes were among them; "" when they were only the
  // volume's own FAT and directory sectors.
  std::string source;
};

class HeldBackWrites {
 public:
  static constexpr std::size_t MaxCopies = 48 * 1024;  // 24 MiB of sectors

  // A device of `length` bytes.
  explicit HeldBackWrites(std::uint64_t length = 0) : length_(length) {}

  // The device's length in bytes: the volume's, or further where a write reached past it. The
  // store holds only what was written; a write that starts past this is refused.
  std::uint64_t length() const { return length_; }
  // The highest sector any write asked for; 0 before the first. The close cuts behind it.
  std::uint32_t highest_sector() const { return highest_sector_; }

  // Gives the newest bytes of `sector` when they are held (as a copy or staged); false when the
  // store has them.
  bool read(std::uint32_t sector, std::uint8_t* out) const;
  // Puts the newer bytes of every held sector among `count` from `first_sector` on over `out`,
  // which holds the store's bytes of them. With holding off nothing is newer than the store.
  void overlay(std::uint8_t* out, std::uint32_t first_sector, std::uint32_t count) const;
  // Keeps a clean copy of a sector just read from the store, while there is room.
  void keep_copy(std::uint32_t sector, const std::uint8_t* bytes);

  // Writes `count` sectors from `first_sector` on: held back when holding is on, else to the
  // store at once. False when the write starts past length(): nothing is written, but the mark
  // rises all the same. A store failure is raised; the device no longer trusts what it held
  // of these sectors.
  bool write(SectorStore& store, const std::uint8_t* bytes, std::uint32_t first_sector,
             std::uint32_t count);
  // Writes out everything held back: the staged run, then the dirty copies in ascending order,
  // consecutive ones joined. A failure is raised, lost() says what went missing.
  void write_out(SectorStore& store);

  // Turning holding off first writes out what is held (see write_out).
  void set_holding(SectorStore& store, bool on);
  bool holding() const { return holding_; }
  // The source file whose bytes the following writes carry ("": the volume's own sectors).
  void set_source(std::string source) { source_ = std::move(source); }
  const std::string& source() const { return source_; }

  // The held-back write that failed last, if any.
  const std::optional<LostWrite>& lost() const { return lost_; }

  // For tests: what is held now.
  const StagedRun& staged() const { return staged_; }
  std::size_t copies() const { return copies_.size(); }
  bool has_copy(std::uint32_t sector) const { return copies_.contains(sector); }
  std::size_t dirty_copies() const;

 private:
  bool all_copied(std::uint32_t first_sector, std::uint32_t count) const;
  void drop_copies(std::uint32_t first_sector, std::uint32_t count);
  void update_copies(const std::uint8_t* bytes, std::uint32_t first_sector, std::uint32_t count);
  void stage(SectorStore& store, const std::uint8_t* bytes, std::uint32_t first_sector,
             std::uint32_t count, std::uint32_t highest_before);
  std::uint32_t source_name();
  void charge(std::uint32_t first_sector, std::uint32_t count, std::uint32_t name);
  void clear_staged();
  void write_staged(SectorStore& store);
  void write_dirty(SectorStore& store);

  std::uint64_t length_;
  std::uint32_t highest_sector_ = 0;
  bool holding_ = false;
  std::unordered_map<std::uint32_t, CachedSector> copies_;
  // No copy is held above this sector: a file's data, written past every FAT and directory
  // sector read so far, then costs no lookup per sector.
  std::uint32_t highest_copy_ = 0;
  StagedRun staged_;
  std::string source_;
  std::optional<LostWrite> lost_;
};

}  // namespace dovrel
