// The owner rules of an elevated write.
#include "platform/write_rules.h"

namespace orvelt {
namespace {

bool local(DriveKind drive) {
  return drive == DriveKind::Fixed || drive == DriveKind::Removable || drive == DriveKind::RamDisk;
}

bool mayOwnFolder(Owner owner) { return owner == Owner::Trusted || owner == Owner::RunningAccount; }

std::string unknownOwnerText(const PathLevel& level) {
  return "Orvelt cannot tell who owns the folder '" + level.shown + "' (" + level.why +
         "), so it does not write there as this account.";
}

std::string foreignFolderText(std::string_view folder, std::string_view owner) {
  const std::string name(folder);
  return "The folder '" + name + "' belongs to '" + std::string(owner) +
         "', who could redirect what Orvelt writes there as this account: give it to the "
         "Administrators (icacls \"" +
         name + "\" /setowner *S-1-5-32-544 /T /L) or let Orvelt create it.";
}

std::string foreignLinkText(const PathLevel& level) {
  return "The folder '" + level.shown + "' is a link that belongs to '" + level.ownerName +
         "', who could redirect what Orvelt writes there as this account: remove the link, or "
         "give it to the Administrators (icacls \"" +
         level.shown + "\" /setowner *S-1-5-32-544 /L).";
}

bool isSeparator(char c, bool windows) { return c == '/' || (windows && c == '\\'); }

std::string_view withoutEndSeparators(std::string_view path, bool windows) {
  while (!path.empty() && isSeparator(path.back(), windows)) path.remove_suffix(1);
  return path;
}

}  // namespace

WriteJudgement judgeWrite(const WriteFacts& facts) {
  WriteJudgement judgement;
  if (!facts.elevated || !local(facts.drive) || !facts.persistentAcls) return judgement;
  const auto refuse = [&judgement](std::string problem) {
    judgement.refused = true;
    judgement.problem = std::move(problem);
    return judgement;
  };
  // Windows' own junctions (Documents and Settings, All Users) belong to the trusted
  // accounts; anyone else's link could be turned to another folder at any time.
  for (const PathLevel& level : facts.levels) {
    if (!level.reparsePoint) continue;
    if (level.owner == Owner::Unknown) return refuse(unknownOwnerText(level));
    if (level.owner != Owner::Trusted) return refuse(foreignLinkText(level));
  }
  if (facts.folderFound && !facts.levels.empty()) {
    const PathLevel& folder = facts.levels.back();
    if (folder.owner == Owner::Unknown) return refuse(unknownOwnerText(folder));
    if (!mayOwnFolder(folder.owner))
      return refuse(foreignFolderText(folder.shown, folder.ownerName));
    // A trusted link to someone else's folder is that folder.
    if (facts.reachedOwner == Owner::Unknown) {
      return refuse(unknownOwnerText(
          {folder.shown, Owner::Unknown, {}, true, "the folder it leads to cannot be opened"}));
    }
    if (!mayOwnFolder(facts.reachedOwner)) {
      return refuse(foreignFolderText(folder.shown, facts.reachedOwnerName));
    }
  }
  // Someone who owns a level above may rename the folder away and put another in its place,
  // after the check and before the open; a link's target has parents nobody checked.
  for (const PathLevel& level : facts.levels) {
    if (!mayOwnFolder(level.owner) || level.reparsePoint) judgement.confirmFinalPath = true;
  }
  return judgement;
}

bool landedInCheckedFolder(const WriteFacts& facts, const WriteJudgement& judgement,
                           const std::optional<std::string>& fileFinalPath) {
  if (!facts.folderFinalPath || !fileFinalPath) return !judgement.confirmFinalPath;
  const bool windows = facts.windowsPaths;
  const std::string_view file = *fileFinalPath;
  size_t leaf = file.size();
  while (leaf > 0 && !isSeparator(file[leaf - 1], windows)) --leaf;
  if (leaf == 0 || leaf == file.size()) return false;
  return withoutEndSeparators(file.substr(0, leaf), windows) ==
         withoutEndSeparators(*facts.folderFinalPath, windows);
}

std::string redirectedText(std::string_view shownName) {
  return "'" + std::string(shownName) +
         "' was not in the folder Orvelt checked when it was opened (a folder on the way was "
         "swapped or redirected); nothing was written";
}

}  // namespace orvelt
