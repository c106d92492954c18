// The owner rules of an elevated write, over facts that no test machine can all produce:
// other accounts' folders and links, volumes without ACLs, shares.
#include "platform/write_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelt {
namespace {

using enum Owner;

// The owner name defaults to ann even on trusted levels, and the reason is filled in even where
// the owner is known. judgeWrite puts the name only into refusals of foreign folders and links,
// and the reason only into those of unknown owners, so the extra values stay invisible elsewhere.
PathLevel level(std::string shown, Owner owner, bool reparsePoint = false,
                std::string ownerName = "PC1\\ann") {
  // The order is that of PathLevel's members. ownerName and why are both strings, so exchanging
  // them in the struct would still compile here and mix up the messages.
  return {std::move(shown), owner, std::move(ownerName), reparsePoint, "access denied"};
}

// An elevated write into C:\ProgramData\Orvelt on a fixed NTFS disk, every level Windows'.
WriteFacts programData(Owner folderOwner, Owner aboveOwner = Trusted) {
  WriteFacts facts;
  // judgeWrite looks at the levels only when this, the drive kind and the persistent ACLs all
  // allow it. All three hold here, so a case can switch off one of them and show that it alone
  // lifts the rule.
  facts.elevated = true;
  facts.drive = DriveKind::Fixed;
  facts.persistentAcls = true;
  facts.windowsPaths = true;
  facts.levels = {level("C:\\", Trusted), level("C:\\ProgramData", aboveOwner),
                  level("C:\\ProgramData\\Orvelt", folderOwner)};
  facts.folderFound = true;
  // Without a link the folder reached is the folder itself, so both owners start out equal. The
  // junction cases below set them apart.
  facts.reachedOwner = folderOwner;
  facts.reachedOwnerName = "PC1\\ann";
  // judgeWrite reads neither this path nor windowsPaths; they matter to landedInCheckedFolder.
  facts.folderFinalPath = "\\\\?\\C:\\ProgramData\\Orvelt";
  return facts;
}

// The path in this text is that of the last level and not of a link's target, so the case of a
// trusted junction to ann's folder expects the same words.
constexpr const char* kAnnsFolder =
    "The folder 'C:\\ProgramData\\Orvelt' belongs to 'PC1\\ann', who could redirect what Orvelt "
    "writes there as this account: give it to the Administrators (icacls "
    "\"C:\\ProgramData\\Orvelt\" /setowner *S-1-5-32-544 /T /L) or let Orvelt create it.";

TEST(JudgeWrite, RefusesFoldersAndLinksOfOtherAccountsWhereTheRuleApplies) {
  WriteFacts notElevated = programData(SomeoneElse);
  notElevated.elevated = false;
  WriteFacts share = programData(SomeoneElse);
  share.drive = DriveKind::Remote;
  WriteFacts cd = programData(SomeoneElse);
  cd.drive = DriveKind::CdRom;
  WriteFacts unknownDrive = programData(SomeoneElse);
  unknownDrive.drive = DriveKind::Unknown;
  WriteFacts fat = programData(SomeoneElse);
  fat.persistentAcls = false;
  WriteFacts usbStick = programData(SomeoneElse);
  usbStick.drive = DriveKind::Removable;
  WriteFacts ramDisk = programData(SomeoneElse);
  ramDisk.drive = DriveKind::RamDisk;
  WriteFacts ownerUnread = programData(Unknown);
  WriteFacts missingFolder = programData(SomeoneElse);
  // Two trusted levels remain. reachedOwner still says SomeoneElse, but with folderFound false
  // judgeWrite skips the checks of the folder and of what it leads to, so nothing is refused.
  missingFolder.levels.pop_back();
  missingFolder.folderFound = false;
  // Windows' own junction on the way (C:\Documents and Settings) is trusted.
  WriteFacts windowsJunction = programData(Trusted);
  // The link passes because its owner is trusted, yet the final path must be confirmed: the levels
  // above its target are not among the facts.
  windowsJunction.levels[1].reparsePoint = true;
  WriteFacts annsJunctionAbove = programData(Trusted);
  annsJunctionAbove.levels[1] = level("C:\\ProgramData", SomeoneElse, true);
  // A link is anyone's to retarget but the trusted accounts': the running account's too.
  WriteFacts ownJunction = programData(RunningAccount);
  ownJunction.levels[2] = level("C:\\ProgramData\\Orvelt", RunningAccount, true, "PC1\\admin");
  WriteFacts unreadJunction = programData(Trusted);
  // An unknown owner is tested before an untrusted one, so the message gives the reason instead of
  // naming an owner that could not be read.
  unreadJunction.levels[1] = level("C:\\ProgramData", Unknown, true);
  // A trusted junction that leads to ann's folder is ann's folder.
  WriteFacts junctionToAnn = programData(Trusted);
  junctionToAnn.levels[2].reparsePoint = true;
  // The junction's own owner stays Trusted, so only the check of reachedOwner can refuse this
  // case, and the name in the message comes from reachedOwnerName.
  junctionToAnn.reachedOwner = SomeoneElse;
  WriteFacts junctionUnreached = programData(Trusted);
  junctionUnreached.levels[2].reparsePoint = true;
  // The message gives a fixed reason for an unreachable target, not the "access denied" that the
  // level carries.
  junctionUnreached.reachedOwner = Unknown;
  // A plain folder above is not refused, whoever owns it; it only makes judgeWrite ask for the
  // final path. The same goes for an owner that cannot be read, as in the next case.
  WriteFacts annAbove = programData(Trusted, SomeoneElse);
  WriteFacts unreadAbove = programData(RunningAccount, Unknown);

  // Unlike kAnnsFolder, the command has no /T, because it is meant for the link and not for a tree
  // below it.
  const std::string annsLink =
      "The folder 'C:\\ProgramData' is a link that belongs to 'PC1\\ann', who could redirect "
      "what Orvelt writes there as this account: remove the link, or give it to the "
      "Administrators (icacls \"C:\\ProgramData\" /setowner *S-1-5-32-544 /L).";
  const struct {
    const char* what;
    WriteFacts facts;
    bool refused;
    std::string problem;
    // False in each refused row, even with ann's junction above: judgeWrite returns at the
    // refusal, before the loop that sets the flag.
    bool confirmFinalPath;
  } cases[] = {
      {"not elevated: no rule", notElevated, false, "", false},
      {"a share keeps its owner's rules", share, false, "", false},
      {"a CD", cd, false, "", false},
      {"a disk of unknown kind", unknownDrive, false, "", false},
      {"FAT and exFAT keep no owner", fat, false, "", false},
      {"Windows' folder", programData(Trusted), false, "", false},
      {"the running account's folder", programData(RunningAccount), false, "", false},
      {"ann's folder", programData(SomeoneElse), true, kAnnsFolder, false},
      {"ann's folder on a USB disk", usbStick, true, kAnnsFolder, false},
      {"ann's folder on a RAM disk", ramDisk, true, kAnnsFolder, false},
      {"a folder whose owner cannot be read", ownerUnread, true,
       "Orvelt cannot tell who owns the folder 'C:\\ProgramData\\Orvelt' (access denied), so it "
       "does not write there as this account.",
       false},
      {"a missing folder is left to the open", missingFolder, false, "", false},
      {"Windows' junction on the way", windowsJunction, false, "", true},
      {"ann's junction on the way", annsJunctionAbove, true, annsLink, false},
      {"the running account's junction", ownJunction, true,
       "The folder 'C:\\ProgramData\\Orvelt' is a link that belongs to 'PC1\\admin', who could "
       "redirect what Orvelt writes there as this account: remove the link, or give it to the "
       "Administrators (icacls \"C:\\ProgramData\\Orvelt\" /setowner *S-1-5-32-544 /L).",
       false},
      {"a junction whose owner cannot be read", unreadJunction, true,
       "Orvelt cannot tell who owns the folder 'C:\\ProgramData' (access denied), so it does not "
       "write there as this account.",
       false},
      {"Windows' junction to ann's folder", junctionToAnn, true, kAnnsFolder, false},
      {"a junction to a folder that cannot be reached", junctionUnreached, true,
       "Orvelt cannot tell who owns the folder 'C:\\ProgramData\\Orvelt' (the folder it leads to "
       "cannot be opened), so it does not write there as this account.",
       false},
      // Whoever owns a level above could swap the folder after the check.
      {"Windows' folder in ann's", annAbove, false, "", true},
      {"a folder under one whose owner cannot be read", unreadAbove, false, "", true},
  };
  for (const auto& c : cases) {
    const WriteJudgement judged = judgeWrite(c.facts);
    // EXPECT lets the loop go on after a mismatch, and the row's text tells which case failed.
    EXPECT_EQ(judged.refused, c.refused) << c.what;
    EXPECT_EQ(judged.problem, c.problem) << c.what;
    EXPECT_EQ(judged.confirmFinalPath, c.confirmFinalPath) << c.what;
  }
}

// The file's path is cut after its last separator, and end separators are dropped on both sides
// before the comparison. So "/pc.log" in "/" compares two empty texts and matches, while a file in
// Orvelt2 leaves a parent that differs from Orvelt. "/a/b/" has no file name after the cut and
// fails at once.
TEST(LandedInCheckedFolder, TheFileMustBeInTheFolderChecked) {
  const struct {
    const char* what;
    bool windows;
    std::optional<std::string> folder;
    std::optional<std::string> file;
    // Counts only when one of the two paths is missing. When both are known their comparison
    // decides, which is why a file in another folder fails although this is false.
    bool confirm;
    bool landed;
  } cases[] = {
      {"in the folder", true, "\\\\?\\C:\\ProgramData\\Orvelt",
       "\\\\?\\C:\\ProgramData\\Orvelt\\pc.log", false, true},
      {"in another folder", true, "\\\\?\\C:\\ProgramData\\Orvelt",
       "\\\\?\\C:\\Windows\\System32\\pc.log", false, false},
      {"in a folder below", true, "\\\\?\\C:\\ProgramData\\Orvelt",
       "\\\\?\\C:\\ProgramData\\Orvelt\\x\\pc.log", false, false},
      {"in a folder whose name begins the same", true, "\\\\?\\C:\\ProgramData\\Orvelt",
       "\\\\?\\C:\\ProgramData\\Orvelt2\\pc.log", false, false},
      {"in a drive's root", true, "\\\\?\\C:\\", "\\\\?\\C:\\pc.log", false, true},
      {"in the host's root", false, "/", "/pc.log", false, true},
      {"the folder itself", false, "/a/b", "/a/b/", false, false},
      {"a host name with a backslash", false, "/a", "/a/x\\pc.log", false, true},
      {"... which Windows separates", true, "/a", "/a/x\\pc.log", false, false},
      {"no final path, nobody else above", true, std::nullopt, "\\\\?\\C:\\x\\pc.log", false, true},
      {"no final path, someone else above", true, "\\\\?\\C:\\x", std::nullopt, true, false},
      {"known and equal, someone else above", true, "\\\\?\\C:\\x", "\\\\?\\C:\\x\\pc.log", true,
       true},
  };
  for (const auto& c : cases) {
    WriteFacts facts;
    facts.windowsPaths = c.windows;
    facts.folderFinalPath = c.folder;
    WriteJudgement judged;
    // Set by hand, so the comparison is tested apart from judgeWrite. The owners and levels keep
    // their defaults because landedInCheckedFolder does not read them.
    judged.confirmFinalPath = c.confirm;
    EXPECT_EQ(landedInCheckedFolder(facts, judged, c.file), c.landed) << c.what;
  }
}

}  // namespace
}  // namespace orvelt
