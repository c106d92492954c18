// The key kept as a list (the host's stand-in, the test double): how a write changes it, and
// the stand-in's file as the stand-ins page fixes it.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "firmware/test_scratch.h"

#ifndef _WIN32
#include "platform/stand_in/registry_file.h"
#endif

namespace orvelt {
namespace {

// Builds a string value: `number` stays empty, which is what sets it apart from a DWORD in
// comparisons.
RegistryValue text(std::string name, std::string value) {
  return {std::move(name), std::move(value), std::nullopt};
}

// Each case gives a key, one write to it and the whole key expected afterwards, so the order of
// the values is checked along with their contents.
TEST(ApplyToKey, RewritesInPlaceAppendsNewValuesThenRemoves) {
  struct Case {
    const char* what;
    std::vector<RegistryValue> key;
    std::vector<RegistryValue> values;
    std::vector<std::string> removed;
    std::vector<RegistryValue> after;
  } const cases[] = {
      {"a new key", {}, {text("A", "1"), {"S", "", 3u}}, {}, {text("A", "1"), {"S", "", 3u}}},
      {"written again, in another case",
       {text("A", "1"), text("B", "2")},
       {text("b", "3")},
       {},
       {text("A", "1"), text("b", "3")}},
      {"a new value after the old ones",
       {text("A", "1")},
       {text("C", "3")},
       {},
       {text("A", "1"), text("C", "3")}},
      {"removed in any case, a missing name is nothing",
       {text("A", "1"), text("B", "2")},
       {},
       {"a", "Z"},
       {text("B", "2")}},
  };
  for (const Case& c : cases) {
    // A copy, because applyToKey changes the key in place and the cases are const.
    std::vector<RegistryValue> key = c.key;
    applyToKey(key, c.values, c.removed);
    // Equality compares names exactly, unlike sameValueName: in the second case "b" must have
    // replaced the name "B" as well as its text.
    EXPECT_EQ(key, c.after) << c.what;
  }
}

// The round trip is not exact: the number 12 is written as "12" and comes back as text, so the
// expected key differs from the one written. The owner's name holds an "=" to show that later ones
// stay in the text.
TEST(StandInRegistryText, IsANameAndValueALineAndReadsBack) {
  const std::vector<RegistryValue> key{
      text("OWNERDATA.OWNERNAME", "M\u00FCller = Ann"), {"Status", "", 12u}, text("Empty", "")};
  const std::string file = "OWNERDATA.OWNERNAME=M\u00FCller = Ann\nStatus=12\nEmpty=\n";
  EXPECT_EQ(standInRegistryText(key), file);
  EXPECT_EQ(parseStandInRegistry(file),
            (std::vector<RegistryValue>{text("OWNERDATA.OWNERNAME", "M\u00FCller = Ann"),
                                        text("Status", "12"), text("Empty", "")}));
  // What a hand may have left: a line without "=", no LF at the end.
  EXPECT_EQ(parseStandInRegistry("odd line\nA=1"),
            (std::vector<RegistryValue>{text("odd line", ""), text("A", "1")}));
  // Empty text has no lines, so it gives no values rather than one with an empty name.
  EXPECT_TRUE(parseStandInRegistry("").empty());
}

#ifndef _WIN32
// Follows one file through two registry objects, with a line added by hand between them.
TEST(StandInRegistry, IsTheFileWrittenWholeAndCreatedWhenMissing) {
  const auto folder = testing::freshTestFolder("stand-in-registry");
  const std::string path = (folder / "registry.txt").string();
  StandInRegistry registry(systemFiles(), path);
  EXPECT_EQ(registry.unavailable(), "");
  // Filled beforehand to show that open() replaces the list it is given instead of adding to it.
  std::vector<std::string> names{"stale"};
  std::string why;
  ASSERT_EQ(registry.open(names, why), RegistryStep::Done) << why;
  EXPECT_TRUE(names.empty());
  // Zero is a number that is present, so it is written as "Status=0" and not as an empty text.
  ASSERT_EQ(registry.write({text("A", "1"), {"Status", "", 0u}}, {}, why), RegistryStep::Done);
  EXPECT_EQ(testing::fileBytes(path), "A=1\nStatus=0\n");

  { std::ofstream(path, std::ios::binary | std::ios::app) << "Note=kept\n"; }
  // A second object has to take its values from the disk, the added line included.
  StandInRegistry again(systemFiles(), path);
  ASSERT_EQ(again.open(names, why), RegistryStep::Done) << why;
  EXPECT_EQ(names, (std::vector<std::string>{"A", "Status", "Note"}));
  // Status keeps its place ahead of Note although its value changes, B goes to the end, and A is
  // removed.
  ASSERT_EQ(again.write({{"Status", "", 4u}, text("B", "2")}, {"A"}, why), RegistryStep::Done);
  EXPECT_EQ(testing::fileBytes(path), "Status=4\nNote=kept\nB=2\n");
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator{}),
            1);
}

TEST(StandInRegistry, WithoutItsVariableThereIsNoRegistryAndAFolderIsNoFile) {
  EXPECT_EQ(StandInRegistry(systemFiles(), "").unavailable(),
            "ORVELT_SIMULATED_REGISTRY is not set: this machine has no registry");
  const auto folder = testing::freshTestFolder("stand-in-registry-folder");
  StandInRegistry registry(systemFiles(), folder.string());
  std::vector<std::string> names;
  std::string why;
  EXPECT_EQ(registry.open(names, why), RegistryStep::Failed);
  EXPECT_FALSE(why.empty());
  // The folder "no" is never made. Opening still succeeds, since a missing file counts as an empty
  // key, and the failure shows only when write() has to create the file.
  StandInRegistry missingFolder(systemFiles(), (folder / "no" / "registry.txt").string());
  ASSERT_EQ(missingFolder.open(names, why), RegistryStep::Done);
  EXPECT_EQ(missingFolder.write({text("A", "1")}, {}, why), RegistryStep::Failed);
  EXPECT_FALSE(why.empty());
}
#endif

}  // namespace
}  // namespace orvelt
