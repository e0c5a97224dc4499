// Reading programs for the decoder: small files, read whole.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/image_io.h"

namespace tavrix {
namespace {

[[noreturn]] void fail(const std::string& name, const std::string& reason) { throw FileError(name + ": " + reason); }

// Reads to the end, or to one byte past the longest program.
std::vector<uint8_t> readUpToLimit(int fd, const std::string& name) {
  std::vector<uint8_t> bytes(kMaxPrgFileSize + 1);
  size_t size = 0;
  while (size < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + size, bytes.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(name, std::strerror(errno));
    if (n == 0) break;
    size += size_t(n);
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace

std::vector<uint8_t> readProgram(const std::string& path) {
  // Pipes and devices are refused unopened: reading them may never end.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) fail(path, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) fail(path, "is a folder, not a program file");
  if (S_ISFIFO(st.st_mode)) fail(path, "is a named pipe, not a program file");
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) fail(path, "is a device, not a program file");
  if (!S_ISREG(st.st_mode)) fail(path, "is a socket, not a program file");
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(path, std::strerror(errno));
  std::vector<uint8_t> bytes;
  try {
    bytes = readUpToLimit(fd, path);
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
  if (bytes.empty()) fail(path, "empty file");
  return bytes;
}

std::vector<uint8_t> readProgramFromStream(int fd, const std::string& name) {
  std::vector<uint8_t> bytes = readUpToLimit(fd, name);
  if (bytes.empty()) fail(name, "empty file");
  return bytes;
}

DecodedPrg decodeProgram(std::span<const uint8_t> bytes, const std::string& name) {
  try {
    return decodePrg(bytes);
  } catch (const NotTavrixPicture& e) {
    fail(name, e.what());
  }
}

}  // namespace tavrix
