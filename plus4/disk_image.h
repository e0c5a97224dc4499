#pragma once
// 1541 disk images (.d64), which SD2IEC, Pi1541 and Ultimate devices, emulators and archives
// all take: 35 tracks, 683 sectors of 256 bytes. Track 18 holds the BAM and the directory,
// which leaves 664 blocks of 254 bytes for files. Made in memory; writing is the caller's.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix {

constexpr size_t kD64Size = 174848;
constexpr int kD64Blocks = 664;
constexpr int kD64DirectoryEntries = 144;  // 18 sectors of 8
constexpr size_t kDiskNameLength = 16;     // of a file name, and of the disk's

struct DiskFile {
  std::string name;  // PETSCII, 1-16 bytes: petsciiName or diskFileNames makes one
  std::vector<uint8_t> bytes;  // a .prg's bytes, load address first
};

// Blocks a file of `size` bytes takes: 254 bytes to a block, and one for an empty file.
int diskBlocks(size_t size);

// The files, as indices, that a disk leaves off: in order, each goes on while blocks and
// directory entries last, and one that does not fit is passed over.
std::vector<size_t> filesLeftOff(const std::vector<size_t>& sizes);

// Thrown with nothing made when files do not fit; leftOff as filesLeftOff gives it.
class DiskFull : public std::runtime_error {
 public:
  DiskFull(const std::string& what, std::vector<size_t> leftOff) : std::runtime_error(what), leftOff(std::move(leftOff)) {}
  std::vector<size_t> leftOff;
};

// A formatted disk named `diskName` (PETSCII, at most 16 bytes) holding `files` as PRG files,
// listed in order. Throws DiskFull when they do not all fit, std::invalid_argument for a
// name that is empty, too long or holds a shifted space ($A0), which ends a name on a disk.
std::vector<uint8_t> makeD64(std::string_view diskName, const std::vector<DiskFile>& files);

// A name in PETSCII capitals as DOS takes it in LOAD"NAME",8,1: letters as capitals, digits,
// spaces and plain punctuation kept, every other character (a pattern, a separator, a drive,
// what no Plus/4 shows) as '-'; spaces trimmed, at most 16 characters. Text is UTF-8.
std::string petsciiName(std::string_view text);

// The names of files made from these inputs' names, in order: petsciiName ("PICTURE" when
// nothing is left), and a name met before gets -2, -3, ... within its 16 characters.
std::vector<std::string> diskFileNames(const std::vector<std::string>& names);

}  // namespace tavrix
