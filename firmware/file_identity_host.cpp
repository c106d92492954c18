// The host's identity of a file: its device and inode numbers.
#include <sys/stat.h>

#include "firmware/file_identity.h"

namespace orvelt {

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

}  // namespace orvelt
