// The WMI client against the simulated maker provider, in the test prefix where that
// provider is the in-process server of the WMI locator.
#include "firmware/windows/wmi_client.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <string>
#include <vector>

#include "wine_test_support.h"

namespace orvelt {
namespace {

using winetest::decimal;
using winetest::ProviderCall;

// GetModuleHandleA neither loads the DLL nor adds a reference, so the result is null until COM has
// loaded the provider into this process, and callers must test it.
HMODULE providerModule() { return GetModuleHandleA("orvelt_test_provider.dll"); }

// An export of the loaded provider; cast through void (*)(), which every width allows.
template <typename Function>
Function* providerFunction(HMODULE module, const char* name) {
  // GetProcAddress gives null for a name the DLL does not export, and both casts keep it null, so
  // the result must be tested before it is called.
  return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// With the DLL not loaded nothing of it can be alive, hence 0. A loaded DLL without the export
// gives -1, so that a comparison with 0 fails instead of passing with nothing counted.
long providerLiveObjects() {
  HMODULE module = providerModule();
  if (module == nullptr) return 0;
  auto* live = providerFunction<long()>(module, "orveltTestProviderLiveObjects");
  return live != nullptr ? live() : -1;
}

// Does nothing while the DLL is not loaded, as before the first invocation of a process. Later
// tests in the same process may find it still loaded, which is why SetUp calls this.
void resetProvider() {
  HMODULE module = providerModule();
  if (module == nullptr) return;
  if (auto* reset = providerFunction<void()>(module, "orveltTestProviderReset")) reset();
}

// Keeps the order and the repeats of the calls, so comparing the result with a list checks how
// many calls were made and in which order as well as their texts.
std::vector<std::string> parametersOf(const std::vector<ProviderCall>& calls) {
  std::vector<std::string> parameters;
  for (const ProviderCall& call : calls) parameters.push_back(call.parameter);
  return parameters;
}

// Gives a test its own machine file and provider log, whose paths reach the provider through
// environment variables. A test that invokes a firmware method stores a machine first, may then
// choose a scenario, runs invoke(), and looks at the log or loads the machine file again.
class WmiClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Names of parameterised tests contain slashes, which would split the folder into nested ones:
    // "Scenarios/WmiClientRetries" becomes "Scenarios.WmiClientRetries".
    for (char& c : name) {
      if (c == '/') c = '.';
    }
    folder_ = winetest::freshScratchFolder("wmi_client/" + name);
    statePath_ = folder_ + "/machine.osim";
    logPath_ = folder_ + "/provider.log";
    winetest::setEnvironment("ORVELT_TEST_STATE", statePath_);
    winetest::setEnvironment("ORVELT_TEST_LOG", logPath_);
    // The environment belongs to the process and outlives a test, so without this line the
    // scenario of the test before would still be in force.
    scenario("");
    resetProvider();
  }

  void scenario(const std::string& text) { winetest::setEnvironment("ORVELT_TEST_SCENARIO", text); }
  // The bytes begin with block 2, and those of block 3 start at index 128. One call replaces the
  // whole machine file, so a test calls it before its invocations, not between them.
  void machine(uint8_t block2, uint8_t block3, const std::vector<uint8_t>& bytes = {}) {
    winetest::storeMachine(statePath_, winetest::machineWith(block2, block3, bytes));
  }

  // Every invocation must release all it obtained and leave COM as it found it, and count
  // the method calls the provider saw, each attempt and each failed ExecMethod included.
  AccessResult invoke(FirmwareMethod method, std::vector<uint32_t>& words,
                      FirmwareFailure* failure = nullptr) {
    // The log grows over the whole test, so only the difference between the counts before and
    // after belongs to this invocation.
    const size_t callsBefore = calls().size();
    WmiFirmware firmware;
    const AccessResult result = firmware.invokeFirmwareMethod(method, words.data(), words.size());
    if (failure != nullptr) *failure = firmware.lastFailure();
    EXPECT_EQ(firmware.methodCalls(), calls().size() - callsBefore);
    // The WmiFirmware object is still alive here. The check therefore demands that
    // invokeFirmwareMethod itself released its objects and closed COM; leaving that to the
    // destructor would fail.
    expectLeftAsFound();
    return result;
  }

  static void expectLeftAsFound() {
    EXPECT_EQ(providerLiveObjects(), 0) << "provider objects left alive";
    // S_OK comes only when the thread had no COM. One left in a single-threaded apartment gives
    // S_FALSE, and one left in the multithreaded apartment, which the client uses, gives
    // RPC_E_CHANGED_MODE.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_EQ(com, S_OK) << "COM left initialised on the thread";
    // S_FALSE also counts as a success and must be balanced by CoUninitialize. RPC_E_CHANGED_MODE
    // initialised nothing, so there is nothing to undo.
    if (SUCCEEDED(com)) CoUninitialize();
  }

  std::vector<ProviderCall> calls() const { return winetest::providerCalls(logPath_); }
  std::vector<std::string> log() const { return winetest::logLines(logPath_); }

  std::string folder_;
  std::string statePath_;
  std::string logPath_;
};

// The word goes in as the method's parameter, and `returned` is what must stand in its place
// afterwards. The class and method names are those expected in the provider's log.
struct StepCase {
  const char* name;
  FirmwareMethod method;
  uint32_t word;
  const char* className;
  const char* methodName;
  uint32_t returned;
};

class WmiClientSteps : public WmiClientTest, public ::testing::WithParamInterface<StepCase> {};

// The whole dialogue of one invocation with one word, as the provider saw it.
TEST_P(WmiClientSteps, OneWordTakesTheDocumentedSteps) {
  const StepCase& c = GetParam();
  // 0x5A is the byte at block 2, offset 0, the one that word 2 reads.
  machine(3, 3, {0x5A});
  std::vector<uint32_t> words{c.word};
  EXPECT_EQ(invoke(c.method, words), AccessOk);
  EXPECT_EQ(words[0], c.returned);
  const std::string className = c.className;
  // The whole log is compared, so a step that is added, left out or moved fails the test. After
  // serving the instance the client asks Next once more, and the last line is that call finding
  // the end.
  const std::vector<std::string> expected{
      "connect namespace=root\\wmi user=- password=- locale=- flags=0 authority=- context=- "
      "apartment=mta live=0",
      "blanket proxy=services authentication=10 authorization=0 principal=- level=3 "
      "impersonation=3 identity=- capabilities=0",
      "query language=WQL text=Select * from " + className + " flags=16 context=-",
      "next timeout=60000 count=1 returned=1 status=0x00000000",
      "getobject " + className + " flags=0 context=- callresult=-",
      std::string("getmethod ") + c.methodName + " flags=0 in=given out=-",
      "spawninstance flags=0",
      std::string("call 1 ") + c.methodName + " instance=0 parameter=" + decimal(c.word) +
          " return=" + decimal(c.returned),
      "next timeout=60000 count=1 returned=0 status=0x00000001",
  };
  EXPECT_EQ(log(), expected);
}

// A word has the block in its lowest byte, the offset in the byte above and, for a write, the
// value in the highest: 0x7F000002 writes 0x7F to block 2 at offset 0. The 0 that the write
// returns then replaces the word.
INSTANTIATE_TEST_SUITE_P(
    EachMethod, WmiClientSteps,
    ::testing::Values(StepCase{"ReadByte", FirmwareMethod::ReadByte, 2, "Tesmar_AssetIdByteRead",
                               "AssetIdByteRead", 0x5A},
                      StepCase{"GetBlockAttribute", FirmwareMethod::GetBlockAttribute, 3,
                               "Tesmar_AssetIdByteRead", "AssetIdBlockAttrGet", 3},
                      StepCase{"WriteByte", FirmwareMethod::WriteByte, 0x7F000002,
                               "Tesmar_AssetIdByteWrite", "AssetIdByteWrite", 0}),
    [](const ::testing::TestParamInfo<StepCase>& tested) { return tested.param.name; });

TEST_F(WmiClientTest, EveryWordIsSentAsDecimalTextAndReplacedByItsReturn) {
  std::vector<uint8_t> bytes(248);
  bytes[5] = 0x11;
  // Block 3 starts at index 128, so its offset 119 is index 247, the last of the 248 bytes. The
  // word for it is 3 + 256 * 119 = 30467.
  bytes[128 + 119] = 0xEE;
  machine(3, 3, bytes);
  // Byte 6 was left zero, so the third word, 1538, must become 0. This shows that a return of zero
  // is stored like any other.
  std::vector<uint32_t> words{2 + 256 * 5, 3 + 256 * 119, 2 + 256 * 6};
  EXPECT_EQ(invoke(FirmwareMethod::ReadByte, words), AccessOk);
  EXPECT_EQ(words, (std::vector<uint32_t>{0x11, 0xEE, 0}));
  EXPECT_EQ(parametersOf(calls()), (std::vector<std::string>{"1282", "30467", "1538"}));
}

TEST_F(WmiClientTest, AWriteStoresItsBytesInTheMachine) {
  machine(3, 3);
  // The second word is block 3, offset 0x77 = 119, value 0xAA. It lies above the largest signed
  // 32-bit number, so its text is 2852157187 only when the word is converted as unsigned; a signed
  // conversion would give a negative number.
  std::vector<uint32_t> words{0x55000002, 0xAA007703};
  EXPECT_EQ(invoke(FirmwareMethod::WriteByte, words), AccessOk);
  EXPECT_EQ(parametersOf(calls()), (std::vector<std::string>{"1426063362", "2852157187"}));
  const MachineState state = winetest::loadMachine(statePath_);
  EXPECT_EQ(state[kBlock2StateOffset], 0x55);
  EXPECT_EQ(state[kBlock3StateOffset + 119], 0xAA);
}

// Three complete invocations in one process, as a run that probes, reads and writes.
TEST_F(WmiClientTest, InvocationsFollowOneAnotherInOneProcess) {
  machine(3, 3, {7});
  std::vector<uint32_t> probe{2, 3};
  std::vector<uint32_t> read{2};
  std::vector<uint32_t> write{0x09000002};
  EXPECT_EQ(invoke(FirmwareMethod::GetBlockAttribute, probe), AccessOk);
  EXPECT_EQ(invoke(FirmwareMethod::ReadByte, read), AccessOk);
  EXPECT_EQ(invoke(FirmwareMethod::WriteByte, write), AccessOk);
  EXPECT_EQ(read[0], 7u);
  EXPECT_EQ(winetest::loadMachine(statePath_)[kBlock2StateOffset], 9);
  // An invocation keeps no connection for the next one, so three invocations make three connects.
  EXPECT_EQ(winetest::linesStartingWith(log(), "connect").size(), 3u);
}

// `callsForFirstWord` counts the first attempt too. After AccessBadReturn the first word holds the
// last return, and after AccessFailed it still holds its parameter.
struct RetryCase {
  const char* name;
  const char* scenario;
  AccessResult result;
  size_t callsForFirstWord;
  uint32_t firstWord;  // after the invocation
  bool secondWordCalled;
};

class WmiClientRetries : public WmiClientTest, public ::testing::WithParamInterface<RetryCase> {};

// A return of 256 or more is asked again with the same parameter, ten calls in all.
TEST_P(WmiClientRetries, AFailedReturnIsRepeatedUpToTenCalls) {
  const RetryCase& c = GetParam();
  machine(3, 3, {0x41, 0x42});
  scenario(c.scenario);
  // The words address block 2 at offsets 0 and 1, that is the bytes 0x41 and 0x42, and are sent as
  // "2" and "258".
  std::vector<uint32_t> words{2, 2 + 256};
  EXPECT_EQ(invoke(FirmwareMethod::ReadByte, words), c.result);
  EXPECT_EQ(words[0], c.firstWord);

  std::vector<ProviderCall> first;
  std::vector<ProviderCall> second;
  // The parameter text tells the two words' calls apart. A repeated call carries the same text, so
  // the retries of the first word gather in `first`.
  for (const ProviderCall& call : calls()) (call.parameter == "2" ? first : second).push_back(call);
  EXPECT_EQ(first.size(), c.callsForFirstWord);
  EXPECT_EQ(!second.empty(), c.secondWordCalled);
  if (c.secondWordCalled) {
    // The busy answers were used up on the first word, so the second needs a single call.
    EXPECT_EQ(second.size(), 1u);
    EXPECT_EQ(words[1], 0x42u);
  } else {
    EXPECT_EQ(words[1], 2u + 256u) << "a word after the failing one is untouched";
  }
}

// With busy=9 the tenth call brings the byte and the word succeeds. With busy=10 the tenth call is
// busy too, so its 0x100 stays in the word and the second word is not tried. A failed ExecMethod
// ends the retries at once, here at call 2.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, WmiClientRetries,
    ::testing::Values(RetryCase{"BusyTwice", "busy=2", AccessOk, 3, 0x41, true},
                      RetryCase{"BusyNineTimes", "busy=9", AccessOk, 10, 0x41, true},
                      RetryCase{"BusyTenTimes", "busy=10", AccessBadReturn, 10, 0x100, false},
                      RetryCase{"AlwaysRefused", "refuse", AccessBadReturn, 10, 0xFFFFFFFF, false},
                      // The failing word holds its parameter, not the busy answer before.
                      RetryCase{"BusyThenFailed", "busy=1,exec-fail@2", AccessFailed, 2, 2, false}),
    [](const ::testing::TestParamInfo<RetryCase>& tested) { return tested.param.name; });

// `count` is the number of words passed in, and `calls` the number of method calls the provider
// must have seen for them.
struct EnumerationCase {
  const char* name;
  const char* scenario;
  size_t count;
  AccessResult result;
  size_t calls;
};

class WmiClientEnumeration : public WmiClientTest,
                             public ::testing::WithParamInterface<EnumerationCase> {};

TEST_P(WmiClientEnumeration, TheEndOfTheEnumerationDecidesTheResult) {
  const EnumerationCase& c = GetParam();
  machine(3, 3);
  scenario(c.scenario);
  // Parentheses make `count` copies of the word 2; braces would mean a list of two elements. A
  // count of 0 gives an empty vector, for which data() may be null.
  std::vector<uint32_t> words(c.count, 2);
  EXPECT_EQ(invoke(FirmwareMethod::GetBlockAttribute, words), c.result);
  const std::vector<ProviderCall> made = calls();
  EXPECT_EQ(made.size(), c.calls);
  // Checking the number of calls alone would not show which instance they went to. With two
  // instances, both calls must name instance 0.
  for (const ProviderCall& call : made) EXPECT_EQ(call.instance, 0) << call.line;
}

// Missing classes are reported even without words, while an enumeration without instances is an
// error only if words were waiting to be served.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, WmiClientEnumeration,
    ::testing::Values(
        EnumerationCase{"ClassesMissing", "classes-missing", 2, AccessClassMissing, 0},
        EnumerationCase{"ClassesMissingNoWords", "classes-missing", 0, AccessClassMissing, 0},
        // No instance served a word: the words would still hold their parameters.
        EnumerationCase{"NoInstance", "no-instance", 2, AccessClassMissing, 0},
        EnumerationCase{"NoInstanceNoWords", "no-instance", 0, AccessOk, 0},
        EnumerationCase{"NoWords", "", 0, AccessOk, 0},
        // Only the first instance is served; the second would get return values as words.
        EnumerationCase{"TwoInstances", "two-instances", 2, AccessOk, 2}),
    [](const ::testing::TestParamInfo<EnumerationCase>& tested) { return tested.param.name; });

// `calls` is 0 for a step that ends the invocation before ExecMethod, and 1 where the method ran
// and its answer was then refused.
struct FailureCase {
  const char* name;
  const char* scenario;
  size_t calls;
};

class WmiClientFailures : public WmiClientTest,
                          public ::testing::WithParamInterface<FailureCase> {};

// A step that fails, or that answers a success other than 0 where only 0 will do, ends
// the invocation with AccessFailed; invoke() checks that everything was released.
TEST_P(WmiClientFailures, AFailedStepEndsTheInvocation) {
  const FailureCase& c = GetParam();
  machine(3, 3);
  scenario(c.scenario);
  // Two words are passed so that the second can show the stop: it must still hold its parameter,
  // 3, after the first has failed.
  std::vector<uint32_t> words{2, 3};
  EXPECT_EQ(invoke(FirmwareMethod::GetBlockAttribute, words), AccessFailed);
  EXPECT_EQ(calls().size(), c.calls);
  EXPECT_EQ(words[1], 3u);
}

// The "odd" scenarios answer 1, which is S_FALSE and passes a SUCCEEDED test, so the client has to
// compare these steps' results with 0 itself.
INSTANTIATE_TEST_SUITE_P(
    Steps, WmiClientFailures,
    ::testing::Values(
        FailureCase{"Connect", "fail=connect", 0}, FailureCase{"Blanket", "fail=blanket", 0},
        FailureCase{"Query", "fail=query", 0}, FailureCase{"Enumeration", "fail=next", 0},
        FailureCase{"ClassObject", "fail=getobject", 0}, FailureCase{"Method", "fail=getmethod", 0},
        FailureCase{"InputParameters", "fail=spawninstance", 0}, FailureCase{"Put", "fail=put", 0},
        FailureCase{"Path", "fail=path", 0}, FailureCase{"NoReturn", "fail=return", 1},
        FailureCase{"ConnectAnswersOne", "odd=connect", 0},
        FailureCase{"BlanketAnswersOne", "odd=blanket", 0},
        FailureCase{"QueryAnswersOne", "odd=query", 0},
        FailureCase{"CallAnswersOne", "odd=exec", 1}),
    [](const ::testing::TestParamInfo<FailureCase>& tested) { return tested.param.name; });

struct ReturnFormCase {
  const char* name;
  const char* scenario;
  AccessResult result;
  uint32_t word;  // after the invocation
  size_t calls;
};

class WmiClientReturnForms : public WmiClientTest,
                             public ::testing::WithParamInterface<ReturnFormCase> {};

// The provider may hand the "return" value back in any integer form; the word is the
// same number in each, and a failed return stays a failure in every form that can hold
// one. Other forms end the invocation.
TEST_P(WmiClientReturnForms, TheReturnValueIsTakenInEveryIntegerForm) {
  const ReturnFormCase& c = GetParam();
  // 0xA5 has the top bit of a byte set, so a one-byte return widened with a sign would show up as
  // 0xFFFFFFA5.
  machine(3, 3, {0xA5});
  scenario(c.scenario);
  std::vector<uint32_t> words{2};
  EXPECT_EQ(invoke(FirmwareMethod::ReadByte, words), c.result);
  EXPECT_EQ(words[0], c.word);
  EXPECT_EQ(calls().size(), c.calls);
}

// A form is judged by the widened number. The refusal as UI2 is 65535, so the word is 0xFFFF,
// which is still 256 or more and is asked again up to ten calls. As UI1 it is 255 and passes for a
// byte. An unsupported form ends the invocation after one call, with the parameter 2 still in the
// word.
INSTANTIATE_TEST_SUITE_P(
    Forms, WmiClientReturnForms,
    ::testing::Values(
        ReturnFormCase{"I4", "return=i4", AccessOk, 0xA5, 1},
        ReturnFormCase{"UI4", "return=ui4", AccessOk, 0xA5, 1},
        ReturnFormCase{"I2", "return=i2", AccessOk, 0xA5, 1},
        ReturnFormCase{"UI2", "return=ui2", AccessOk, 0xA5, 1},
        ReturnFormCase{"UI1", "return=ui1", AccessOk, 0xA5, 1},
        ReturnFormCase{"INT", "return=int", AccessOk, 0xA5, 1},
        ReturnFormCase{"UINT", "return=uint", AccessOk, 0xA5, 1},
        // The refusal 0xFFFFFFFF: -1 in the signed forms, widened with its sign.
        ReturnFormCase{"I4Refused", "return=i4,refuse", AccessBadReturn, 0xFFFFFFFF, 10},
        ReturnFormCase{"UI4Refused", "return=ui4,refuse", AccessBadReturn, 0xFFFFFFFF, 10},
        ReturnFormCase{"I2Refused", "return=i2,refuse", AccessBadReturn, 0xFFFFFFFF, 10},
        ReturnFormCase{"UI2Refused", "return=ui2,refuse", AccessBadReturn, 0xFFFF, 10},
        ReturnFormCase{"INTRefused", "return=int,refuse", AccessBadReturn, 0xFFFFFFFF, 10},
        ReturnFormCase{"UINTRefused", "return=uint,refuse", AccessBadReturn, 0xFFFFFFFF, 10},
        // 0x100 survives a 16-bit form: asked again, then the byte.
        ReturnFormCase{"I2Busy", "return=i2,busy=1", AccessOk, 0xA5, 2},
        ReturnFormCase{"UI2Busy", "return=ui2,busy=1", AccessOk, 0xA5, 2},
        // A byte cannot carry a failed return: a provider that declares one answers bytes.
        ReturnFormCase{"UI1Refused", "return=ui1,refuse", AccessOk, 0xFF, 1},
        ReturnFormCase{"DecimalText", "return=bstr", AccessFailed, 2, 1},
        ReturnFormCase{"I8", "return=i8", AccessFailed, 2, 1},
        ReturnFormCase{"Null", "return=null", AccessFailed, 2, 1}),
    [](const ::testing::TestParamInfo<ReturnFormCase>& tested) { return tested.param.name; });

// `answer` is the text that must end the security lines of the log, and `connects` is the total
// over the three invocations made under the scenario.
struct SecurityCase {
  const char* name;
  const char* scenario;
  AccessResult result;
  const char* answer;
  size_t connects;
  uint8_t written;  // the byte at block 2, offset 0, afterwards
};

class WmiClientSecurity : public WmiClientTest,
                          public ::testing::WithParamInterface<SecurityCase> {};

// Windows answers RPC_E_TOO_LATE to CoInitializeSecurity once a process has set its
// security; an invocation goes on with that security. Any other failure ends it.
TEST_P(WmiClientSecurity, LaterInvocationsFindTheSecurityAlreadySet) {
  const SecurityCase& c = GetParam();
  machine(3, 3, {7});
  // The first invocation of the process loads the provider and with it the stand-in.
  std::vector<uint32_t> first{2};
  ASSERT_EQ(invoke(FirmwareMethod::GetBlockAttribute, first), AccessOk);
  // Removes the lines of the loading invocation, so that the counts of security and connect lines
  // below cover only the three invocations that follow.
  DeleteFileA(logPath_.c_str());

  scenario(c.scenario);
  std::vector<uint32_t> probe{2, 3};
  std::vector<uint32_t> read{2};
  std::vector<uint32_t> write{0x09000002};
  EXPECT_EQ(invoke(FirmwareMethod::GetBlockAttribute, probe), c.result);
  EXPECT_EQ(invoke(FirmwareMethod::ReadByte, read), c.result);
  EXPECT_EQ(invoke(FirmwareMethod::WriteByte, write), c.result);

  const std::vector<std::string> lines = log();
  const std::vector<std::string> security = winetest::linesStartingWith(lines, "security");
  // CoInitializeSecurity is tried again in each of the three invocations, even after an earlier
  // one was told that it came too late.
  ASSERT_EQ(security.size(), 3u);
  for (const std::string& line : security) {
    EXPECT_EQ(line, std::string("security descriptor=- services=-1 list=- level=0 impersonation=3 "
                                "identities=- capabilities=0 answer=") +
                        c.answer);
  }
  EXPECT_EQ(winetest::linesStartingWith(lines, "connect").size(), c.connects);
  if (c.result == AccessOk) {
    EXPECT_EQ(read[0], 7u);
  }
  // The machine started with 7 at this place and the write word 0x09000002 carries 9. A denied
  // invocation ends before it connects, so the 7 must remain.
  EXPECT_EQ(winetest::loadMachine(statePath_)[kBlock2StateOffset], c.written);
}

// 0x80010119 is RPC_E_TOO_LATE, with which all three invocations connect and succeed. 0x80070005
// is E_ACCESSDENIED, with which none of them reaches the connect step.
INSTANTIATE_TEST_SUITE_P(
    Answers, WmiClientSecurity,
    ::testing::Values(SecurityCase{"TooLate", "security=too-late", AccessOk, "0x80010119", 3, 9},
                      SecurityCase{"Denied", "security=denied", AccessFailed, "0x80070005", 0, 7}),
    [](const ::testing::TestParamInfo<SecurityCase>& tested) { return tested.param.name; });

// Next waits a finite time: a provider that never hands over an instance ends the
// invocation, and the failure names the step it did not answer.
TEST_F(WmiClientTest, AProviderThatNeverAnswersEndsTheInvocation) {
  machine(3, 3);
  scenario("no-answer");
  std::vector<uint32_t> words{2, 3};
  FirmwareFailure failure;
  EXPECT_EQ(invoke(FirmwareMethod::GetBlockAttribute, words, &failure), AccessFailed);
  EXPECT_EQ(failure.kind, FirmwareFailure::Kind::NoAnswer);
  EXPECT_EQ(failure.step, "Next");
  // This status has the top bit clear and so counts as a success for an HRESULT. The client must
  // recognise it by its value, since a FAILED test would let it through.
  EXPECT_EQ(failure.status, 0x00040004u);  // WBEM_S_TIMEDOUT
  // Exactly one line is expected: after the timeout the client does not ask Next again.
  EXPECT_EQ(winetest::linesStartingWith(log(), "next"),
            (std::vector<std::string>{"next timeout=60000 count=1 returned=0 status=0x00040004"}));
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(words, (std::vector<uint32_t>{2, 3}));
}

// The client looks up the method and creates its input object before it turns to the words, so an
// empty list still leaves one "getmethod" and one "spawninstance" line.
TEST_F(WmiClientTest, NoWordsStillPreparesTheCallButMakesNone) {
  machine(3, 3);
  std::vector<uint32_t> words;
  EXPECT_EQ(invoke(FirmwareMethod::WriteByte, words), AccessOk);
  const std::vector<std::string> lines = log();
  EXPECT_EQ(winetest::linesStartingWith(lines, "getmethod").size(), 1u);
  EXPECT_EQ(winetest::linesStartingWith(lines, "spawninstance").size(), 1u);
  EXPECT_TRUE(calls().empty());
}

TEST_F(WmiClientTest, AFailingCallEndsTheInvocationAndKeepsTheBytesBeforeIt) {
  machine(3, 3);
  scenario("exec-fail@2");
  // The words write 0x11, 0x22 and 0x33 to block 2 at offsets 0, 1 and 2. The first becomes 0, the
  // return of its write; the second fails and the third is not tried, so both keep their
  // parameters. The byte already written is not taken back.
  std::vector<uint32_t> words{0x11000002, 0x22000102, 0x33000202};
  EXPECT_EQ(invoke(FirmwareMethod::WriteByte, words), AccessFailed);
  EXPECT_EQ(calls().size(), 2u) << "no retry after a failed ExecMethod";
  EXPECT_EQ(words, (std::vector<uint32_t>{0, 0x22000102, 0x33000202}));
  const MachineState state = winetest::loadMachine(statePath_);
  EXPECT_EQ(state[kBlock2StateOffset + 0], 0x11);
  EXPECT_EQ(state[kBlock2StateOffset + 1], 0);
  EXPECT_EQ(state[kBlock2StateOffset + 2], 0);
}

// Either `serial` or `why` is checked, depending on whether `serial` is null. `why` is a
// std::string because some of the reasons are joined with kAdvice.
struct SerialCase {
  const char* name;
  const char* scenario;
  const char* serial;  // nullptr: none, `why` says why
  std::string why;
};

// Uses the fixture for the scenario and the check for leftovers. No machine is stored, since the
// serial comes from Win32_BIOS and not from the firmware methods.
class WmiIdentitySerial : public WmiClientTest, public ::testing::WithParamInterface<SerialCase> {};

// Win32_BIOS's SerialNumber in root\cimv2, taken by the rule of every machine's serial:
// a value without blanks at its ends, never nothing, a blank or a maker's placeholder.
TEST_P(WmiIdentitySerial, TakesTheSerialByTheRuleOfRealMachines) {
  const SerialCase& c = GetParam();
  scenario(c.scenario);
  WmiIdentity identity;
  std::string serial;
  std::string why;
  EXPECT_EQ(identity.serialNumber(serial, why), c.serial != nullptr);
  if (c.serial != nullptr) {
    EXPECT_EQ(serial, c.serial);
  } else {
    EXPECT_EQ(why, c.why);
  }
  // `identity` is still alive here, so serialNumber itself must have released its objects and
  // closed COM, also when it found no serial.
  expectLeftAsFound();
}

// Ends the reasons in which Win32_BIOS did answer but its value cannot serve as a serial. A
// missing instance or a missing answer is reported without it.
const std::string kAdvice = "; a table keyed by COMPUTERNAME serves such machines";

// Blanks, tabs included, are cut off before a value is judged, so the placeholder is recognised
// despite the spaces around it and is quoted without them. A null and an empty value share one
// reason, while a value made of blanks alone has its own.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, WmiIdentitySerial,
    ::testing::Values(
        SerialCase{"Plain", "serial=5CG1234XYZ", "5CG1234XYZ", ""},
        SerialCase{"BlanksAtBothEnds", "serial= \t5CG1234XYZ  ", "5CG1234XYZ", ""},
        SerialCase{"Null", "bios=null", nullptr,
                   "the SerialNumber of Win32_BIOS has no value" + kAdvice},
        SerialCase{"Empty", "bios=empty", nullptr,
                   "the SerialNumber of Win32_BIOS has no value" + kAdvice},
        SerialCase{"Blank", "serial=   ", nullptr,
                   "the SerialNumber of Win32_BIOS is blank" + kAdvice},
        SerialCase{"Placeholder", "serial= To Be Filled By O.E.M. ", nullptr,
                   "the SerialNumber of Win32_BIOS is 'To Be Filled By O.E.M.', a maker's "
                   "placeholder and no machine's own" +
                       kAdvice},
        SerialCase{"NoInstance", "bios=none", nullptr, "Win32_BIOS in root\\cimv2 has no instance"},
        SerialCase{"NoAnswer", "bios=no-answer", nullptr,
                   "reading Win32_BIOS in root\\cimv2: the WMI provider gave no answer to Next "
                   "within 60 s (0x00040004)"}),
    [](const ::testing::TestParamInfo<SerialCase>& tested) { return tested.param.name; });

// The physical names, each once, the NetBIOS name first: on a machine that is no cluster
// node, as here, the one that GetComputerNameW gives.
TEST(WmiIdentityNames, TheNetBiosNameComesFirstAndNoNameTwice) {
  WmiIdentity identity;
  std::vector<std::string> names;
  std::string why;
  ASSERT_TRUE(identity.computerNames(names, why)) << why;
  wchar_t netbios[MAX_COMPUTERNAME_LENGTH + 1];
  // The size goes in as the buffer's length with the terminator, and comes back as the name's
  // length without it.
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(netbios, &size));
  // A UTF-16 unit takes at most three bytes in UTF-8, so four for each leaves room for the longest
  // name.
  char expected[4 * (MAX_COMPUTERNAME_LENGTH + 1)];
  // Given an explicit length, WideCharToMultiByte writes no terminator, which is why the string
  // below is built from `length`. A result of 0 means that the conversion failed.
  const int length = WideCharToMultiByte(CP_UTF8, 0, netbios, static_cast<int>(size), expected,
                                         sizeof expected, nullptr, nullptr);
  ASSERT_GT(length, 0);
  EXPECT_EQ(names.front(), std::string(expected, static_cast<size_t>(length)));
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_FALSE(names[i].empty());
    // Compares each pair once. The comparison is exact, so two names that differ only in case
    // would count as different.
    for (size_t j = i + 1; j < names.size(); ++j) EXPECT_NE(names[i], names[j]);
  }
}

}  // namespace
}  // namespace orvelt
