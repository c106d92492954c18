#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/output_stream.h"

namespace orvelt {

OutputStream::OutputStream(Which which)
    : handle_(which == Which::Output ? STDOUT_FILENO : STDERR_FILENO) {
  // Started with it closed: its number stays taken, so that no file opened later (the log,
  // the machine) becomes standard output, and every write fails as it would have.
  const int fd = static_cast<int>(handle_);
  if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
    problem_ = std::strerror(EBADF);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

bool OutputStream::write(std::string_view bytes) {
  if (!problem_.empty()) return false;
  while (!bytes.empty()) {
    const ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      problem_ = written < 0 ? std::strerror(errno) : "nothing was taken";
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace orvelt
