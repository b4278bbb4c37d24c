/*
 * Binds a volume to a device and mounts it when an operation first needs it. locate_volume reads
 * the drive prefix, returns at once for a mounted volume and otherwise runs mount_volume, which
 * looks for a FAT boot sector at sector 0 or through the partition table, checks its fields and
 * derives the geometry. The sector is parsed inside the volume's window, so each probe replaces
 * what the window held. fat_kind is the sign of a mounted volume: it is cleared first and set
 * after the last check, so a refused mount is tried again by the next call.
 */
#include "fat/volume_mount.h"

#include "fat/boot_sector_layout.h"
#include "fat/fat_geometry.h"
#include "fat/partition_table.h"

namespace dovrel {

namespace {

FsResult refuse(FatVolume& volume, MountRefusal refusal) {
  volume.refusal = refusal;
  return NoFilesystem;
}

bool has_signature(const std::uint8_t* sector) {
  return SectorSignature.load(sector) == SectorSignatureValue;
}

// Fields are stored while they are being checked, so after a refusal some hold values of the
// rejected sector. They mean something only while fat_kind is not NotMounted.
FsResult mount_volume(FatVolume& volume) {
  volume.drive = 0;
  volume.fat_kind = NotMounted;
  volume.refusal = MountRefusal::None;

  std::uint32_t boot_sector = 0;
  BootProbe probe = probe_boot_sector(volume, 0);
  if (probe == OtherBootRecord) {
    // Sector 0 is still in the window; take all four entries before probing overwrites it.
    const auto entries = read_partition_table(volume.window.data());
    for (const PartitionEntry& entry : entries) {
      // An entry of type 0 is unused whatever sector it names, and sector 0 would lead back to the
      // table itself; both count as no boot record.
      const std::uint32_t first = entry.type != 0 ? entry.first_sector : 0;
      boot_sector = first;
      probe = first != 0 ? probe_boot_sector(volume, first) : NoBootRecord;
      // Leaving at the first hit keeps that boot sector in the window, and its number in
      // boot_sector, for the code below.
      if (probe == FatBootSector) break;
    }
  }
  switch (probe) {
    case FatBootSector: break;
    case ProbeFailed:
      volume.refusal = MountRefusal::ReadFailed;
      return DiskError;
    case OtherBootRecord:
    case NoBootRecord: return refuse(volume, MountRefusal::NoBootSector);
  }

  // bs points into the window, so the fields have to be read before load_window brings in another
  // sector.
  const std::uint8_t* bs = volume.window.data();
  if (boot::BytesPerSector.load(bs) != SectorSize) return refuse(volume, MountRefusal::BytesPerSector);

  const std::uint32_t fat_sectors = boot::fat_sectors(bs);
  volume.fat_sectors = fat_sectors;

  volume.fat_copies = boot::FatCopies.load(bs);
  if (volume.fat_copies != 1 && volume.fat_copies != 2) return refuse(volume, MountRefusal::FatCopies);

  volume.cluster_sectors = boot::ClusterSectors.load(bs);
  const std::uint32_t cluster_sectors = volume.cluster_sectors;
  // A power of two shares no bit with the number below it: 4 & 3 is 0, but 3 & 2 is 2. Zero would
  // pass that test, so it is caught on its own before it can become a divisor.
  if (cluster_sectors == 0 || (cluster_sectors & (cluster_sectors - 1)) != 0) {
    return refuse(volume, MountRefusal::ClusterSectors);
  }

  volume.root_entry_count = boot::RootEntries.load(bs);
  if (volume.root_entry_count % 16 != 0) return refuse(volume, MountRefusal::RootEntriesNotWhole);

  const std::uint32_t total = boot::total_sectors(bs);

  const std::uint32_t reserved = boot::ReservedSectors.load(bs);
  if (reserved == 0) return refuse(volume, MountRefusal::NoReservedSectors);

  // Hostile fields can push the system area past 32 bits: the geometry is worked out in 64.
  const std::uint64_t system = std::uint64_t{reserved} +
                               std::uint64_t{volume.fat_copies} * fat_sectors +
                               volume.root_entry_count / 16;
  // Has to come before the subtraction, which is unsigned and would wrap. With 8192 sectors and a
  // system area of 1 + 33 + 32 = 66, 8126 sectors remain for clusters.
  if (total < system) return refuse(volume, MountRefusal::TotalBelowSystem);
  const std::uint64_t clusters = (total - system) / cluster_sectors;
  if (clusters == 0) return refuse(volume, MountRefusal::NoClusters);

  // Every sector of the volume must have a 32-bit number below NoSector, so that no sum below
  // wraps and the window's "no sector" mark never names a real sector.
  if (std::uint64_t{boot_sector} + total > NoSector) return refuse(volume, MountRefusal::Past32BitSectors);

  const FatKind kind = fat_kind_for_clusters(clusters);
  // FAT entries 0 and 1 stand for no cluster, so 8126 clusters need 8128 entries.
  const std::uint64_t entry_count = clusters + 2;
  std::uint32_t root_start = 0;
  const std::uint32_t fat_start = boot_sector + reserved;
  switch (kind) {
    case Fat32:
      if (boot::Version.load(bs) != 0) return refuse(volume, MountRefusal::Fat32Version);
      if (volume.root_entry_count != 0) return refuse(volume, MountRefusal::Fat32RootEntries);
      if (clusters > MaxFat32Clusters) return refuse(volume, MountRefusal::Fat32TooManyClusters);
      // On FAT32 this is a cluster number; in the FAT12 and FAT16 case below it is the sector
      // behind the last FAT.
      root_start = boot::RootCluster.load(bs);
      break;
    case Fat16:
    case Fat12:
      if (volume.root_entry_count == 0) return refuse(volume, MountRefusal::NoRootEntries);
      root_start = fat_start + volume.fat_copies * fat_sectors;
      break;
    case NotMounted:
      return NoFilesystem;
  }
  if (fat_sectors < fat_sectors_for(kind, clusters)) {
    return refuse(volume, MountRefusal::FatTooSmall);
  }

  volume.fat_entry_count = static_cast<std::uint32_t>(entry_count);
  volume.volume_start = boot_sector;
  volume.fat_start = fat_start;
  // The cast loses nothing: system is at most total, which is a 32-bit value.
  volume.data_start = boot_sector + static_cast<std::uint32_t>(system);
  volume.root_start = root_start;

  // 0xFFFFFFFF stands for "not known" in both fields and remains when no usable information sector
  // is found.
  volume.free_clusters = 0xFFFFFFFF;
  volume.alloc_hint = 0xFFFFFFFF;
  volume.info_state = InfoNotInUse;
  if (kind == Fat32 && boot::InfoSector.load(bs) == 1) {
    // This replaces the boot sector in the window, so bs must not be read from here on. A failed
    // read does not fail the mount. The state becomes InfoInStep before the signatures are looked
    // at, so a sector with wrong ones is in use but its counts stay unknown.
    if (load_window(volume, boot_sector + 1) == Ok) {
      volume.info_state = InfoInStep;
      const std::uint8_t* info_sector = volume.window.data();
      if (info::signed_as_info(info_sector)) {
        // Taken as they stand; they are range-checked where they are used.
        volume.free_clusters = info::FreeCount.load(info_sector);
        volume.alloc_hint = info::NextFree.load(info_sector);
      }
    }
  }

  // Set after the last return that can refuse, together with a new mount_id, so a refused mount
  // leaves the id unchanged.
  volume.fat_kind = kind;
  ++volume.mount_id;
  volume.current_dir_cluster = 0;
  return Ok;
}

}  // namespace

const char* mount_refusal_text(MountRefusal refusal) {
  switch (refusal) {
    case MountRefusal::None: return "the volume was mounted";
    case MountRefusal::ReadFailed: return "its boot sector could not be read";
    case MountRefusal::NoBootSector: return "no FAT boot sector was found";
    case MountRefusal::BytesPerSector: return "its sectors are not of 512 bytes";
    case MountRefusal::FatCopies: return "it has neither one nor two FATs";
    case MountRefusal::ClusterSectors: return "its cluster size is not a power of two sectors";
    case MountRefusal::RootEntriesNotWhole: return "its root directory does not fill whole sectors";
    case MountRefusal::NoReservedSectors: return "it has no reserved sector";
    case MountRefusal::TotalBelowSystem: return "it is smaller than its FATs and root directory";
    case MountRefusal::NoClusters: return "it has no room for a cluster";
    case MountRefusal::Past32BitSectors: return "it reaches past 32-bit sector numbers";
    case MountRefusal::Fat32Version: return "its FAT32 version is not 0";
    case MountRefusal::Fat32RootEntries: return "it is FAT32 with a fixed root directory";
    case MountRefusal::Fat32TooManyClusters: return "it has more clusters than FAT32 can number";
    case MountRefusal::NoRootEntries: return "it is FAT12 or FAT16 without a root directory";
    case MountRefusal::FatTooSmall: return "its FAT is too small for its clusters";
  }
  // Reached only for a value that is none of the enumerators, as the switch has no default.
  return "unknown";
}

BootProbe probe_boot_sector(FatVolume& volume, std::uint32_t sector) {
  // Whatever the window held from an earlier mount is dropped, not written back.
  volume.window_dirty = 0;
  volume.window_sector = NoSector;
  if (volume.device == nullptr ||
      volume.device->read_sectors(volume.window.data(), sector) != DeviceOk) {
    return ProbeFailed;
  }
  // Set only after a good read. Until then the window is marked as holding no sector, so a failed
  // read cannot leave it claiming one.
  volume.window_sector = sector;

  const std::uint8_t* bs = volume.window.data();
  if (!has_signature(bs)) return NoBootRecord;
  const std::uint8_t* jump = boot::Jump.at(bs);
  // Accepts a near jump (0xE9) or a short jump (0xEB) followed by a NOP (0x90). A signed sector
  // without either is reported as OtherBootRecord, which sends the mount to the partition table.
  if (jump[0] == 0xE9 || (jump[0] == 0xEB && jump[2] == 0x90)) {
    if (boot::TypeText16.starts_with(bs, "FAT")) return FatBootSector;
    if (boot::TypeText32.starts_with(bs, "FAT3")) return FatBootSector;
  }
  return OtherBootRecord;
}

namespace {

// Where char is signed, a direct conversion would turn byte 0x80 into 0xFFFFFF80; going through
// unsigned char keeps it 0x80.
std::uint32_t path_code(char byte) { return static_cast<unsigned char>(byte); }
std::uint32_t path_code(char16_t unit) { return unit; }

template <typename PathUnit>
FsResult locate_volume_of(FatVolume& volume, const PathUnit*& path) {
  if (path == nullptr) return InvalidDrive;

  // Ends at the first colon or at a unit below 0x20, the terminator included. In "12:X" it stops
  // at 2, which is not the 1 that "0:" gives, so the drive is refused.
  std::size_t stop = 0;
  while (path_code(path[stop]) >= 0x20 && path_code(path[stop]) != ':') ++stop;
  if (path_code(path[stop]) == ':') {
    // "0:" is the only drive there is; a colon anywhere else names another drive.
    if (stop != 1 || path_code(path[0]) != '0') return InvalidDrive;
    // The path moves before the device and the mount are tried, so it can be stripped even when
    // the result is an error.
    path += 2;
  }

  if (volume.device == nullptr) return NotEnabled;
  if (volume.fat_kind != NotMounted) return Ok;
  return mount_volume(volume);
}

}  // namespace

FsResult locate_volume(FatVolume& volume, const char*& path) {
  return locate_volume_of(volume, path);
}

FsResult locate_volume(FatVolume& volume, const char16_t*& path) {
  return locate_volume_of(volume, path);
}

// Nothing pending is written back, so a caller that wants to keep its changes has to sync first.
// After a refused mount the device stays bound.
FsResult register_volume(FatVolume& volume, SectorDevice* device) {
  volume.fat_kind = NotMounted;
  volume.device = device;
  if (device == nullptr) return Ok;
  const char* path = "0:";
  return locate_volume(volume, path);
}

}  // namespace dovrel
