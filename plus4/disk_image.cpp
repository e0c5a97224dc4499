#include "plus4/disk_image.h"

#include <algorithm>
#include <array>
#include <set>

namespace tavrix {
namespace {

constexpr int kTracks = 35, kDirectoryTrack = 18;
constexpr int kBlockData = 254;          // a sector's bytes after its link to the next
constexpr int kFileInterleave = 10;      // as the 1541 lays files, so a real drive reads them briskly
constexpr int kDirectoryInterleave = 3;  // 18/1, 18/4, 18/7, ...
constexpr uint8_t kPadding = 0xA0;       // shifted space: the end of a name
constexpr uint8_t kClosedPrg = 0x82;
constexpr char kDiskId[2] = {'T', 'X'};

int sectorsOn(int track) { return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17; }

struct Sector {
  int track = 0, sector = 0;
};

// The disk being made: its bytes and which sectors are taken.
class Disk {
 public:
  Disk() : bytes_(kD64Size, 0) {
    for (int t = 1; t <= kTracks; ++t) used_[size_t(t)].assign(size_t(sectorsOn(t)), false);
  }

  uint8_t* sector(Sector s) { return &bytes_[size_t(firstSectorOf(s.track) + s.sector) * 256]; }
  void take(Sector s) { used_[size_t(s.track)][size_t(s.sector)] = true; }
  bool taken(Sector s) const { return used_[size_t(s.track)][size_t(s.sector)]; }
  int freeOn(int track) const { return int(std::count(used_[size_t(track)].begin(), used_[size_t(track)].end(), false)); }

  // A free sector of `track` from `start` on, wrapping round; sector -1 when there is none.
  Sector freeFrom(int track, int start) const {
    const int n = sectorsOn(track);
    for (int i = 0; i < n; ++i)
      if (Sector s{track, (start + i) % n}; !taken(s)) return s;
    return {track, -1};
  }

  // A file's first block: on the track nearest the directory, the lower one first.
  Sector firstBlock() const {
    for (int distance = 1; distance < kTracks; ++distance)
      for (int track : {kDirectoryTrack - distance, kDirectoryTrack + distance})
        if (track >= 1 && track <= kTracks && freeOn(track) > 0) return freeFrom(track, 0);
    return {0, -1};
  }

  // The block after `s`: `kFileInterleave` sectors on, or on the next track away from the
  // directory; past the last track on one side, the other side's nearest.
  Sector nextBlock(Sector s) const {
    if (Sector next = freeFrom(s.track, s.sector + kFileInterleave); next.sector >= 0) return next;
    int track = s.track;
    for (int tries = 0; tries < kTracks; ++tries) {
      track += track < kDirectoryTrack ? -1 : 1;
      if (track == 0) track = kDirectoryTrack + 1;
      if (track > kTracks) track = kDirectoryTrack - 1;
      if (freeOn(track) > 0) return freeFrom(track, 0);
    }
    return {0, -1};
  }

  std::vector<uint8_t> bytes_;

 private:
  static int firstSectorOf(int track) {
    int n = 0;
    for (int t = 1; t < track; ++t) n += sectorsOn(t);
    return n;
  }
  std::array<std::vector<bool>, kTracks + 1> used_;
};

// Writes `data` as a chain of blocks; returns its first sector.
Sector writeChain(Disk& disk, const std::vector<uint8_t>& data) {
  const int blocks = diskBlocks(data.size());
  Sector at = disk.firstBlock(), first = at;
  for (int b = 0; b < blocks; ++b) {
    disk.take(at);
    uint8_t* sector = disk.sector(at);
    const size_t from = size_t(b) * kBlockData, n = std::min<size_t>(kBlockData, data.size() - from);
    std::copy_n(data.begin() + std::ptrdiff_t(from), n, sector + 2);
    if (b + 1 == blocks) {
      sector[0] = 0;  // the last block: its link tells the index of its last byte
      sector[1] = uint8_t(n + 1);
      break;
    }
    const Sector next = disk.nextBlock(at);
    sector[0] = uint8_t(next.track);
    sector[1] = uint8_t(next.sector);
    at = next;
  }
  return first;
}

void putName(uint8_t* to, std::string_view name) {
  std::fill_n(to, kDiskNameLength, kPadding);
  std::copy(name.begin(), name.end(), to);
}

}  // namespace

int diskBlocks(size_t size) { return std::max(1, int((size + kBlockData - 1) / kBlockData)); }

std::vector<size_t> filesLeftOff(const std::vector<size_t>& sizes) {
  std::vector<size_t> leftOff;
  int blocks = kD64Blocks, entries = kD64DirectoryEntries;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const int needs = diskBlocks(sizes[i]);
    if (needs > blocks || entries == 0) {
      leftOff.push_back(i);
      continue;
    }
    blocks -= needs;
    --entries;
  }
  return leftOff;
}

std::vector<uint8_t> makeD64(std::string_view diskName, const std::vector<DiskFile>& files) {
  // The directory pads a name with shifted spaces: one inside it would cut it short there.
  auto shiftedSpace = [](std::string_view name) { return name.find(char(kPadding)) != std::string_view::npos; };
  if (diskName.empty() || diskName.size() > kDiskNameLength)
    throw std::invalid_argument("a disk name has 1 to 16 characters");
  if (shiftedSpace(diskName)) throw std::invalid_argument("a disk name cannot hold a shifted space ($A0)");
  for (const DiskFile& f : files) {
    if (f.name.empty() || f.name.size() > kDiskNameLength)
      throw std::invalid_argument("a file name on a disk has 1 to 16 characters");
    if (shiftedSpace(f.name)) throw std::invalid_argument("a file name on a disk cannot hold a shifted space ($A0)");
  }
  std::vector<size_t> sizes;
  for (const DiskFile& f : files) sizes.push_back(f.bytes.size());
  if (std::vector<size_t> leftOff = filesLeftOff(sizes); !leftOff.empty())
    throw DiskFull(std::to_string(leftOff.size()) + " of " + std::to_string(files.size()) + " files do not fit",
                   std::move(leftOff));

  Disk disk;
  const Sector bam{kDirectoryTrack, 0};
  disk.take(bam);
  // The directory's sectors, as many as the files need (one at least), chained in order.
  std::vector<Sector> directory;
  for (size_t i = 0; i == 0 || i * 8 < files.size(); ++i) {
    const int n = sectorsOn(kDirectoryTrack) - 1;  // sectors 1-18
    directory.push_back({kDirectoryTrack, 1 + int(i) * kDirectoryInterleave % n + int(i) * kDirectoryInterleave / n});
    disk.take(directory.back());
  }
  for (size_t i = 0; i < directory.size(); ++i) {
    uint8_t* sector = disk.sector(directory[i]);
    const bool last = i + 1 == directory.size();
    sector[0] = last ? 0 : uint8_t(directory[i + 1].track);
    sector[1] = last ? 0xFF : uint8_t(directory[i + 1].sector);
  }

  for (size_t i = 0; i < files.size(); ++i) {
    const Sector first = writeChain(disk, files[i].bytes);
    uint8_t* entry = disk.sector(directory[i / 8]) + (i % 8) * 32;
    entry[2] = kClosedPrg;
    entry[3] = uint8_t(first.track);
    entry[4] = uint8_t(first.sector);
    putName(entry + 5, files[i].name);
    const int blocks = diskBlocks(files[i].bytes.size());
    entry[30] = uint8_t(blocks & 0xFF);
    entry[31] = uint8_t(blocks >> 8);
  }

  // The BAM: the first directory sector, DOS version 'A', then per track its free sectors
  // and a bit for each sector (1 = free), then the disk's name, ID and DOS type "2A".
  uint8_t* b = disk.sector(bam);
  b[0] = kDirectoryTrack;
  b[1] = 1;
  b[2] = 'A';
  for (int t = 1; t <= kTracks; ++t) {
    uint8_t* entry = b + 4 * t;
    entry[0] = uint8_t(disk.freeOn(t));
    for (int s = 0; s < sectorsOn(t); ++s)
      if (!disk.taken({t, s})) entry[1 + s / 8] |= uint8_t(1 << (s % 8));
  }
  putName(b + 0x90, diskName);
  std::fill_n(b + 0xA0, 11, kPadding);
  b[0xA2] = kDiskId[0];
  b[0xA3] = kDiskId[1];
  b[0xA5] = '2';
  b[0xA6] = 'A';
  return std::move(disk.bytes_);
}

std::string petsciiName(std::string_view text) {
  static constexpr std::string_view kKept = " !&'()+-.;<>[]";
  std::string name;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {  // one character of UTF-8: its lead byte and the bytes that continue it
      while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
      name += '-';
    } else if (c >= 'a' && c <= 'z') {
      name += char(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kKept.find(char(c)) != std::string_view::npos) {
      name += char(c);
    } else {
      name += '-';
    }
  }
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  name.resize(std::min(name.size(), kDiskNameLength));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::vector<std::string> diskFileNames(const std::vector<std::string>& names) {
  std::vector<std::string> result;
  std::set<std::string> taken;
  for (const std::string& input : names) {
    std::string name = petsciiName(input);
    if (name.empty()) name = "PICTURE";
    for (int n = 2; taken.count(name) > 0; ++n) {
      std::string suffix = "-";
      suffix += std::to_string(n);
      std::string base = petsciiName(input);
      if (base.empty()) base = "PICTURE";
      base.resize(std::min(base.size(), kDiskNameLength - suffix.size()));
      name = base + suffix;
    }
    taken.insert(name);
    result.push_back(name);
  }
  return result;
}

}  // namespace tavrix
