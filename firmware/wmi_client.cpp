#include "firmware/wmi_client.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemcli.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace orvelt {
namespace {

struct MethodNames {
  const wchar_t* className;
  const wchar_t* methodName;
  const wchar_t* query;
  const wchar_t* namespaceName = L"root\\wmi";
};

// Indexed by FirmwareMethod.
constexpr MethodNames kMethodNames[] = {
    {L"Tesmar_AssetIdByteRead", L"AssetIdByteRead", L"Select * from Tesmar_AssetIdByteRead"},
    {L"Tesmar_AssetIdByteRead", L"AssetIdBlockAttrGet",
     L"Select * from Tesmar_AssetIdByteRead"},
    {L"Tesmar_AssetIdByteWrite", L"AssetIdByteWrite", L"Select * from Tesmar_AssetIdByteWrite"},
};

// The serial number: an instance property, not a method.
constexpr MethodNames kBiosSerial{L"Win32_BIOS", L"", L"SELECT SerialNumber FROM Win32_BIOS",
                                  L"root\\cimv2"};
constexpr size_t kMethodCount = sizeof(kMethodNames) / sizeof(kMethodNames[0]);

constexpr HRESULT kEnumerationEnded = WBEM_S_FALSE;
constexpr HRESULT kInvalidClass = static_cast<HRESULT>(WBEM_E_INVALID_CLASS);
// mingw's enumerator lies outside LONG's range.
constexpr LONG kWaitForever = static_cast<LONG>(WBEM_INFINITE);

template <typename Interface>
void release(Interface*& object) {
  if (object != nullptr) {
    object->Release();
    object = nullptr;
  }
}

void freeString(BSTR& text) {
  SysFreeString(text);
  text = nullptr;
}

std::string narrow(const wchar_t* text) {
  std::string result;
  for (; *text != 0; ++text) result += static_cast<char>(*text);
  return result;
}

bool deniesAccess(HRESULT status) {
  const auto code = static_cast<uint32_t>(status);
  return code == kWbemAccessDenied || code == kAccessDenied;
}

// Whether the process token is elevated: what an administrator needs to know when the
// provider refuses access.
FirmwareFailure::Elevation processElevation() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return FirmwareFailure::Elevation::Unknown;
  }
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool known =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
  CloseHandle(token);
  if (!known) return FirmwareFailure::Elevation::Unknown;
  return elevation.TokenIsElevated != 0 ? FirmwareFailure::Elevation::Elevated
                                        : FirmwareFailure::Elevation::NotElevated;
}

// WMI hands a uint32 property back as VT_I4, the bits being the word; a provider that
// declares a narrower type hands back a narrower form. A signed form is widened with its
// sign, so -1 is the same failed return 0xFFFFFFFF in every signed form.
bool wordFromVariant(const VARIANT& value, uint32_t& word) {
  switch (value.vt) {
    case VT_I4:
      word = static_cast<uint32_t>(value.lVal);
      return true;
    case VT_UI4:
      word = value.ulVal;
      return true;
    case VT_INT:
      word = static_cast<uint32_t>(value.intVal);
      return true;
    case VT_UINT:
      word = value.uintVal;
      return true;
    case VT_I2:
      word = static_cast<uint32_t>(static_cast<int32_t>(value.iVal));
      return true;
    case VT_UI2:
      word = value.uiVal;
      return true;
    case VT_UI1:
      word = value.bVal;
      return true;
    default:
      return false;
  }
}

// One invocation from COM initialisation to the last release; the destructor is the
// clean-up, so every path out of run() passes through it.
class Invocation {
 public:
  Invocation(const MethodNames& names, FirmwareFailure& failure)
      : names_(names), failure_(failure) {}
  Invocation(const Invocation&) = delete;
  Invocation& operator=(const Invocation&) = delete;
  ~Invocation();

  AccessResult run(uint32_t* words, size_t count);
  // The text property of the query's first instance, as UTF-8.
  AccessResult readText(const wchar_t* property, std::string& text);
  // The ExecMethod calls made so far, the failed ones included.
  uint64_t methodCalls() const { return methodCalls_; }

 private:
  bool allocateStrings();
  AccessResult connect();
  AccessResult processInstances(uint32_t* words, size_t count);
  AccessResult prepareInstance();
  AccessResult callMethod(uint32_t& word);
  AccessResult putParameter(uint32_t parameter);
  AccessResult execute(uint32_t& result);
  // Notes why the step failed; the result is the step's result code.
  AccessResult failed(const char* step, HRESULT status, AccessResult result = AccessFailed);

  const MethodNames& names_;
  FirmwareFailure& failure_;
  BSTR namespaceName_ = nullptr;
  BSTR className_ = nullptr;
  BSTR methodName_ = nullptr;
  BSTR query_ = nullptr;
  BSTR parameterName_ = nullptr;
  BSTR returnName_ = nullptr;
  bool comInitialized_ = false;
  IWbemLocator* locator_ = nullptr;
  IWbemServices* services_ = nullptr;
  IEnumWbemClassObject* enumerator_ = nullptr;
  IWbemClassObject* instance_ = nullptr;
  IWbemClassObject* classObject_ = nullptr;
  IWbemClassObject* inDefinition_ = nullptr;
  IWbemClassObject* inParameters_ = nullptr;
  IWbemClassObject* outParameters_ = nullptr;
  uint64_t methodCalls_ = 0;
};

AccessResult Invocation::failed(const char* step, HRESULT status, AccessResult result) {
  failure_.step = step;
  failure_.status = static_cast<uint32_t>(status);
  failure_.kind = FirmwareFailure::Kind::StepFailed;
  if (deniesAccess(status)) {
    failure_.kind = FirmwareFailure::Kind::AccessDenied;
    failure_.elevation = processElevation();
  }
  return result;
}

Invocation::~Invocation() {
  freeString(namespaceName_);
  freeString(className_);
  freeString(methodName_);
  freeString(query_);
  freeString(parameterName_);
  freeString(returnName_);
  release(classObject_);
  release(inDefinition_);
  release(inParameters_);
  release(locator_);
  release(services_);
  release(instance_);
  release(enumerator_);
  release(outParameters_);
  if (comInitialized_) CoUninitialize();
}

bool Invocation::allocateStrings() {
  namespaceName_ = SysAllocString(names_.namespaceName);
  className_ = SysAllocString(names_.className);
  methodName_ = SysAllocString(names_.methodName);
  query_ = SysAllocString(names_.query);
  parameterName_ = SysAllocString(L"parameter");
  returnName_ = SysAllocString(L"return");
  return namespaceName_ != nullptr && className_ != nullptr && methodName_ != nullptr &&
         query_ != nullptr && parameterName_ != nullptr && returnName_ != nullptr;
}

AccessResult Invocation::run(uint32_t* words, size_t count) {
  if (!allocateStrings()) return failed("SysAllocString", E_OUTOFMEMORY, AccessNoMemory);
  const AccessResult connected = connect();
  if (connected != AccessOk) return connected;
  return processInstances(words, count);
}

AccessResult Invocation::readText(const wchar_t* property, std::string& text) {
  if (!allocateStrings()) return failed("SysAllocString", E_OUTOFMEMORY, AccessNoMemory);
  const AccessResult connected = connect();
  if (connected != AccessOk) return connected;
  ULONG returned = 0;
  const HRESULT status = enumerator_->Next(kWaitForever, 1, &instance_, &returned);
  if (returned == 0 || instance_ == nullptr) {
    instance_ = nullptr;
    if (status == kEnumerationEnded) {
      failure_ = {FirmwareFailure::Kind::NoInstance, "", 0, {}};
      return AccessClassMissing;
    }
    return failed("Next", status);
  }
  VARIANT value;
  VariantInit(&value);
  const HRESULT got = instance_->Get(property, 0, &value, nullptr, nullptr);
  if (FAILED(got) || value.vt != VT_BSTR || value.bstrVal == nullptr) {
    VariantClear(&value);
    return failed("Get", FAILED(got) ? got : static_cast<HRESULT>(WBEM_E_TYPE_MISMATCH));
  }
  const int length = WideCharToMultiByte(CP_UTF8, 0, value.bstrVal, -1, nullptr, 0, nullptr, nullptr);
  text.assign(length > 0 ? static_cast<size_t>(length - 1) : 0, '\0');
  if (length > 1) {
    WideCharToMultiByte(CP_UTF8, 0, value.bstrVal, -1, text.data(), length, nullptr, nullptr);
  }
  VariantClear(&value);
  return AccessOk;
}

AccessResult Invocation::connect() {
  const HRESULT initialized = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(initialized)) return failed("CoInitializeEx", initialized);
  comInitialized_ = true;

  // The second and third invocation of a run find the process security already set,
  // with these same arguments, by the first.
  const HRESULT security = CoInitializeSecurity(
      nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
      nullptr, EOAC_NONE, nullptr);
  if (FAILED(security) && security != RPC_E_TOO_LATE) {
    return failed("CoInitializeSecurity", security);
  }

  const HRESULT created = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IWbemLocator, reinterpret_cast<void**>(&locator_));
  if (FAILED(created) || locator_ == nullptr) return failed("CoCreateInstance", created);
  const HRESULT connected = locator_->ConnectServer(namespaceName_, nullptr, nullptr, nullptr, 0,
                                                    nullptr, nullptr, &services_);
  if (connected != S_OK || services_ == nullptr) return failed("ConnectServer", connected);
  const HRESULT blanket =
      CoSetProxyBlanket(services_, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                        RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  if (blanket != S_OK) return failed("CoSetProxyBlanket", blanket);

  BSTR language = SysAllocString(L"WQL");
  if (language == nullptr) return failed("SysAllocString", E_OUTOFMEMORY, AccessNoMemory);
  const HRESULT queried = services_->ExecQuery(language, query_, WBEM_FLAG_RETURN_IMMEDIATELY,
                                               nullptr, &enumerator_);
  SysFreeString(language);
  if (queried != S_OK || enumerator_ == nullptr) return failed("ExecQuery", queried);
  return AccessOk;
}

// Only the first instance is served: the words hold its return values afterwards, so a
// second pass would send those values as parameters. Further instances are enumerated
// to the end without a call, so the end of the enumeration still decides the result.
AccessResult Invocation::processInstances(uint32_t* words, size_t count) {
  bool served = false;
  for (;;) {
    release(instance_);
    ULONG returned = 0;
    const HRESULT status = enumerator_->Next(kWaitForever, 1, &instance_, &returned);
    if (returned == 0) {
      instance_ = nullptr;
      // An enumeration that ends before any instance served no word: with words to
      // process that is a machine without the maker's provider, not a success.
      if (status == kEnumerationEnded) {
        if (served || count == 0) return AccessOk;
        failure_ = {FirmwareFailure::Kind::NoInstance, "the enumeration of ExecQuery ended", 0, {}};
        return AccessClassMissing;
      }
      if (status == kInvalidClass) {
        failure_ = {FirmwareFailure::Kind::ClassesMissing, "Next", kWbemInvalidClass, {}};
        return AccessClassMissing;
      }
      return failed("Next", status);
    }
    if (instance_ == nullptr) return failed("Next", status);
    if (served) continue;

    const AccessResult prepared = prepareInstance();
    if (prepared != AccessOk) return prepared;
    for (size_t i = 0; i < count; ++i) {
      const AccessResult called = callMethod(words[i]);
      if (called != AccessOk) return called;
    }
    served = true;
  }
}

AccessResult Invocation::prepareInstance() {
  const HRESULT got = services_->GetObject(className_, 0, nullptr, &classObject_, nullptr);
  if (FAILED(got) || classObject_ == nullptr) return failed("GetObject", got);
  const HRESULT method = classObject_->GetMethod(methodName_, 0, &inDefinition_, nullptr);
  if (FAILED(method) || inDefinition_ == nullptr) return failed("GetMethod", method);
  const HRESULT spawned = inDefinition_->SpawnInstance(0, &inParameters_);
  if (FAILED(spawned) || inParameters_ == nullptr) return failed("SpawnInstance", spawned);
  return AccessOk;
}

// Up to ten calls for one word, each with the word's original value as the parameter.
AccessResult Invocation::callMethod(uint32_t& word) {
  const uint32_t parameter = word;
  for (int attempt = 0;;) {
    const AccessResult put = putParameter(parameter);
    if (put != AccessOk) return put;
    uint32_t result = 0;
    const AccessResult executed = execute(result);
    if (executed != AccessOk) return executed;
    word = result;
    if (word < kFirstFailedReturn) return AccessOk;
    if (++attempt == kCallAttempts) {
      failure_ = {FirmwareFailure::Kind::BadReturn,
                  narrow(names_.methodName) + " with parameter " + std::to_string(parameter), word,
                  {}};
      return AccessBadReturn;
    }
    word = parameter;
  }
}

AccessResult Invocation::putParameter(uint32_t parameter) {
  char text[20];
  std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(parameter));
  const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 0) return failed("MultiByteToWideChar", HRESULT_FROM_WIN32(GetLastError()));
  BSTR converted = SysAllocStringLen(nullptr, static_cast<UINT>(length - 1));
  if (converted == nullptr) return failed("SysAllocStringLen", E_OUTOFMEMORY, AccessNoMemory);
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, converted, length) != length) {
    SysFreeString(converted);
    return failed("MultiByteToWideChar", HRESULT_FROM_WIN32(GetLastError()));
  }

  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = converted;
  const HRESULT status = inParameters_->Put(parameterName_, 0, &value, CIM_UINT32);
  VariantClear(&value);
  return FAILED(status) ? failed("Put parameter", status) : AccessOk;
}

AccessResult Invocation::execute(uint32_t& result) {
  BSTR pathName = SysAllocString(L"__PATH");
  if (pathName == nullptr) return failed("SysAllocString", E_OUTOFMEMORY, AccessNoMemory);
  VARIANT path;
  VariantInit(&path);
  const HRESULT found = instance_->Get(pathName, 0, &path, nullptr, nullptr);
  SysFreeString(pathName);
  if (FAILED(found) || path.vt != VT_BSTR) {
    VariantClear(&path);
    return failed("Get __PATH", found);
  }

  ++methodCalls_;
  const HRESULT status = services_->ExecMethod(path.bstrVal, methodName_, 0, nullptr,
                                               inParameters_, &outParameters_, nullptr);
  VariantClear(&path);
  if (status != S_OK || outParameters_ == nullptr) {
    return failed(("ExecMethod " + narrow(names_.methodName)).c_str(), status);
  }

  VARIANT returned;
  VariantInit(&returned);
  const HRESULT got = outParameters_->Get(returnName_, 0, &returned, nullptr, nullptr);
  const bool isWord = SUCCEEDED(got) && wordFromVariant(returned, result);
  VariantClear(&returned);
  release(outParameters_);
  return isWord ? AccessOk : failed("Get return", got);
}

}  // namespace

bool WmiIdentity::serialNumber(std::string& serial, std::string& why) {
  FirmwareFailure failure;
  Invocation invocation(kBiosSerial, failure);
  if (invocation.readText(L"SerialNumber", serial) != AccessOk) {
    why = failure.kind == FirmwareFailure::Kind::NoInstance
              ? "Win32_BIOS in root\\cimv2 has no instance"
              : "reading Win32_BIOS in root\\cimv2: " + describeFailure(failure);
    return false;
  }
  if (serial.find_first_not_of(" \t") == std::string::npos) {
    why = "the SerialNumber of Win32_BIOS is empty";
    return false;
  }
  return true;
}

// Both names, as a table may key by either.
bool WmiIdentity::computerNames(std::vector<std::string>& names, std::string& why) {
  for (COMPUTER_NAME_FORMAT format : {ComputerNameNetBIOS, ComputerNameDnsHostname}) {
    char name[256];
    DWORD size = sizeof name;
    if (GetComputerNameExA(format, name, &size) && size > 0) {
      names.emplace_back(name, size);
    } else {
      why = "GetComputerNameEx failed with error " + std::to_string(GetLastError());
    }
  }
  return !names.empty();
}

AccessResult WmiFirmware::invokeFirmwareMethod(FirmwareMethod method, uint32_t* words,
                                               size_t count) {
  const auto index = static_cast<size_t>(method);
  failure_ = {};
  if (index >= kMethodCount) {
    failure_ = {FirmwareFailure::Kind::StepFailed, "an unknown method", 0, {}};
    return AccessFailed;
  }
  Invocation invocation(kMethodNames[index], failure_);
  const AccessResult result = invocation.run(words, count);
  methodCalls_ += invocation.methodCalls();
  return result;
}

}  // namespace orvelt
