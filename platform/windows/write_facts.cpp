// The owners of the folders above a write, as the security descriptors tell them.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/windows/write_facts.h"

#include "platform/files.h"
#include "platform/windows/elevation.h"
#include "platform/windows/errors.h"
#include "platform/windows/holders.h"
#include "platform/windows/text.h"

namespace orvelt {
namespace {

constexpr const wchar_t* kTrustedInstaller =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The volume's root as GetDriveTypeW and GetVolumeInformationW take it: "C:\" even for a
// path in the long form, which GetVolumePathNameW needs past MAX_PATH.
std::optional<std::wstring> volumeRootOf(const std::wstring& fullPath) {
  const std::wstring path = longPathForm(fullPath);
  std::wstring volume(path.size() + 2, L'\0');
  if (!GetVolumePathNameW(path.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) {
    return std::nullopt;
  }
  volume.resize(wcslen(volume.c_str()));
  if (startsWith(volume, L"\\\\?\\") && volume.size() == 7 && volume[5] == L':') {
    volume.erase(0, 4);
  }
  return volume;
}

DriveKind driveKindOfRoot(const std::wstring& root) {
  switch (GetDriveTypeW(root.c_str())) {
    case DRIVE_FIXED: return DriveKind::Fixed;
    case DRIVE_REMOVABLE: return DriveKind::Removable;
    case DRIVE_RAMDISK: return DriveKind::RamDisk;
    case DRIVE_REMOTE: return DriveKind::Remote;
    case DRIVE_CDROM: return DriveKind::CdRom;
    default: return DriveKind::Unknown;
  }
}

// The account that runs Orvelt (TokenUser), and TrustedInstaller's service SID.
struct Accounts {
  std::vector<BYTE> running;
  LocalMemory trustedInstaller;
};

bool accountsOf(Accounts& accounts) {
  KernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  accounts.running.resize(size);
  if (size == 0 ||
      !GetTokenInformation(token.get(), TokenUser, accounts.running.data(), size, &size)) {
    return false;
  }
  return ConvertStringSidToSidW(kTrustedInstaller, accounts.trustedInstaller.put()) != 0;
}

Owner ownerOf(PSID owner, const Accounts& accounts) {
  if (IsWellKnownSid(owner, WinLocalSystemSid) ||
      IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
      EqualSid(owner, accounts.trustedInstaller.get())) {
    return Owner::Trusted;
  }
  const auto* running = reinterpret_cast<const TOKEN_USER*>(accounts.running.data());
  return EqualSid(owner, running->User.Sid) ? Owner::RunningAccount : Owner::SomeoneElse;
}

// "PC1\ann", "NT AUTHORITY\SYSTEM"; a SID that names nobody here as its text.
std::string accountName(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameLength = 256;
  DWORD domainLength = 256;
  SID_NAME_USE use{};
  if (LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use)) {
    const std::wstring whole =
        domain[0] != L'\0' ? std::wstring(domain) + L"\\" + name : std::wstring(name);
    return ansiFromWideAsCommandLine(whole);
  }
  LocalMemory text;
  if (ConvertSidToStringSidW(sid, reinterpret_cast<wchar_t**>(text.put()))) {
    return ansiFromWideAsCommandLine(static_cast<const wchar_t*>(text.get()));
  }
  return "an account Orvelt cannot name";
}

// The owner of what the handle holds, and its name.
bool ownerOfHandle(HANDLE handle, const Accounts& accounts, Owner& owner, std::string& name,
                   std::string& why) {
  PSID sid = nullptr;
  LocalMemory descriptor;
  const DWORD error = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid,
                                      nullptr, nullptr, nullptr, descriptor.put());
  if (error != ERROR_SUCCESS || sid == nullptr) {
    owner = Owner::Unknown;
    why = windowsErrorText(error != ERROR_SUCCESS ? error : ERROR_INVALID_SECURITY_DESCR);
    return false;
  }
  owner = ownerOf(sid, accounts);
  name = accountName(sid);
  return true;
}

FileHandle openLevel(const std::wstring& level, bool follow) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return FileHandle(CreateFileW(longPathForm(level).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
}

// Where the levels begin: "C:\", "\\?\C:\", "\\?\Volume{...}\".
size_t rootLength(const std::wstring& path) {
  const size_t start = startsWith(path, L"\\\\?\\") ? 4 : 0;
  const size_t separator = path.find(L'\\', start);
  return separator == std::wstring::npos ? path.size() : separator + 1;
}

}  // namespace

DriveKind driveKindOf(const std::wstring& fullPath) {
  const std::optional<std::wstring> root = volumeRootOf(fullPath);
  return root ? driveKindOfRoot(*root) : DriveKind::Unknown;
}

std::optional<std::string> finalPathOf(HANDLE file) {
  // A volume mounted in a folder without a letter has no DOS path: then its GUID path, the
  // same for the folder and the file on it. A short buffer first, then the longest path
  // there is: the documentation answers a short buffer with the size it needs, Wine with 0
  // and ERROR_MORE_DATA (and it tells no path much longer than MAX_PATH at all: none then).
  for (const DWORD volume : {DWORD{VOLUME_NAME_DOS}, DWORD{VOLUME_NAME_GUID}}) {
    for (const size_t room : {size_t{MAX_PATH}, size_t{32768}}) {
      std::wstring path(room, L'\0');
      const DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(room),
                                                     FILE_NAME_NORMALIZED | volume);
      if (length > 0 && length < room) {
        path.resize(length);
        return utf8FromWide(path);
      }
      const DWORD error = GetLastError();
      const bool tooShort = length >= room || error == ERROR_MORE_DATA ||
                            error == ERROR_INSUFFICIENT_BUFFER || error == ERROR_NOT_ENOUGH_MEMORY;
      if (!tooShort) break;
      if (room > MAX_PATH) return std::nullopt;
    }
  }
  return std::nullopt;
}

WriteFacts gatherWriteFacts(const std::wstring& fullPath) {
  WriteFacts facts;
  facts.windowsPaths = true;
  facts.elevated = processIsElevated().value_or(false);
  if (!facts.elevated) return facts;
  const std::optional<std::wstring> root = volumeRootOf(fullPath);
  if (!root) return facts;
  facts.drive = driveKindOfRoot(*root);
  // By a handle of the volume's root: asked by name, Wine reads the label too and complains
  // on standard error where it cannot.
  DWORD flags = 0;
  const FileHandle volume = openLevel(*root, false);
  facts.persistentAcls = volume &&
                         GetVolumeInformationByHandleW(volume.get(), nullptr, 0, nullptr, nullptr,
                                                       &flags, nullptr, 0) &&
                         (flags & FILE_PERSISTENT_ACLS) != 0;
  const bool local = facts.drive == DriveKind::Fixed || facts.drive == DriveKind::Removable ||
                     facts.drive == DriveKind::RamDisk;
  if (!local || !facts.persistentAcls) return facts;

  // "C:", "C:\ProgramData", "C:\ProgramData\Orvelt": each as its name says.
  const size_t first = rootLength(fullPath);
  const size_t separator = fullPath.find_last_of(L'\\');
  const std::wstring folder = fullPath.substr(0, separator == std::wstring::npos ? 0 : separator);
  std::vector<std::wstring> levels{fullPath.substr(0, first)};
  for (size_t end = first + 1; end <= folder.size(); ++end) {
    if ((end == folder.size() || folder[end] == L'\\') && folder[end - 1] != L'\\') {
      levels.push_back(folder.substr(0, end));
    }
  }
  Accounts accounts;
  const bool known = accountsOf(accounts);
  for (const std::wstring& name : levels) {
    PathLevel level;
    level.shown = ansiFromWideAsCommandLine(name);
    const FileHandle handle = openLevel(name, false);
    if (!handle) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return facts;
      level.why = windowsErrorText(error);
    } else if (!known) {
      level.why = windowsErrorText(ERROR_NO_TOKEN);
    } else if (ownerOfHandle(handle.get(), accounts, level.owner, level.ownerName, level.why)) {
      // Only a name surrogate redirects; a cloud folder's placeholder is a folder like any.
      FILE_ATTRIBUTE_TAG_INFO tag{};
      if (GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
        level.reparsePoint = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                             isNameSurrogate(tag.ReparseTag);
      }
    }
    facts.levels.push_back(std::move(level));
  }
  facts.folderFound = true;
  // The folder a write goes into, links followed: its owner, and its final path from the
  // same handle, so that what is compared after the open is what was judged.
  const FileHandle reached = openLevel(levels.back(), true);
  std::string why;
  if (reached && known &&
      ownerOfHandle(reached.get(), accounts, facts.reachedOwner, facts.reachedOwnerName, why)) {
    facts.folderFinalPath = finalPathOf(reached.get());
  }
  return facts;
}

}  // namespace orvelt
