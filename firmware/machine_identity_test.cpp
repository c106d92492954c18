#include "firmware/machine_identity.h"

#include <gtest/gtest.h>

#include "firmware/stand_in/simulated_machine.h"

namespace orvelt {
namespace {

constexpr const char* kAdvice = "; a table keyed by COMPUTERNAME serves such machines";

struct SerialCase {
  std::optional<std::string> reported;
  const char* serial;  // nullptr: no serial, `why` is the reason
  std::string why;
};

TEST(SerialNumberRule, DropsBlanksAndRefusesWhatIsNoMachinesOwn) {
  const std::string source = "the SerialNumber of Win32_BIOS";
  const auto placeholder = [&](const char* value) {
    return source + " is '" + value + "', a maker's placeholder and no machine's own" + kAdvice;
  };
  // clang-format off
  const SerialCase cases[] = {
      {"PC1",                       "PC1",       ""},
      {"  5CG1234XYZ \t\r\n",       "5CG1234XYZ", ""},
      {"A B",                       "A B",       ""},   // blanks inside stay
      {"None of these",             "None of these", ""},
      {"12345678901",               "12345678901", ""},
      {"0000000001",                "0000000001", ""},
      {"O.E.M.",                    "O.E.M.",    ""},
      {"N/A 2",                     "N/A 2",     ""},
      {std::nullopt,                nullptr,     source + " has no value" + kAdvice},
      {"",                          nullptr,     source + " is blank" + kAdvice},
      {" \t ",                      nullptr,     source + " is blank" + kAdvice},
      {"To be filled by O.E.M.",    nullptr,     placeholder("To be filled by O.E.M.")},
      {"To Be Filled By O.E.M.",    nullptr,     placeholder("To Be Filled By O.E.M.")},
      {"  Default string  ",        nullptr,     placeholder("Default string")},
      {"DEFAULT STRING",            nullptr,     placeholder("DEFAULT STRING")},
      {"System Serial Number",      nullptr,     placeholder("System Serial Number")},
      {"not specified",             nullptr,     placeholder("not specified")},
      {"Not Applicable",            nullptr,     placeholder("Not Applicable")},
      {"None",                      nullptr,     placeholder("None")},
      {"invalid",                   nullptr,     placeholder("invalid")},
      {"0",                         nullptr,     placeholder("0")},
      {"00000000",                  nullptr,     placeholder("00000000")},
      {"0123456789",                nullptr,     placeholder("0123456789")},
      {"123456789",                 nullptr,     placeholder("123456789")},
      {"1234567890",                nullptr,     placeholder("1234567890")},
      // Zeros alone at any length; the placeholders without their dots, in any case.
      {"0000000",                   nullptr,     placeholder("0000000")},
      {" 000000000000 ",            nullptr,     placeholder("000000000000")},
      {"To Be Filled By O.E.M",     nullptr,     placeholder("To Be Filled By O.E.M")},
      {"To be filled by O.E.M. . ", nullptr,     placeholder("To be filled by O.E.M. .")},
      {"Chassis Serial Number",     nullptr,     placeholder("Chassis Serial Number")},
      {"BASE BOARD SERIAL NUMBER",  nullptr,     placeholder("BASE BOARD SERIAL NUMBER")},
      {"default STRING",            nullptr,     placeholder("default STRING")},
      {"NOT SPECIFIED.",            nullptr,     placeholder("NOT SPECIFIED.")},
      {"n/a",                       nullptr,     placeholder("n/a")},
  };
  // clang-format on
  for (const SerialCase& c : cases) {
    SCOPED_TRACE(c.reported ? "'" + *c.reported + "'" : "nothing");
    std::string serial = "untouched";
    std::string why;
    EXPECT_EQ(acceptSerialNumber(c.reported, source, serial, why), c.serial != nullptr);
    EXPECT_EQ(serial, c.serial != nullptr ? c.serial : "untouched");
    EXPECT_EQ(why, c.why);
  }
}

struct SimulatedCase {
  const char* serial;
  const char* computerName;
  std::optional<std::string> expectedSerial;
  std::string serialWhy;
  std::optional<std::string> expectedName;
  std::string nameWhy;
};

// The host's stand-in follows the rules of a real machine's values.
TEST(SimulatedIdentity, FollowsTheRulesOfARealMachine) {
  const SimulatedCase cases[] = {
      {"PC1", "WS01", "PC1", "", "WS01", ""},
      {" PC1\t", "  ws01 ", "PC1", "", "ws01", ""},
      {"", "", std::nullopt, "ORVELT_SIMULATED_SERIAL is not set", std::nullopt,
       "ORVELT_SIMULATED_COMPUTERNAME is not set"},
      {"   ", "   ", std::nullopt, std::string("ORVELT_SIMULATED_SERIAL is blank") + kAdvice,
       std::nullopt, "ORVELT_SIMULATED_COMPUTERNAME is blank"},
      {"To be filled by O.E.M.", "WS01", std::nullopt,
       std::string("ORVELT_SIMULATED_SERIAL is 'To be filled by O.E.M.', a maker's placeholder "
                   "and no machine's own") +
           kAdvice,
       "WS01", ""},
  };
  for (const SimulatedCase& c : cases) {
    SCOPED_TRACE(std::string("'") + c.serial + "', '" + c.computerName + "'");
    SimulatedIdentity identity(c.serial, c.computerName);
    std::string serial;
    std::string why;
    EXPECT_EQ(identity.serialNumber(serial, why), c.expectedSerial.has_value());
    if (c.expectedSerial) {
      EXPECT_EQ(serial, *c.expectedSerial);
    } else {
      EXPECT_EQ(why, c.serialWhy);
    }
    std::vector<std::string> names;
    why.clear();
    EXPECT_EQ(identity.computerNames(names, why), c.expectedName.has_value());
    if (c.expectedName) {
      EXPECT_EQ(names, std::vector<std::string>{*c.expectedName});
    } else {
      EXPECT_EQ(why, c.nameWhy);
    }
  }
}

}  // namespace
}  // namespace orvelt
