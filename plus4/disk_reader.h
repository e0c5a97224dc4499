#pragma once
// Reads a 1541 disk image (.d64) as a drive does: the BAM, the directory chain from its link,
// each file's chain of blocks. Written from the format's description apart from the writer
// (disk_image.h), so that the two check each other; the tests and the disk fuzzer read every
// disk tavrix makes with it. Any bytes at all may be read: what a drive would stumble on is
// listed, never undefined.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavrix {

struct ListedFile {
  int type = 0, blocks = 0;  // the directory's type byte ($82: PRG, closed) and block count
  std::string name;          // PETSCII, without the padding
  std::vector<uint8_t> bytes;
};

struct DiskListing {
  std::string name, id, dosType;
  std::vector<ListedFile> files;
  int blocksFree = 0;  // by the BAM, track 18 left out
  // One line for each thing a drive would stumble on: a link out of range, a sector used
  // twice, a block count or a BAM that disagrees with the sectors in use, a wrong size.
  std::vector<std::string> problems;
};

DiskListing readD64(std::span<const uint8_t> disk);

}  // namespace tavrix
