#include "platform/posix/output_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvelt {

PosixOutputStream::PosixOutputStream(int descriptor) : descriptor_(descriptor) {
  // Started with it closed: its number stays taken, so that no file opened later (the log,
  // the machine) becomes standard output, and every write fails as it would have.
  if (::fcntl(descriptor_, F_GETFD) == -1 && errno == EBADF) {
    failAtOnce(std::strerror(EBADF));
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0 && null != descriptor_) {
      ::dup2(null, descriptor_);
      ::close(null);
    }
  }
}

bool PosixOutputStream::writeBytes(std::string_view bytes, std::string& problem) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      problem = written < 0 ? std::strerror(errno) : "nothing was taken";
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace orvelt
