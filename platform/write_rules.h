// Where an elevated Orvelt may write: the rules over the facts a platform gathers of the
// folders above a file it writes (the log, a backup, an export, a table). A user who owns a
// folder there, or a link on the way, could point it elsewhere and have this account create
// or append to any file it names. Pure: the platform gathers the facts, these decide.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelt {

// The kind of disk a folder is on, as GetDriveTypeW tells it.
enum class DriveKind : uint8_t { Fixed, Removable, RamDisk, Remote, CdRom, Unknown };

// Who owns a folder, as far as the rules care. Trusted: SYSTEM, the Administrators or
// TrustedInstaller (on the host uid 0).
enum class Owner : uint8_t { Trusted, RunningAccount, SomeoneElse, Unknown };

// One existing level of a path, as seen without following a link at it.
struct PathLevel {
  std::string shown;  // its full path, as messages show it
  Owner owner = Owner::Unknown;
  std::string ownerName;      // "PC1\ann", or the SID's text when it has no name
  bool reparsePoint = false;  // a junction, a symbolic link (the host: a symbolic link)
  std::string why;            // Unknown: why the owner could not be read
};

struct WriteFacts {
  bool elevated = false;
  DriveKind drive = DriveKind::Unknown;
  bool persistentAcls = false;  // FILE_PERSISTENT_ACLS: NTFS, ReFS; not FAT, exFAT
  bool windowsPaths = false;    // '\\' separates levels too
  // The existing levels of the file's folder from the top down ("C:\", "C:\ProgramData",
  // ...); `folderFound` when the last one is the file's folder itself.
  std::vector<PathLevel> levels;
  bool folderFound = false;
  // The file's folder as reached (links followed): its owner, and its final path
  // (GetFinalPathNameByHandleW; the host: /proc/self/fd) when it could be read.
  Owner reachedOwner = Owner::Unknown;
  std::string reachedOwnerName;
  std::optional<std::string> folderFinalPath;
};

struct WriteJudgement {
  bool refused = false;
  std::string problem;  // the refusal, worded whole
  // The opened file must turn out to be in the folder checked: some level above is owned by
  // another account, who could swap it between the check and the open.
  bool confirmFinalPath = false;
};

// No rule where Orvelt is not elevated, on a share, a CD or an unknown disk, or on a volume
// without persistent ACLs (there is no owner to trust). Else a link on the way that the
// trusted accounts do not own is refused, and so is a folder that belongs to anyone but
// them and the running account.
WriteJudgement judgeWrite(const WriteFacts& facts);

// Whether a file opened after the check is in the folder that was checked: the file's final
// path is the checked folder's and its own name. Unknown final paths leave it to the owners
// above (`judgement.confirmFinalPath` false: nobody else could have swapped a level).
bool landedInCheckedFolder(const WriteFacts& facts, const WriteJudgement& judgement,
                           const std::optional<std::string>& fileFinalPath);

// The refusal of a file that was not in the checked folder when it was opened.
std::string redirectedText(std::string_view shownName);

}  // namespace orvelt
