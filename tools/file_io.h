// Whole-file reads and writes for kvtool's commands; errors name the path
// and the system's reason. A read opens the path once and takes only a
// regular file within kMaxInputFile; a write goes into a new temporary
// file in the target folder that then replaces the entry of that name, and
// never through a link.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/printable.h"
#include "base/result.h"

namespace kv::tool {

// The largest file a command reads: every input of this system (a program
// image, an executable with its payload, a picture) is far smaller.
inline constexpr std::uint64_t kMaxInputFile = 64u << 20;

// A file descriptor closed when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  // Closes now; the close's own error, or 0.
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

// What a non-regular file is, for the messages.
inline const char* file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a link";
  return "not a regular file";
}

inline Result<std::vector<std::uint8_t>> read_file(const std::string& path) {
  const std::string shown = printable(path);
  // Non-blocking, so that opening a FIFO does not wait for a writer; the
  // kind is then taken from what was opened, not from a second look.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    return make_error(ErrorCode::kIo, "cannot read " + shown + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return make_error(ErrorCode::kIo, "cannot read " + shown + ": " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) {
    return make_error(ErrorCode::kRefused, "cannot read " + shown + ": it is " +
                                               file_kind(st.st_mode) + ", not a regular file");
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kMaxInputFile) {
    return make_error(ErrorCode::kRefused, "cannot read " + shown + ": " + std::to_string(size) +
                                               " bytes is more than the " +
                                               std::to_string(kMaxInputFile >> 20) +
                                               " MiB that a command reads");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t done = 0;
  // The size was taken before the read: a file that grows meanwhile is
  // read as far as that size, one that shrinks ends the read early.
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return make_error(ErrorCode::kIo, "cannot read " + shown + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// Opens folder `name` inside the open folder `parent`, creating it when it
// is missing; a link is refused. `shown` names the folder in the messages.
inline Result<int> open_folder(int parent, const std::string& name, const std::string& shown) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(parent, name.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) {
      return make_error(ErrorCode::kIo,
                        "cannot make the folder " + shown + ": " + std::strerror(errno));
    }
    fd = ::openat(parent, name.c_str(), kFlags);
  }
  if (fd >= 0) return fd;
  const int error = errno;
  struct stat st {};
  if ((error == ELOOP || error == ENOTDIR) &&
      ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return make_error(ErrorCode::kRefused, "the folder " + shown + " is " + file_kind(st.st_mode) +
                                               "; nothing is written through it");
  }
  return make_error(ErrorCode::kIo,
                    "cannot open the folder " + shown + ": " + std::strerror(error));
}

// Writes `relative` (a path of plain names, the folders made as needed)
// inside the folder `base`, the one path the user gave: into a new
// temporary file in the target folder, which then replaces the entry of
// that name. A folder below `base` that is a link is not followed; an
// existing entry is never opened (a hard link to a file elsewhere stays as
// it was), and one that is not a regular file (a link, a FIFO, a folder)
// is refused.
inline Status write_replacing(const std::filesystem::path& base,
                              const std::filesystem::path& relative,
                              std::span<const std::uint8_t> data) {
  std::filesystem::path reached = base.empty() ? "." : base;
  FileDescriptor folder(::open(reached.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    return make_error(ErrorCode::kIo, "cannot open the folder " + printable(reached.string()) +
                                          ": " + std::strerror(errno));
  }
  for (const auto& part : relative.parent_path()) {
    reached /= part;
    if (part == "." || part == ".." || part.empty() || part.is_absolute()) {
      return make_error(ErrorCode::kRefused,
                        "cannot write " + printable(relative.string()) + ": not a plain path");
    }
    auto next = open_folder(folder.get(), part.string(), printable(reached.string()));
    if (!next) return next.error();
    folder = FileDescriptor(*next);
  }
  const std::string name = relative.filename().string();
  const std::string shown = printable((reached / name).string());
  struct stat entry {};
  if (::fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(entry.st_mode)) {
      return make_error(ErrorCode::kRefused, "'" + printable(name) + "': the entry in " +
                                                 printable(reached.string()) +
                                                 " is not a regular file; it is left as it is");
    }
  } else if (errno != ENOENT) {
    return make_error(ErrorCode::kIo, "'" + shown + "': " + std::strerror(errno));
  }
  std::string temporary;
  FileDescriptor out;
  for (int attempt = 0; out.get() < 0 && attempt < 100; ++attempt) {
    temporary = ".kvtool-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
    out = FileDescriptor(::openat(folder.get(), temporary.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0 && errno != EEXIST) break;
  }
  if (out.get() < 0) {
    return make_error(ErrorCode::kIo,
                      "'" + shown + "': no temporary file: " + std::strerror(errno));
  }
  std::size_t done = 0;
  int error = 0;
  while (done < data.size() && error == 0) {
    const ssize_t n = ::write(out.get(), data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      error = n < 0 ? errno : EIO;
    else
      done += static_cast<std::size_t>(n);
  }
  if (const int closed = out.close(); error == 0) error = closed;
  if (error == 0 && ::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    return make_error(ErrorCode::kIo, "'" + shown + "': " + std::strerror(error));
  }
  return Ok{};
}

// Replaces the file at `path` with the bytes, as write_replacing does.
inline Status write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path p(path);
  return write_replacing(p.parent_path(), p.filename(), bytes);
}

// Standard output after a listing: a full disk or a closed pipe is an
// error, not a listing cut short in silence.
inline Status listing_written() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return make_error(ErrorCode::kIo, "cannot write the listing");
  }
  return Ok{};
}

inline Status write_listing(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return listing_written();
}

}  // namespace kv::tool
