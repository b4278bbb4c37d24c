#include "device/held_back_writes.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "platform/host_file.h"

namespace dovrel {

namespace {

std::uint64_t byte_of(std::uint32_t sector) {
  return static_cast<std::uint64_t>(sector) * DeviceSectorSize;
}

}  // namespace

bool HeldBackWrites::read(std::uint32_t sector, std::uint8_t* out) const {
  if (const auto copy = copies_.find(sector); copy != copies_.end()) {
    std::copy(copy->second.bytes.begin(), copy->second.bytes.end(), out);
    return true;
  }
  if (!staged_.holds(sector)) return false;
  const auto offset = static_cast<std::ptrdiff_t>(sector - staged_.first_sector) * DeviceSectorSize;
  std::copy_n(staged_.bytes.begin() + offset, DeviceSectorSize, out);
  return true;
}

void HeldBackWrites::overlay(std::uint8_t* out, std::uint32_t first_sector,
                             std::uint32_t count) const {
  // Holding is turned off only once everything held went out; clean copies hold the store's bytes.
  if (!holding_) return;
  for (std::uint32_t i = 0; i < count; ++i) {
    (void)read(first_sector + i, out + static_cast<std::size_t>(i) * DeviceSectorSize);
  }
}

void HeldBackWrites::keep_copy(std::uint32_t sector, const std::uint8_t* bytes) {
  if (copies_.size() >= MaxCopies || staged_.holds(sector)) return;
  CachedSector& copy = copies_[sector];
  std::copy_n(bytes, DeviceSectorSize, copy.bytes.begin());
  copy.dirty = false;
  highest_copy_ = std::max(highest_copy_, sector);
}

std::size_t HeldBackWrites::dirty_copies() const {
  return static_cast<std::size_t>(std::count_if(
      copies_.begin(), copies_.end(), [](const auto& copy) { return copy.second.dirty; }));
}

bool HeldBackWrites::all_copied(std::uint32_t first_sector, std::uint32_t count) const {
  if (copies_.empty() || first_sector > highest_copy_) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!copies_.contains(first_sector + i)) return false;
  }
  return true;
}

void HeldBackWrites::drop_copies(std::uint32_t first_sector, std::uint32_t count) {
  if (copies_.empty() || first_sector > highest_copy_) return;
  for (std::uint32_t i = 0; i < count; ++i) copies_.erase(first_sector + i);
}

void HeldBackWrites::update_copies(const std::uint8_t* bytes, std::uint32_t first_sector,
                                   std::uint32_t count) {
  if (copies_.empty() || first_sector > highest_copy_) return;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto copy = copies_.find(first_sector + i);
    if (copy == copies_.end()) continue;
    std::copy_n(bytes + static_cast<std::size_t>(i) * DeviceSectorSize, DeviceSectorSize,
                copy->second.bytes.begin());
    copy->second.dirty = false;
  }
}

bool HeldBackWrites::write(SectorStore& store, const std::uint8_t* bytes,
                           std::uint32_t first_sector, std::uint32_t count) {
  // The mark rises before the length test, so a refused write raises it too.
  const std::uint32_t highest_before = highest_sector_;
  highest_sector_ = std::max(highest_sector_, first_sector + (count - 1u));
  const std::uint64_t position = byte_of(first_sector);
  if (position > length_) return false;
  try {
    if (holding_ && all_copied(first_sector, count)) {
      for (std::uint32_t i = 0; i < count; ++i) {
        CachedSector& copy = copies_[first_sector + i];
        std::copy_n(bytes + static_cast<std::size_t>(i) * DeviceSectorSize, DeviceSectorSize,
                    copy.bytes.begin());
        copy.dirty = true;
      }
    } else if (holding_ && count <= StagedRun::MaxWriteSectors) {
      stage(store, bytes, first_sector, count, highest_before);
    } else {
      write_staged(store);
      store.write_at(position, bytes, static_cast<std::size_t>(count) * DeviceSectorSize);
      update_copies(bytes, first_sector, count);
    }
  } catch (const HostFileError&) {
    // What reached the store of these sectors is unknown now: their copies are not trusted.
    drop_copies(first_sector, count);
    throw;
  }
  length_ = std::max(length_, position + std::uint64_t{count} * DeviceSectorSize);
  return true;
}

void HeldBackWrites::stage(SectorStore& store, const std::uint8_t* bytes,
                           std::uint32_t first_sector, std::uint32_t count,
                           std::uint32_t highest_before) {
  const std::uint32_t run_end = staged_.end();
  const std::uint32_t write_end = first_sector + count;
  std::uint32_t gap = 0;
  bool joins = false;
  if (!staged_.bytes.empty()) {
    if (first_sector >= staged_.first_sector && first_sector <= run_end) {
      // Inside the run or right behind it: the newer bytes take their place in it.
      joins = std::max(run_end, write_end) - staged_.first_sector <= StagedRun::MaxSectors;
    } else if (first_sector > run_end) {
      // Sectors between the run and this write that nothing has written yet still hold the
      // zeros of the new file: writing those zeros joins the two (a small file rarely fills its
      // last cluster). Nothing was written past the run if the mark stood on its last sector,
      // and nothing was there before if the store ends before it (a store that came with bytes
      // of its own keeps them).
      gap = first_sector - run_end;
      joins = gap <= StagedRun::MaxGapSectors && highest_before == run_end - 1 &&
              store.length() <= byte_of(run_end) &&
              write_end - staged_.first_sector <= StagedRun::MaxSectors;
    }
  }
  if (!joins) {
    gap = 0;
    write_staged(store);
    staged_.first_sector = first_sector;
    staged_.bytes.reserve(static_cast<std::size_t>(StagedRun::MaxSectors) * DeviceSectorSize);
  }
  // Only the gap is zeroed: the newer bytes overwrite what the run holds of their sectors and
  // are appended behind it.
  std::vector<std::uint8_t>& run = staged_.bytes;
  const std::size_t at =
      static_cast<std::size_t>(first_sector - staged_.first_sector) * DeviceSectorSize;
  const std::size_t size = static_cast<std::size_t>(count) * DeviceSectorSize;
  if (at > run.size()) run.resize(at, 0);
  const std::size_t inside = std::min(size, run.size() - at);
  std::copy_n(bytes, inside, run.begin() + static_cast<std::ptrdiff_t>(at));
  run.insert(run.end(), bytes + inside, bytes + size);
  // The run now holds these sectors (and the zeros of the gap): no copy of them may stay.
  drop_copies(first_sector - gap, gap + count);
  if (gap != 0) charge(run_end, gap, 0);
  charge(first_sector, count, source_name());
}

std::uint32_t HeldBackWrites::source_name() {
  if (source_.empty()) return 0;
  // A file's writes follow one another: its name is the last one held, unless it is new here.
  std::vector<std::string>& names = staged_.names;
  if (names.back() != source_) names.push_back(source_);
  return static_cast<std::uint32_t>(names.size() - 1);
}

void HeldBackWrites::charge(std::uint32_t first_sector, std::uint32_t count, std::uint32_t name) {
  using Source = StagedRun::Source;
  auto& sources = staged_.sources;
  const std::uint32_t end = first_sector + count;
  // The common case: the run grows at its end.
  if (sources.empty() || first_sector >= sources.back().end()) {
    if (!sources.empty() && sources.back().name == name && sources.back().end() == first_sector) {
      sources.back().count += count;
    } else {
      sources.push_back({first_sector, count, name});
    }
    return;
  }
  // Newer bytes inside the run: the sectors they cover are charged to them alone. The charges
  // they reach, [from, to), give way to at most three: what is left of the first before them,
  // theirs, and what is left of the last behind them.
  const auto from = std::partition_point(sources.begin(), sources.end(), [&](const Source& held) {
    return held.end() <= first_sector;
  });
  const auto to = std::partition_point(
      from, sources.end(), [&](const Source& held) { return held.first_sector < end; });
  std::array<Source, 3> pieces;
  std::size_t count_pieces = 0;
  if (from != to && from->first_sector < first_sector) {
    pieces[count_pieces++] = {from->first_sector, first_sector - from->first_sector, from->name};
  }
  pieces[count_pieces++] = {first_sector, count, name};
  if (from != to && std::prev(to)->end() > end) {
    pieces[count_pieces++] = {end, std::prev(to)->end() - end, std::prev(to)->name};
  }
  const auto at = sources.erase(from, to);
  sources.insert(at, pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(count_pieces));
}

void HeldBackWrites::clear_staged() {
  staged_.bytes.clear();
  staged_.sources.clear();
  staged_.names.resize(1);
}

void HeldBackWrites::write_staged(SectorStore& store) {
  if (staged_.bytes.empty()) return;
  try {
    store.write_at(byte_of(staged_.first_sector), staged_.bytes.data(), staged_.bytes.size());
  } catch (const HostFileError&) {
    // The first file whose bytes were in the run is named; a run of the volume's own sectors
    // only (a new directory's cluster) names none.
    LostWrite lost{staged_.first_sector, staged_.count(), {}};
    for (const StagedRun::Source& held : staged_.sources) {
      if (held.name != 0) {
        lost.source = staged_.names[held.name];
        break;
      }
    }
    lost_ = std::move(lost);
    clear_staged();
    throw;
  }
  clear_staged();
}

void HeldBackWrites::write_dirty(SectorStore& store) {
  std::vector<std::uint32_t> dirty;
  for (const auto& [sector, copy] : copies_) {
    if (copy.dirty) dirty.push_back(sector);
  }
  std::sort(dirty.begin(), dirty.end());
  std::vector<std::uint8_t> run;
  for (std::size_t i = 0; i < dirty.size();) {
    std::size_t end = i + 1;
    while (end < dirty.size() && dirty[end] == dirty[end - 1] + 1 &&
           end - i < StagedRun::MaxSectors) {
      ++end;
    }
    run.clear();
    for (std::size_t k = i; k < end; ++k) {
      const SectorBytes& bytes = copies_[dirty[k]].bytes;
      run.insert(run.end(), bytes.begin(), bytes.end());
    }
    try {
      store.write_at(byte_of(dirty[i]), run.data(), run.size());
    } catch (const HostFileError&) {
      // FAT and directory sectors: the output itself is to blame.
      lost_ = LostWrite{dirty[i], static_cast<std::uint32_t>(end - i), {}};
      throw;
    }
    for (std::size_t k = i; k < end; ++k) copies_[dirty[k]].dirty = false;
    i = end;
  }
}

void HeldBackWrites::write_out(SectorStore& store) {
  write_staged(store);
  write_dirty(store);
}

void HeldBackWrites::set_holding(SectorStore& store, bool on) {
  if (!on) write_out(store);
  holding_ = on;
}

}  // namespace dovrel
