#include "provider_script.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace orvelt::testprovider {
namespace {

// Nine digits at most keep the sum at 999999999 or below, which fits 32 bits. Zero is refused
// because a Scenario uses 0 for "never".
bool parseNumber(const std::string& text, uint32_t& number) {
  if (text.empty() || text.size() > 9) return false;
  number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  return number > 0;
}

// "name", "name@K", "name=N", "name=N@K".
struct Token {
  std::string name;
  std::string count;
  std::string from;
};

// The '@' part is cut off first, then the first '=' splits what is left: "busy=3@5" gives busy, 3
// and 5. An absent part stays empty.
Token splitToken(const std::string& text) {
  Token token;
  const size_t at = text.find('@');
  const std::string head = text.substr(0, at);
  if (at != std::string::npos) token.from = text.substr(at + 1);
  const size_t equals = head.find('=');
  token.name = head.substr(0, equals);
  if (equals != std::string::npos) token.count = head.substr(equals + 1);
  return token;
}

bool isOneOf(const std::string& step, const std::vector<std::string>& steps) {
  for (const std::string& known : steps) {
    if (step == known) return true;
  }
  return false;
}

bool applyToken(const Token& token, Scenario& scenario) {
  uint32_t from = 1;
  if (!token.from.empty() && !parseNumber(token.from, from)) return false;
  const bool plain = token.count.empty() && token.from.empty();
  if (token.name == "classes-missing" && plain) {
    scenario.enumeration = Enumeration::ClassesMissing;
  } else if (token.name == "no-instance" && plain) {
    scenario.enumeration = Enumeration::NoInstance;
  } else if (token.name == "two-instances" && plain) {
    scenario.instanceCount = 2;
  } else if (token.name == "no-answer" && plain) {
    scenario.noAnswer = true;
  } else if (token.name == "busy") {
    if (!parseNumber(token.count, scenario.busyCount)) return false;
    scenario.busyFrom = from;
  } else if (token.name == "refuse" && token.count.empty()) {
    scenario.refuseFrom = from;
  } else if (token.name == "exec-fail" && token.count.empty() && !token.from.empty()) {
    scenario.failFrom = from;
  } else if (token.name == "fail" && token.from.empty() &&
             isOneOf(token.count, {"connect", "blanket", "query", "next", "getobject", "getmethod",
                                   "spawninstance", "put", "path", "return"})) {
    scenario.failStep = token.count;
  } else if (token.name == "serial" && !token.count.empty() && token.from.empty()) {
    scenario.biosSerial = token.count;
  } else if (token.name == "bios" &&
             isOneOf(token.count, {"none", "null", "empty", "fail", "no-answer", "wine"}) &&
             token.from.empty()) {
    scenario.bios = token.count;
  } else if (token.name == "misstore" && token.count.empty() && !token.from.empty()) {
    scenario.misstoreAt = from;
  } else if (token.name == "deny" && isOneOf(token.count, {"connect", "query", "exec"}) &&
             (token.from.empty() || token.count == "exec")) {
    scenario.denyStep = token.count;
    scenario.denyFrom = from;
  } else if (token.name == "return" && token.from.empty() &&
             isOneOf(token.count,
                     {"i4", "ui4", "i2", "ui2", "ui1", "int", "uint", "bstr", "i8", "null"})) {
    scenario.returnForm = token.count;
  } else if (token.name == "security" && token.from.empty() &&
             isOneOf(token.count, {"too-late", "denied"})) {
    scenario.securityAnswer = token.count;
  } else if (token.name == "hang" &&
             isOneOf(token.count, {"connect", "query", "next", "end", "exec"})) {
    scenario.hangStep = token.count;
    scenario.hangAt = from;
  } else if (token.name == "odd" && token.from.empty() &&
             isOneOf(token.count, {"connect", "blanket", "query", "exec"})) {
    scenario.oddStep = token.count;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool parseScenario(const std::string& text, Scenario& scenario) {
  scenario = Scenario{};
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) {
    if (item.empty()) continue;
    if (!applyToken(splitToken(item), scenario)) return false;
  }
  return true;
}

// The order of the tests is the precedence when settings overlap: with "busy=2@3,refuse@4" calls 3
// and 4 are busy, and the refusal shows from call 5.
ScriptedAnswer scriptedAnswer(const Scenario& scenario, uint32_t callNumber) {
  if (scenario.denyStep == "exec" && callNumber >= scenario.denyFrom) return ScriptedAnswer::Denied;
  if (scenario.misstoreAt != 0 && callNumber == scenario.misstoreAt)
    return ScriptedAnswer::Misstore;
  if (scenario.failFrom != 0 && callNumber == scenario.failFrom) return ScriptedAnswer::ExecFails;
  // The lower bound is tested before the subtraction, which would otherwise wrap for an earlier
  // call.
  if (scenario.busyFrom != 0 && callNumber >= scenario.busyFrom &&
      callNumber - scenario.busyFrom < scenario.busyCount) {
    return ScriptedAnswer::Busy;
  }
  if (scenario.refuseFrom != 0 && callNumber >= scenario.refuseFrom) return ScriptedAnswer::Refuse;
  return ScriptedAnswer::Machine;
}

std::string environmentText(const char* name) {
  std::vector<char> buffer(32768);
  const DWORD length =
      GetEnvironmentVariableA(name, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A length of the buffer size or more means the value did not fit, and it then counts as unset.
  // Callers cannot tell an unset variable from an empty one.
  if (length == 0 || length >= buffer.size()) return {};
  return std::string(buffer.data(), length);
}

void logLine(const std::string& line) {
  const std::string path = environmentText("ORVELT_TEST_LOG");
  if (path.empty()) return;
  // Opening and closing per line puts each line in the file before the next step runs. Binary mode
  // keeps the line end a single \n.
  if (FILE* file = std::fopen(path.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
  }
}

std::string narrow(const wchar_t* text) {
  if (text == nullptr) return "-";
  std::string result;
  for (; *text != 0; ++text) result += *text < 0x80 ? static_cast<char>(*text) : '?';
  return result;
}

}  // namespace orvelt::testprovider
