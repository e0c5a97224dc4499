#include "plus4/disk_reader.h"

#include <algorithm>
#include <set>
#include <utility>

namespace tavrix {
namespace {

constexpr size_t kDiskSize = 174848;  // 35 tracks, 683 sectors of 256 bytes

int sectorsOn(int track) { return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17; }

bool onDisk(int track, int sector) { return track >= 1 && track <= 35 && sector >= 0 && sector < sectorsOn(track); }

size_t offsetOf(int track, int sector) {
  size_t n = 0;
  for (int t = 1; t < track; ++t) n += size_t(sectorsOn(t));
  return (n + size_t(sector)) * 256;
}

std::string where(int track, int sector) { return std::to_string(track) + "/" + std::to_string(sector); }

// A name of 16 bytes, up to its first shifted space.
std::string nameAt(const uint8_t* p) {
  std::string n(reinterpret_cast<const char*>(p), 16);
  return n.substr(0, n.find('\xA0'));
}

}  // namespace

DiskListing readD64(std::span<const uint8_t> d) {
  DiskListing r;
  if (d.size() != kDiskSize) {
    r.problems.push_back(std::to_string(d.size()) + " bytes, not the 174848 of a 35-track disk");
    return r;
  }
  std::set<std::pair<int, int>> used;
  // Takes a sector for a chain; false ends the chain (out of range, or a loop).
  auto use = [&](int t, int s, const std::string& chain) {
    if (!onDisk(t, s)) {
      r.problems.push_back(chain + " links to " + where(t, s) + ", which no disk has");
      return false;
    }
    if (!used.insert({t, s}).second) {
      r.problems.push_back(chain + " uses " + where(t, s) + ", which is used already");
      return false;
    }
    return true;
  };

  const uint8_t* bam = &d[offsetOf(18, 0)];
  used.insert({18, 0});
  if (bam[2] != 'A') r.problems.push_back("the BAM's DOS version is not 'A'");
  r.name = nameAt(bam + 0x90);
  r.id = std::string(reinterpret_cast<const char*>(bam + 0xA2), 2);
  r.dosType = std::string(reinterpret_cast<const char*>(bam + 0xA5), 2);
  for (int i : {0xA0, 0xA1, 0xA4, 0xA7, 0xA8, 0xA9, 0xAA})
    if (bam[i] != 0xA0) r.problems.push_back("the BAM's byte " + std::to_string(i) + " is no shifted space");

  for (int t = bam[0], s = bam[1]; t != 0;) {
    if (!use(t, s, "the directory")) break;
    if (t != 18) r.problems.push_back("the directory leaves track 18 at " + where(t, s));
    const uint8_t* dir = &d[offsetOf(t, s)];
    for (int e = 0; e < 8; ++e) {
      const uint8_t* entry = dir + 32 * e;
      if (entry[2] == 0) continue;  // a free entry
      ListedFile f;
      f.type = entry[2];
      f.name = nameAt(entry + 5);
      f.blocks = entry[30] | entry[31] << 8;
      int chain = 0;
      for (int ft = entry[3], fs = entry[4]; ft != 0; ++chain) {
        if (!use(ft, fs, "file \"" + f.name + "\"")) break;
        const uint8_t* block = &d[offsetOf(ft, fs)];
        // The last block's second byte is the index of its last byte: 1 for none.
        const int n = block[0] == 0 ? block[1] - 1 : 254;
        if (n < 0) r.problems.push_back("file \"" + f.name + "\" ends in a block of no bytes at " + where(ft, fs));
        f.bytes.insert(f.bytes.end(), block + 2, block + 2 + std::max(n, 0));
        ft = block[0], fs = block[1];
      }
      if (chain != f.blocks)
        r.problems.push_back("file \"" + f.name + "\" is listed with " + std::to_string(f.blocks) + " blocks but has " +
                             std::to_string(chain));
      r.files.push_back(std::move(f));
    }
    t = dir[0], s = dir[1];
  }

  for (int t = 1; t <= 35; ++t) {
    const uint8_t* entry = bam + 4 * t;
    int free = 0;
    for (int s = 0; s < 24; ++s) {
      const bool markedFree = (entry[1 + s / 8] >> (s % 8) & 1) != 0;
      if (s >= sectorsOn(t)) {
        if (markedFree) r.problems.push_back("the BAM marks " + where(t, s) + " free, which no disk has");
        continue;
      }
      if (markedFree == (used.count({t, s}) > 0))
        r.problems.push_back("the BAM marks " + where(t, s) + (markedFree ? " free, but it is used" : " used, but it is free"));
      free += markedFree;
    }
    if (entry[0] != free)
      r.problems.push_back("the BAM counts " + std::to_string(entry[0]) + " free sectors on track " + std::to_string(t) +
                           " but marks " + std::to_string(free));
    if (t != 18) r.blocksFree += free;
  }
  return r;
}

}  // namespace tavrix
