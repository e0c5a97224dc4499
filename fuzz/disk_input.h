#pragma once
// What a disk_fuzzer input asks for, and how it is written: shared by the fuzzer and the seed
// corpus maker. Byte 0: bit 0 set, the names are the user's text, made into disk names as
// tavrix-cli makes them (petsciiName, diskFileNames); clear, they go to the writer as they
// are. Then the disk's name (a length byte, that many bytes), then files while bytes last:
// a name (a length byte and its bytes), the size (two bytes, low first) and a byte the
// file's content is made from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrix::fuzz {

struct DiskRequest {
  bool namesAsTyped = false;
  std::string diskName;
  struct File {
    std::string name;
    uint16_t size = 0;
    uint8_t content = 0;
  };
  std::vector<File> files;
};

// More files than a directory holds (144), so that a full one is reached.
constexpr size_t kMaxDiskFiles = 200;

inline DiskRequest decodeDiskRequest(const uint8_t* data, size_t size) {
  size_t at = 0;
  auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  auto text = [&]() {
    const size_t length = std::min<size_t>(byte(), size - std::min(at, size));
    std::string s(reinterpret_cast<const char*>(data) + at, length);
    at += length;
    return s;
  };
  DiskRequest r;
  r.namesAsTyped = (byte() & 1) != 0;
  r.diskName = text();
  while (at < size && r.files.size() < kMaxDiskFiles) {
    DiskRequest::File f;
    f.name = text();
    f.size = uint16_t(byte() | byte() << 8);
    f.content = byte();
    r.files.push_back(f);
  }
  return r;
}

inline std::string encodeDiskRequest(const DiskRequest& r) {
  std::string out(1, char(r.namesAsTyped ? 1 : 0));
  auto text = [&](const std::string& s) {
    out += char(std::min<size_t>(s.size(), 255));
    out += s.substr(0, 255);
  };
  text(r.diskName);
  for (const DiskRequest::File& f : r.files) {
    text(f.name);
    out += char(f.size & 0xFF);
    out += char(f.size >> 8);
    out += char(f.content);
  }
  return out;
}

// A file's bytes: a pattern of its size and content byte, different in every block.
inline std::vector<uint8_t> diskFileBytes(const DiskRequest::File& f) {
  std::vector<uint8_t> bytes(f.size);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(f.content + i * 7 + i / 254);
  return bytes;
}

}  // namespace tavrix::fuzz
