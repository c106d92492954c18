// Which file a path names, as the file system tells it: one file under two names (a link,
// another spelling of the path, a share and its local folder) has one identity, so "the same
// file" never rests on how two texts are spelled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvelt {

struct FileIdentity {
  uint64_t device = 0;  // st_dev on the host; the volume's serial number on Windows
  uint64_t file = 0;    // st_ino on the host; the file index on Windows

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path`, links followed; none when there is no such file or
// it cannot be told.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// Two files are one only when both identities are known and equal: a file that does not
// exist yet is no other file.
bool sameFile(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b);

}  // namespace orvelt
