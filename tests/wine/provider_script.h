// What the simulated maker provider is told to do, and where it writes what it saw. Both
// come from the environment of the process that loads the provider, so the test that
// starts orvelt.exe (or the WMI client suite in its own process) sets them:
//
//   ORVELT_TEST_STATE     the machine's 256-byte state file (shared with the host simulator)
//   ORVELT_TEST_LOG       the call log, appended to: one line per provider step
//   ORVELT_TEST_SCENARIO  comma-separated departures from a normal machine:
//       classes-missing    the enumeration ends with WBEM_E_INVALID_CLASS
//       no-instance        the enumeration ends at once
//       two-instances      each class has two instances
//       no-answer          the enumeration never hands over an instance: Next answers
//                          WBEM_S_TIMEDOUT once its finite time-out passes (at once, here)
//       busy=N[@K]         N calls from call K (default 1) answer 0x100
//       refuse[@K]         every call from call K (default 1) answers 0xFFFFFFFF
//       exec-fail@K        ExecMethod of call K fails with WBEM_E_FAILED
//       fail=STEP          that step fails every time: connect, blanket, query, next,
//                          getobject, getmethod, spawninstance, put, path, return
//       odd=STEP           that step does its work but answers WBEM_S_FALSE (1) in place
//                          of 0: connect, blanket, query, exec
//       deny=STEP[@K]      that step answers WBEM_E_ACCESS_DENIED: connect, query, or exec
//                          (ExecMethod from call K, default 1)
//       misstore@K         call K, a byte write, answers 0 but stores the byte's complement
//       hang=STEP[@K]      that step never returns (the process ends with it): connect,
//                          query, next (the first Next), end (the Next after the last
//                          instance) of the K-th connection to root\wmi, or exec, the
//                          ExecMethod of call K (K defaults to 1)
//       serial=TEXT        root\cimv2 is served: Win32_BIOS has one instance, this serial
//       bios=none          ... Win32_BIOS has no instance
//       bios=null          ... its one instance's SerialNumber is VT_NULL (no value)
//       bios=empty         ... that SerialNumber is VT_EMPTY
//       bios=fail          ... its query fails with WBEM_E_FAILED
//       bios=no-answer     ... its enumeration never answers, as no-answer
//       bios=wine          root\cimv2 is Wine's own WMI (its builtin wbemprox.dll)
//   Without serial= or bios=, root\cimv2 is not served at all (WBEM_E_INVALID_NAMESPACE).
//       return=FORM        the "return" value comes back as this VARIANT: i4 (as WMI
//                          hands a uint32 back, the default), ui4, i2, ui2, ui1, int,
//                          uint, narrowed like a provider that declares it so; or bstr
//                          (decimal text), i8, null, which no client should take
//       security=ANSWER    the program's CoInitializeSecurity calls after the provider was
//                          loaded (the later invocations of a run) answer too-late
//                          (RPC_E_TOO_LATE, as on Windows) or denied (E_ACCESSDENIED)
//   ORVELT_TEST_BOX_LOG   where captured message boxes are recorded
//   ORVELT_TEST_BOX_ANSWERS  "yes,no,..." the answers of the Yes/No boxes, in order
//   ORVELT_TEST_REAL_BOXES   when set, boxes are left to MessageBoxA (for screenshots)
//
// Calls are numbered from 1 over the whole process, so a scenario can aim at the probe,
// the read or the write of one run.
#pragma once

#include <cstdint>
#include <string>

namespace orvelt::testprovider {

enum class Enumeration { Instances, ClassesMissing, NoInstance };

struct Scenario {
  Enumeration enumeration = Enumeration::Instances;
  int instanceCount = 1;
  bool noAnswer = false;
  uint32_t busyFrom = 0;  // 0: never busy
  uint32_t busyCount = 0;
  uint32_t refuseFrom = 0;  // 0: never refuses
  uint32_t failFrom = 0;    // 0: ExecMethod never fails
  std::string failStep;
  std::string oddStep;
  std::string denyStep;
  uint32_t denyFrom = 1;
  uint32_t misstoreAt = 0;  // 0: never
  std::string hangStep;     // empty: nothing hangs
  uint32_t hangAt = 1;
  std::string biosSerial;
  std::string bios;  // "", "none", "null", "empty", "fail", "no-answer" or "wine"
  std::string returnForm = "i4";
  std::string securityAnswer;  // empty: Wine's own answer
};

// False for a text that is not a scenario.
bool parseScenario(const std::string& text, Scenario& scenario);

enum class ScriptedAnswer { Machine, Busy, Refuse, ExecFails, Denied, Misstore };
ScriptedAnswer scriptedAnswer(const Scenario& scenario, uint32_t callNumber);

std::string environmentText(const char* name);

// Appends one line (a line end is added) to the file named by ORVELT_TEST_LOG, if set.
void logLine(const std::string& line);

std::string narrow(const wchar_t* text);

}  // namespace orvelt::testprovider
