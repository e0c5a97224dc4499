// 1541 disk images: read back by a reader of the format written here from its description,
// by Debian's cbmconvert, and the names of files on them.
#include "plus4/disk_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

int sectorsOn(int track) { return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17; }

size_t offsetOf(int track, int sector) {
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
ReadDisk readDisk(const std::vector<uint8_t>& d) {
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

std::vector<uint8_t> pattern(size_t size, int seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + size_t(seed) * 31 + i / 254);
  return bytes;
}

struct LayoutCase {
  const char* what;
  std::vector<size_t> sizes;
  int blocksFree;
};

TEST(DiskImage, FilesReadBackWithBamAndDirectory) {
  const LayoutCase kCases[] = {
      {"no files", {}, 664},
      {"block edges", {1, 253, 254, 255, 508, 509}, 664 - 1 - 1 - 1 - 2 - 2 - 3},
      {"three pictures", {28650, 12098, 24554}, 664 - 113 - 48 - 97},
      {"five DFLI pictures", {28650, 28650, 28650, 28650, 28650}, 664 - 5 * 113},
      {"exactly full", {166 * 254, 166 * 254, 166 * 254, 166 * 254}, 0},
      {"70 files in 9 directory sectors", std::vector<size_t>(70, 300), 664 - 140},
      {"a full directory", std::vector<size_t>(144, 10), 664 - 144},
  };
  for (const LayoutCase& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<DiskFile> files;
    for (size_t i = 0; i < c.sizes.size(); ++i) files.push_back({"FILE " + std::to_string(i), pattern(c.sizes[i], int(i))});
    const ReadDisk r = readDisk(makeD64("HOLIDAY 2026", files));
    EXPECT_EQ(r.name, "HOLIDAY 2026");
    EXPECT_EQ(r.id, "TX");
    EXPECT_EQ(r.dosType, "2A");
    EXPECT_EQ(r.blocksFree, c.blocksFree);
    ASSERT_EQ(r.files.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(r.files[i].type, 0x82) << i;  // PRG, closed
      EXPECT_EQ(r.files[i].name, files[i].name) << i;
      EXPECT_EQ(r.files[i].blocks, diskBlocks(c.sizes[i])) << i;
      EXPECT_TRUE(r.files[i].bytes == files[i].bytes) << i;
    }
  }
}

TEST(DiskImage, WhatDoesNotFitIsLeftOffAndNothingIsMade) {
  struct Case {
    const char* what;
    std::vector<size_t> sizes;
    std::vector<size_t> leftOff;
  };
  const Case kCases[] = {
      {"six DFLI pictures", std::vector<size_t>(6, 28650), {5}},
      {"a byte past full", {166 * 254, 166 * 254, 166 * 254, 166 * 254 + 1}, {3}},
      {"a smaller one after fits", {28650, 28650, 28650, 28650, 28650, 28650, 12098, 28650}, {5, 7}},
      {"145 entries", std::vector<size_t>(145, 10), {144}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(filesLeftOff(c.sizes), c.leftOff);
    std::vector<DiskFile> files;
    for (size_t i = 0; i < c.sizes.size(); ++i) files.push_back({std::to_string(i), pattern(c.sizes[i], 1)});
    try {
      makeD64("TAVRIX", files);
      ADD_FAILURE() << "made";
    } catch (const DiskFull& e) {
      EXPECT_EQ(e.leftOff, c.leftOff);
    }
  }
  EXPECT_EQ(filesLeftOff(std::vector<size_t>(5, 28650)), std::vector<size_t>{});
  EXPECT_THROW(makeD64("", {}), std::invalid_argument);
  EXPECT_THROW(makeD64("SEVENTEEN LETTERS", {}), std::invalid_argument);
  EXPECT_THROW(makeD64("TAVRIX", {{"", {1, 2}}}), std::invalid_argument);
}

TEST(DiskImage, PetsciiNames) {
  const std::pair<std::string, std::string> kCases[] = {
      {"holiday", "HOLIDAY"},
      {"Café au lait", "CAF- AU LAIT"},           // one '-' for a character of two bytes
      {"日本", "--"},
      {"my_photo,v2:final", "MY-PHOTO-V2-FINA"},  // DOS separators and the PETSCII arrow
      {"*?=\"@$#", "-------"},                    // patterns, quotes, save-and-replace, directory
      {"  spaced out  ", "SPACED OUT"},
      {"a very long file name indeed", "A VERY LONG FILE"},
      {"fifteen letters an", "FIFTEEN LETTERS"},  // no space left at the end
      {"(1) [x] !&'+.;<>", "(1) [X] !&'+.;<>"},
      {"", ""},
  };
  for (const auto& [text, name] : kCases) EXPECT_EQ(petsciiName(text), name) << text;

  const std::pair<std::vector<std::string>, std::vector<std::string>> kLists[] = {
      {{"cat", "dog", "bird"}, {"CAT", "DOG", "BIRD"}},
      {{"cat", "CAT", "cat-2", "Cat"}, {"CAT", "CAT-2", "CAT-2-2", "CAT-3"}},
      {{"a very long file name 1", "a very long file name 2"}, {"A VERY LONG FILE", "A VERY LONG FI-2"}},
      {{"", "  "}, {"PICTURE", "PICTURE-2"}},
  };
  for (const auto& [inputs, names] : kLists) EXPECT_EQ(diskFileNames(inputs), names) << inputs[0];
}

// Debian's cbmconvert extracts every file of a disk byte for byte.
TEST(DiskImage, CbmconvertExtractsEveryFile) {
  const fs::path dir = testing::makeTempFolder("tavrix-d64");
  ASSERT_FALSE(dir.empty());
  std::vector<DiskFile> files = {{"COFFEE", pattern(28650, 1)}, {"CAT", pattern(12098, 2)}, {"STRIPES", pattern(24554, 3)}};
  const std::vector<uint8_t> disk = makeD64("TAVRIX", files);
  testing::writeAll(dir / "disk.d64", std::string(disk.begin(), disk.end()));
  const std::string command = "cd '" + dir.string() + "' && cbmconvert -N -d disk.d64 >log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0)
      << command << " (cbmconvert is a Debian package; tools/install-deps.sh installs it)\n"
      << testing::readAll(dir / "log");
  for (const DiskFile& f : files) {
    std::string name = f.name;
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return char(std::tolower(c)); });
    const std::string extracted = testing::readAll(dir / (name + ".prg"));
    EXPECT_EQ(extracted, std::string(f.bytes.begin(), f.bytes.end())) << name;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrix
