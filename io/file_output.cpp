// Writing files whole or not at all: a temporary beside the target, fsync, rename.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "io/image_io.h"

namespace tavrix {
namespace {

[[noreturn]] void fail(const std::string& path, int error) { throw FileError(path + ": " + std::strerror(error)); }

// Opens a new, unique temporary beside `path`. O_CREAT with mode 0666 gives it the
// permissions of any newly created file (the umask applies), unlike mkstemp's 0600.
int createTemporary(const std::string& path, std::string& tempPath) {
  const size_t slash = path.rfind('/');
  const std::string prefix = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." +
                             path.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::mt19937_64 pick(std::random_device{}() ^ uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = prefix;
    for (int i = 0; i < 6; ++i) tempPath += kChars[pick() % (sizeof kChars - 1)];
    const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Renames the finished temporary onto the target; with Existing::Keep only where nothing
// is, also when something appeared there during the conversion.
int moveInPlace(const std::string& tempPath, const std::string& target, Existing existing) {
  if (existing == Existing::Replace) return rename(tempPath.c_str(), target.c_str());
  if (renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without RENAME_NOREPLACE: a hard link fails where a file exists.
  if (link(tempPath.c_str(), target.c_str()) != 0) return -1;
  unlink(tempPath.c_str());
  return 0;
}

}  // namespace

std::string nonRegularKind(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a named pipe";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  return "a socket";
}

void writeFileAtomically(const std::string& path, const uint8_t* data, size_t size, Existing existingFile) {
  if (path.empty()) throw FileError("(no file name): " + std::string(std::strerror(ENOENT)));
  struct stat existing {};
  const bool replacing = stat(path.c_str(), &existing) == 0;
  if ((replacing && S_ISDIR(existing.st_mode)) || path.back() == '/') fail(path, EISDIR);
  // A rename would put a file where the pipe or device was: /dev/stdout would stop being one.
  if (replacing && !S_ISREG(existing.st_mode)) throw FileError(path + ": is " + nonRegularKind(path) + ", not a regular file");
  if (replacing && existingFile == Existing::Keep) fail(path, EEXIST);
  // Writing through the link keeps the link; a rename over it would replace it.
  std::string target = path;
  if (char* real = realpath(path.c_str(), nullptr)) {
    target = real;
    free(real);
  }

  std::string tempPath;
  const int fd = createTemporary(target, tempPath);
  if (fd < 0) fail(path, errno);

  int error = 0;
  // Replacing a file keeps its permissions, as overwriting it in place would.
  if (replacing && fchmod(fd, existing.st_mode & 07777) != 0) error = errno;
  for (size_t done = 0; error == 0 && done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    else done += size_t(n);
  }
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && moveInPlace(tempPath, target, existingFile) != 0) error = errno;
  if (error != 0) {
    unlink(tempPath.c_str());
    fail(path, error);
  }
  // The folder is not synced: after a power cut the rename is there or not, and either way the
  // file under the name is whole. Syncing it cost 4 ms a file here, a tenth of a conversion.
}

void savePng(const Picture& picture, const std::string& path, Existing existing) {
  const std::vector<uint8_t> bytes = encodePng(picture);
  writeFileAtomically(path, bytes.data(), bytes.size(), existing);
}

void savePrg(const PrgImage& prg, const std::string& path, Existing existing) {
  if (prg.length <= 0 || prg.length > kPrgImageSize)
    throw FileError(path + ": nothing to save, the conversion has not finished");
  writeFileAtomically(path, prg.bytes.data(), size_t(prg.length), existing);
}

void writeToDescriptor(int fd, const uint8_t* data, size_t size, const std::string& name) {
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(name, errno);
    done += size_t(n);
  }
}

}  // namespace tavrix
