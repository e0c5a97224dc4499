// 1541 disk images: read back by a reader written apart from the writer (plus4/disk_reader.h)
// and by Debian's cbmconvert, and the names of files on them.
#include "plus4/disk_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/d64_reader.h"
#include "tests/test_support.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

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
    const testing::ReadDisk r = testing::readDisk(makeD64("HOLIDAY 2026", files));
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

// The reader itself: every kind of damage a drive would stumble on is told, not read past.
TEST(DiskImage, ReaderTellsWhatADriveWouldStumbleOn) {
  // Byte offset of a sector, counted apart from the reader: tracks 1-17 have 21 sectors.
  auto at = [](int track, int sector) { return size_t((track - 1) * 21 + sector) * 256; };
  const size_t bam = 357 * 256, directory = bam + 256;  // 18/0 and 18/1
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&, size_t bam, size_t directory, size_t firstBlock);
    const char* problem;
  };
  const Case kCases[] = {
      {"cut short", [](std::vector<uint8_t>& d, size_t, size_t, size_t) { d.resize(d.size() - 256); },
       "174592 bytes, not the 174848"},
      {"a link past track 35", [](std::vector<uint8_t>& d, size_t, size_t, size_t first) { d[first] = 36; },
       "file \"ONE\" links to 36/"},
      {"a file that loops", [](std::vector<uint8_t>& d, size_t, size_t, size_t first) { d[first] = 17, d[first + 1] = 0; },
       "file \"ONE\" uses 17/0, which is used already"},
      {"two files sharing a block", [](std::vector<uint8_t>& d, size_t, size_t dir, size_t) { d[dir + 32 + 3] = 17, d[dir + 32 + 4] = 0; },
       "file \"TWO\" uses 17/0, which is used already"},
      {"a listed block count off by one", [](std::vector<uint8_t>& d, size_t, size_t dir, size_t) { ++d[dir + 30]; },
       "file \"ONE\" is listed with 4 blocks but has 3"},
      {"a used sector marked free", [](std::vector<uint8_t>& d, size_t bam, size_t, size_t) { d[bam + 4 * 17 + 1] |= 1; },
       "the BAM marks 17/0 free, but it is used"},
      {"a free count that disagrees", [](std::vector<uint8_t>& d, size_t bam, size_t, size_t) { ++d[bam + 4 * 20]; },
       "the BAM counts 20 free sectors on track 20 but marks 19"},
      {"a sector 21 on track 35", [](std::vector<uint8_t>& d, size_t bam, size_t, size_t) { d[bam + 4 * 35 + 3] |= 0x10; },
       "the BAM marks 35/20 free, which no disk has"},
      {"a directory off track 18", [](std::vector<uint8_t>& d, size_t, size_t dir, size_t) { d[dir] = 19, d[dir + 1] = 0; },
       "the directory leaves track 18 at 19/0"},
      {"an empty last block", [](std::vector<uint8_t>& d, size_t, size_t, size_t first) { d[first] = 0, d[first + 1] = 0; },
       "file \"ONE\" ends in a block of no bytes at 17/0"},
  };
  const std::vector<uint8_t> good = makeD64("DAMAGED", {{"ONE", pattern(600, 1)}, {"TWO", pattern(100, 2)}});
  const DiskListing read = readD64(good);
  ASSERT_TRUE(read.problems.empty()) << read.problems.front();
  ASSERT_EQ(good[directory + 3], 17);  // the first file starts on 17/0, as the tests below expect
  ASSERT_EQ(good[directory + 4], 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> d = good;
    c.damage(d, bam, directory, at(17, 0));
    const DiskListing r = readD64(d);
    std::string all;
    for (const std::string& p : r.problems) all += p + "\n";
    EXPECT_NE(all.find(c.problem), std::string::npos) << all;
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
