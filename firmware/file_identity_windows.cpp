// Windows' identity of a file: the serial number of its volume and its file index, which
// together name one file on the computer (GetFileInformationByHandle). A handle that may
// only read attributes is enough, and it shares everything, so an open file is told too.
#include <windows.h>

#include "firmware/file_identity.h"

namespace orvelt {

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = GetFileInformationByHandle(file, &information) != 0;
  CloseHandle(file);
  if (!known) return std::nullopt;
  return FileIdentity{
      information.dwVolumeSerialNumber,
      static_cast<uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
}

}  // namespace orvelt
