/*
 * Runs byte strings through forEachAssignmentLine and checks what its callback gets: line numbers,
 * text and the counts of dropped bytes. Inputs are raw bytes, either single-byte or widened to
 * UTF-16, and each collected line is flattened to one string so that a single comparison covers
 * number, text and counts. The other cases pin the length limit, the early stop and the wording of
 * the warning.
 */
#include "edit/assignment_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvelt {
namespace {

std::vector<AssignmentLine> linesOf(std::string_view bytes) {
  std::vector<AssignmentLine> lines;
  forEachAssignmentLine(bytes, [&lines](const AssignmentLine& line) {
    lines.push_back(line);
    return true;
  });
  return lines;
}

// Puts a zero byte before (big-endian) or after each character, so A becomes 00 41 or 41 00; the
// mark goes in front as it is.
std::string utf16(std::string_view mark, std::string_view ascii, bool bigEndian) {
  std::string bytes(mark);
  for (char c : ascii) {
    if (bigEndian) bytes += '\0';
    bytes += c;
    if (!bigEndian) bytes += '\0';
  }
  return bytes;
}

TEST(AssignmentFile, NumbersEveryLineAndCountsWhatItDropped) {
  // Literals are split after \xFF or \xFE because the hex escape would take in the B that follows.
  // The \x01 in the TAB case leaves the text without raising either count.
  const struct {
    const char* what;
    std::string bytes;
    // number:text:tabs:nonAscii of each line, the last one (at the end of the bytes) included
    std::vector<std::string> lines;
  } cases[] = {
      {"LF and a last line without one", "A=1\nB=2", {"1:A=1:0:0", "2:B=2:0:0"}},
      {"CR LF, blank lines counted",
       "A=1\r\n\r\nB=2\r\n",
       {"1:A=1:0:0", "2::0:0", "3:B=2:0:0", "4::0:0"}},
      {"0xFF ends a line too",
       "A=1\xFF"
       "B=2",
       {"1:A=1:0:0", "2:B=2:0:0"}},
      {"TAB and bytes above 0x7E dropped and counted", "A=\t1\xC3\xBC\x01", {"1:A=1:1:2"}},
      {"UTF-16 LE: the mark is no line",
       utf16("\xFF\xFE", "A=\t1\r\nB=2", false),
       {"1:A=1:1:0", "2:B=2:0:0"}},
      {"UTF-16 BE: nor is its mark",
       utf16("\xFE\xFF", "A=1\nB=\xFC", true),
       {"1:A=1:0:0", "2:B=:0:1"}},
      {"a mark later on is bytes like any",
       "A=1\n\xFF\xFE"
       "B=2",
       {"1:A=1:0:0", "2::0:0", "3:B=2:0:1"}},
      {"nothing at all is one empty line", "", {"1::0:0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> got;
    for (const AssignmentLine& line : linesOf(c.bytes)) {
      EXPECT_FALSE(line.tooLong);
      got.push_back(std::to_string(line.number) + ":" + line.text + ":" +
                    std::to_string(line.tabs) + ":" + std::to_string(line.nonAscii));
    }
    EXPECT_EQ(got, c.lines);
  }
}

TEST(AssignmentFile, KeepsTheFirst407CharactersOfALongerLineAndSaysSo) {
  const std::string longest(407, 'v');
  // The second line has 409 characters and keeps 407; the third shows that the surplus is skipped,
  // not read as a line of its own.
  const std::vector<AssignmentLine> lines = linesOf(longest + "\n" + longest + "vv\nA=1");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_FALSE(lines[0].tooLong);
  EXPECT_EQ(lines[0].text, longest);
  EXPECT_TRUE(lines[1].tooLong);
  EXPECT_EQ(lines[1].text, longest);
  EXPECT_EQ(lines[2].text, "A=1");
}

TEST(AssignmentFile, StopsWhereTheCallerSays) {
  int seen = 0;
  forEachAssignmentLine("A=1\nB=2\nC=3", [&seen](const AssignmentLine& line) {
    ++seen;
    return line.number < 2;
  });
  EXPECT_EQ(seen, 2);
}

TEST(AssignmentFile, WarnsOfDroppedBytesInOneSentence) {
  const struct {
    int tabs, nonAscii;
    const char* warning;
  } cases[] = {
      {0, 0, ""},
      {1, 0, "line 4 of 'f.txt': 1 TAB was dropped"},
      {0, 1, "line 4 of 'f.txt': 1 non-ASCII byte was dropped"},
      {2, 3, "line 4 of 'f.txt': 2 TABs and 3 non-ASCII bytes were dropped"},
  };
  for (const auto& c : cases) {
    const AssignmentLine line{4, "A=1", false, c.tabs, c.nonAscii};
    EXPECT_EQ(line.droppedWarning("f.txt"), c.warning);
  }
}

}  // namespace
}  // namespace orvelt
