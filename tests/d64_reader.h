#pragma once
// A reader of 1541 disk images (.d64) for the tests, written from the format's description
// apart from the writer: it reads a disk as a drive does and fails the test for anything a
// drive would stumble on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tavrix::testing {

inline int sectorsOn(int track) { return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17; }

inline size_t offsetOf(int track, int sector) {
  size_t n = 0;
  for (int t = 1; t < track; ++t) n += size_t(sectorsOn(t));
  return (n + size_t(sector)) * 256;
}

struct ListedFile {
  int type = 0, blocks = 0;
  std::string name;
  std::vector<uint8_t> bytes;
};

struct ReadDisk {
  std::string name, id, dosType;
  std::vector<ListedFile> files;
  int blocksFree = 0;  // by the BAM, track 18 left out
};

// Reads a disk as a drive does: directory chain from the BAM's link, each file's chain of
// blocks. Fails the test for anything a drive would stumble on: a link out of range, a
// sector used twice, a BAM that disagrees with the sectors in use.
inline ReadDisk readDisk(const std::vector<uint8_t>& d) {
  ReadDisk r;
  EXPECT_EQ(d.size(), 174848u);
  if (d.size() != 174848u) return r;
  std::set<std::pair<int, int>> used;
  auto use = [&](int t, int s) {
    EXPECT_TRUE(t >= 1 && t <= 35 && s >= 0 && s < sectorsOn(t)) << t << "/" << s;
    EXPECT_TRUE(used.insert({t, s}).second) << t << "/" << s << " used twice";
    return t >= 1 && t <= 35 && s >= 0 && s < sectorsOn(t);
  };
  auto name = [](const uint8_t* p) {
    std::string n(reinterpret_cast<const char*>(p), 16);
    return n.substr(0, n.find('\xA0'));
  };
  const uint8_t* bam = &d[offsetOf(18, 0)];
  use(18, 0);
  EXPECT_EQ(bam[2], 'A');
  r.name = name(bam + 0x90);
  r.id = std::string(reinterpret_cast<const char*>(bam + 0xA2), 2);
  r.dosType = std::string(reinterpret_cast<const char*>(bam + 0xA5), 2);
  for (int i : {0xA0, 0xA1, 0xA4, 0xA7, 0xA8, 0xA9, 0xAA}) EXPECT_EQ(bam[i], 0xA0) << i;

  for (int t = bam[0], s = bam[1]; t != 0;) {
    if (!use(t, s)) break;
    const uint8_t* dir = &d[offsetOf(t, s)];
    EXPECT_EQ(t, 18);
    for (int e = 0; e < 8; ++e) {
      const uint8_t* entry = dir + 32 * e;
      if (entry[2] == 0) continue;
      ListedFile f;
      f.type = entry[2];
      f.name = name(entry + 5);
      f.blocks = entry[30] | entry[31] << 8;
      int chain = 0;
      for (int ft = entry[3], fs = entry[4]; ft != 0; ++chain) {
        if (!use(ft, fs)) break;
        const uint8_t* block = &d[offsetOf(ft, fs)];
        const int n = block[0] == 0 ? block[1] - 1 : 254;
        EXPECT_GE(n, 0);
        f.bytes.insert(f.bytes.end(), block + 2, block + 2 + std::max(n, 0));
        ft = block[0], fs = block[1];
      }
      EXPECT_EQ(chain, f.blocks) << f.name;
      r.files.push_back(f);
    }
    t = dir[0], s = dir[1];
  }
  for (int t = 1; t <= 35; ++t) {
    const uint8_t* entry = bam + 4 * t;
    int free = 0;
    for (int s = 0; s < sectorsOn(t); ++s) {
      const bool markedFree = (entry[1 + s / 8] >> (s % 8) & 1) != 0;
      EXPECT_EQ(markedFree, used.count({t, s}) == 0) << t << "/" << s;
      free += markedFree;
    }
    for (int s = sectorsOn(t); s < 24; ++s) EXPECT_EQ(entry[1 + s / 8] >> (s % 8) & 1, 0) << t << "/" << s;
    EXPECT_EQ(entry[0], free) << t;
    if (t != 18) r.blocksFree += free;
  }
  return r;
}

}  // namespace tavrix::testing
