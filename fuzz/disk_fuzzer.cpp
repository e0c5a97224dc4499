// disk_fuzzer: names, disk names and lists of programs of any size into the 1541 disk writer,
// as tavrix-cli --d64 gives them (names made from the user's text) or as they are. A disk
// that is made must read back, with the reader written apart from the writer, exactly as it
// was asked for; a refusal must be the one the writer promises: DiskFull with the files that
// filesLeftOff leaves off, or invalid_argument for a name of no or too many bytes or with a
// shifted space.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/disk_input.h"
#include "plus4/disk_image.h"
#include "plus4/disk_reader.h"

namespace {

using namespace tavrix;

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "disk_fuzzer: %s\n", what);
  std::abort();
}

// What a name made from the user's text may hold: 1-16 characters a directory lists and
// LOAD"NAME",8,1 reaches, no pattern or separator, no space at either end.
bool isMadeName(const std::string& name) {
  static constexpr std::string_view kKept = " !&'()+-.;<>[]";
  if (name.empty() || name.size() > kDiskNameLength || name.front() == ' ' || name.back() == ' ') return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kKept.find(c) != std::string_view::npos)) return false;
  return true;
}

// What the writer promises to take: 1-16 bytes, no shifted space (the directory's padding).
bool fitsTheWriter(const std::string& name) {
  return !name.empty() && name.size() <= kDiskNameLength && name.find('\xA0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::DiskRequest request = fuzz::decodeDiskRequest(data, size);

  std::string diskName = request.diskName;
  std::vector<DiskFile> files;
  std::vector<std::string> typed;
  for (const auto& f : request.files) typed.push_back(f.name);
  if (request.namesAsTyped) {
    diskName = petsciiName(diskName);
    if (diskName.empty()) return 0;  // tavrix-cli refuses such a --disk-name itself
    require(isMadeName(diskName), "petsciiName made a name a drive cannot take");
    const std::vector<std::string> names = diskFileNames(typed);
    require(names.size() == typed.size(), "diskFileNames gave another number of names");
    require(std::set<std::string>(names.begin(), names.end()).size() == names.size(), "two files got one name");
    for (const std::string& name : names) require(isMadeName(name), "diskFileNames made a name a drive cannot take");
    typed = names;
  }
  std::vector<size_t> sizes;
  bool namesFit = fitsTheWriter(diskName);
  for (size_t i = 0; i < request.files.size(); ++i) {
    files.push_back({typed[i], fuzz::diskFileBytes(request.files[i])});
    sizes.push_back(files.back().bytes.size());
    namesFit = namesFit && fitsTheWriter(typed[i]);
  }
  const std::vector<size_t> leftOff = filesLeftOff(sizes);

  std::vector<uint8_t> disk;
  try {
    disk = makeD64(diskName, files);
  } catch (const std::invalid_argument&) {
    require(!namesFit, "a name the writer takes was refused");
    return 0;
  } catch (const DiskFull& full) {
    require(namesFit, "a name the writer refuses was taken");
    require(!leftOff.empty() && full.leftOff == leftOff, "DiskFull does not name the files filesLeftOff leaves off");
    return 0;
  }
  require(namesFit, "a name the writer refuses was taken");
  require(leftOff.empty(), "a disk was made though files do not fit");

  const DiskListing read = readD64(disk);
  for (const std::string& problem : read.problems) std::fprintf(stderr, "disk_fuzzer: %s\n", problem.c_str());
  require(read.problems.empty(), "the disk does not read back cleanly");
  require(read.name == diskName, "the disk's name reads back otherwise");
  require(read.files.size() == files.size(), "the directory lists another number of files");
  int blocks = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    require(read.files[i].type == 0x82, "a file is no closed PRG");
    require(read.files[i].name == files[i].name, "a file's name reads back otherwise");
    require(read.files[i].bytes == files[i].bytes, "a file's bytes read back otherwise");
    require(read.files[i].blocks == diskBlocks(sizes[i]), "a file's block count is not diskBlocks'");
    blocks += read.files[i].blocks;
  }
  require(read.blocksFree == kD64Blocks - blocks, "the BAM's free blocks do not add up");
  return 0;
}
