#include "firmware/windows/wmi_client.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemcli.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/elevation.h"
#include "platform/windows/text.h"

namespace orvelt {
namespace {

using Microsoft::WRL::ComPtr;

// What one invocation asks the provider for; an instance property has no method.
struct Target {
  std::string_view namespaceName;
  std::string_view className;
  std::string_view methodName;
  std::string query;
};

Target methodTarget(const ProviderMethod& method) {
  return {"root\\wmi", method.className, method.methodName,
          std::string("Select * from ") + method.className};
}

// The serial number: an instance property, not a method.
Target biosSerialTarget() {
  return {"root\\cimv2", "Win32_BIOS", "", "SELECT SerialNumber FROM Win32_BIOS"};
}

constexpr HRESULT kEnumerationEnded = WBEM_S_FALSE;
constexpr HRESULT kInvalidClass = static_cast<HRESULT>(WBEM_E_INVALID_CLASS);
// Next's answer when its time-out passed before an object came.
constexpr HRESULT kTimedOut = WBEM_S_TIMEDOUT;
constexpr LONG kAnswerTimeout = kAnswerTimeoutSeconds * 1000;

// A BSTR freed when its holder goes. WMI's names of namespaces, classes, methods and
// properties, and WQL's keywords, are ASCII.
class Bstr {
 public:
  explicit Bstr(std::string_view ascii)
      : text_(SysAllocStringLen(nullptr, static_cast<UINT>(ascii.size()))) {
    if (text_ == nullptr) return;
    for (size_t i = 0; i < ascii.size(); ++i) {
      text_[i] = static_cast<OLECHAR>(static_cast<unsigned char>(ascii[i]));
    }
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(text_); }

  BSTR get() const { return text_; }
  explicit operator bool() const { return text_ != nullptr; }

 private:
  BSTR text_;
};

// A VARIANT cleared, with whatever it then holds, when its holder goes.
class Variant {
 public:
  Variant() { VariantInit(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&value_); }

  VARIANT* get() { return &value_; }
  VARIANT* operator->() { return &value_; }
  const VARIANT& operator*() const { return value_; }

 private:
  VARIANT value_;
};

// The multithreaded apartment for one invocation, left only after every release.
class Apartment {
 public:
  Apartment() = default;
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  ~Apartment() {
    if (joined_) CoUninitialize();
  }

  HRESULT join() {
    const HRESULT status = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    joined_ = SUCCEEDED(status);
    return status;
  }

 private:
  bool joined_ = false;
};

// The computer's name in one form: 0, or the error of GetComputerNameExW.
DWORD readComputerName(COMPUTER_NAME_FORMAT format, std::wstring& name) {
  std::vector<wchar_t> buffer(256);
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size());
    if (GetComputerNameExW(format, buffer.data(), &size)) {
      // The size then leaves the terminating NUL out.
      name.assign(buffer.data(), std::min<size_t>(size, buffer.size() - 1));
      return 0;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_MORE_DATA) return error;
    // The size then says what is needed, NUL included; grow at least twofold regardless.
    buffer.resize(std::max<size_t>(size, buffer.size() * 2));
  }
  return ERROR_MORE_DATA;
}

bool deniesAccess(HRESULT status) {
  const auto code = static_cast<uint32_t>(status);
  return code == kWbemAccessDenied || code == kAccessDenied;
}

// Whether the process token is elevated: what an administrator needs to know when the
// provider refuses access.
FirmwareFailure::Elevation processElevation() {
  const std::optional<bool> elevated = processIsElevated();
  if (!elevated) return FirmwareFailure::Elevation::Unknown;
  return *elevated ? FirmwareFailure::Elevation::Elevated : FirmwareFailure::Elevation::NotElevated;
}

// WMI hands a uint32 property back as VT_I4, the bits being the word; a provider that
// declares a narrower type hands back a narrower form. A signed form is widened with its
// sign, so -1 is the same failed return 0xFFFFFFFF in every signed form.
bool wordFromVariant(const VARIANT& value, uint32_t& word) {
  switch (value.vt) {
    case VT_I4: word = static_cast<uint32_t>(value.lVal); return true;
    case VT_UI4: word = value.ulVal; return true;
    case VT_INT: word = static_cast<uint32_t>(value.intVal); return true;
    case VT_UINT: word = value.uintVal; return true;
    case VT_I2: word = static_cast<uint32_t>(static_cast<int32_t>(value.iVal)); return true;
    case VT_UI2: word = value.uiVal; return true;
    case VT_UI1: word = value.bVal; return true;
    default: return false;
  }
}

// One invocation from COM initialisation to the last release. The members go in the
// reverse of their order here: the strings, then the interfaces, then the apartment.
class Invocation {
 public:
  Invocation(const Target& target, FirmwareFailure& failure)
      : failure_(failure),
        returnName_("return"),
        parameterName_("parameter"),
        query_(target.query),
        methodName_(target.methodName),
        className_(target.className),
        namespaceName_(target.namespaceName) {}
  Invocation(const Invocation&) = delete;
  Invocation& operator=(const Invocation&) = delete;

  AccessResult run(FirmwareMethod method, uint32_t* words, size_t count);
  // The text property of the query's first instance, as UTF-8; nullopt when it is null.
  AccessResult readText(const wchar_t* property, std::optional<std::string>& text);
  // The ExecMethod calls made so far, the failed ones included.
  uint64_t methodCalls() const { return methodCalls_; }

 private:
  bool stringsAllocated() const;
  AccessResult connect();
  AccessResult processInstances(FirmwareMethod method, uint32_t* words, size_t count);
  AccessResult prepareInstance();
  AccessResult callMethod(FirmwareMethod method, uint32_t& word);
  AccessResult putParameter(uint32_t parameter);
  AccessResult execute(FirmwareMethod method, uint32_t& result);
  // Notes why the step failed; the result is the step's result code.
  AccessResult failed(const std::string& step, HRESULT status, AccessResult result = AccessFailed);
  // Why Next handed over no object, where neither the end nor missing classes explain it.
  AccessResult nothingReturned(HRESULT status);

  FirmwareFailure& failure_;
  Apartment apartment_;
  ComPtr<IWbemClassObject> outParameters_;
  ComPtr<IEnumWbemClassObject> enumerator_;
  ComPtr<IWbemClassObject> instance_;
  ComPtr<IWbemServices> services_;
  ComPtr<IWbemLocator> locator_;
  ComPtr<IWbemClassObject> inParameters_;
  ComPtr<IWbemClassObject> inDefinition_;
  ComPtr<IWbemClassObject> classObject_;
  Bstr returnName_;
  Bstr parameterName_;
  Bstr query_;
  Bstr methodName_;
  Bstr className_;
  Bstr namespaceName_;
  uint64_t methodCalls_ = 0;
};

AccessResult Invocation::failed(const std::string& step, HRESULT status, AccessResult result) {
  failure_.step = step;
  failure_.status = static_cast<uint32_t>(status);
  failure_.kind = FirmwareFailure::Kind::StepFailed;
  if (deniesAccess(status)) {
    failure_.kind = FirmwareFailure::Kind::AccessDenied;
    failure_.elevation = processElevation();
  }
  return result;
}

AccessResult Invocation::nothingReturned(HRESULT status) {
  if (status != kTimedOut) return failed("Next", status);
  failure_ = {FirmwareFailure::Kind::NoAnswer, "Next", static_cast<uint32_t>(status), {}};
  return AccessFailed;
}

bool Invocation::stringsAllocated() const {
  return namespaceName_ && className_ && methodName_ && query_ && parameterName_ && returnName_;
}

AccessResult Invocation::run(FirmwareMethod method, uint32_t* words, size_t count) {
  if (!stringsAllocated()) return failed("SysAllocString", E_OUTOFMEMORY, AccessNoMemory);
  const AccessResult connected = connect();
  if (connected != AccessOk) return connected;
  return processInstances(method, words, count);
}

AccessResult Invocation::readText(const wchar_t* property, std::optional<std::string>& text) {
  if (!stringsAllocated()) return failed("SysAllocString", E_OUTOFMEMORY, AccessNoMemory);
  const AccessResult connected = connect();
  if (connected != AccessOk) return connected;
  ULONG returned = 0;
  const HRESULT status =
      enumerator_->Next(kAnswerTimeout, 1, instance_.ReleaseAndGetAddressOf(), &returned);
  if (returned == 0 || !instance_) {
    // Next promises nothing of an object it did not count.
    instance_.Detach();
    if (status == kEnumerationEnded) {
      failure_ = {FirmwareFailure::Kind::NoInstance, "", 0, {}};
      return AccessClassMissing;
    }
    return nothingReturned(status);
  }
  Variant value;
  const HRESULT got = instance_->Get(property, 0, value.get(), nullptr, nullptr);
  if (FAILED(got)) return failed("Get", got);
  // WMI hands a property without a value back as VT_NULL.
  if (value->vt == VT_NULL || value->vt == VT_EMPTY) {
    text.reset();
    return AccessOk;
  }
  if (value->vt != VT_BSTR) return failed("Get", static_cast<HRESULT>(WBEM_E_TYPE_MISMATCH));
  // A null BSTR is the empty text; the text ends at its first NUL.
  text = utf8FromWide(value->bstrVal != nullptr ? value->bstrVal : L"");
  return AccessOk;
}

AccessResult Invocation::connect() {
  const HRESULT initialized = apartment_.join();
  if (FAILED(initialized)) return failed("CoInitializeEx", initialized);

  // The second and third invocation of a run find the process security already set,
  // with these same arguments, by the first.
  const HRESULT security =
      CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  if (FAILED(security) && security != RPC_E_TOO_LATE) {
    return failed("CoInitializeSecurity", security);
  }

  const HRESULT created =
      CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                       reinterpret_cast<void**>(locator_.ReleaseAndGetAddressOf()));
  if (FAILED(created) || !locator_) return failed("CoCreateInstance", created);
  const HRESULT connected =
      locator_->ConnectServer(namespaceName_.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                              services_.ReleaseAndGetAddressOf());
  if (connected != S_OK || !services_) return failed("ConnectServer", connected);
  const HRESULT blanket =
      CoSetProxyBlanket(services_.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                        RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  if (blanket != S_OK) return failed("CoSetProxyBlanket", blanket);

  const Bstr language("WQL");
  if (!language) return failed("SysAllocString", E_OUTOFMEMORY, AccessNoMemory);
  const HRESULT queried =
      services_->ExecQuery(language.get(), query_.get(), WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                           enumerator_.ReleaseAndGetAddressOf());
  if (queried != S_OK || !enumerator_) return failed("ExecQuery", queried);
  return AccessOk;
}

// Only the first instance is served: the words hold its return values afterwards, so a
// second pass would send those values as parameters. Further instances are enumerated
// to the end without a call, so the end of the enumeration still decides the result.
AccessResult Invocation::processInstances(FirmwareMethod method, uint32_t* words, size_t count) {
  bool served = false;
  for (;;) {
    ULONG returned = 0;
    const HRESULT status =
        enumerator_->Next(kAnswerTimeout, 1, instance_.ReleaseAndGetAddressOf(), &returned);
    if (returned == 0) {
      instance_.Detach();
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
      return nothingReturned(status);
    }
    if (!instance_) return failed("Next", status);
    if (served) continue;

    const AccessResult prepared = prepareInstance();
    if (prepared != AccessOk) return prepared;
    for (size_t i = 0; i < count; ++i) {
      const AccessResult called = callMethod(method, words[i]);
      if (called != AccessOk) return called;
    }
    served = true;
  }
}

AccessResult Invocation::prepareInstance() {
  const HRESULT got = services_->GetObject(className_.get(), 0, nullptr,
                                           classObject_.ReleaseAndGetAddressOf(), nullptr);
  if (FAILED(got) || !classObject_) return failed("GetObject", got);
  const HRESULT method = classObject_->GetMethod(methodName_.get(), 0,
                                                 inDefinition_.ReleaseAndGetAddressOf(), nullptr);
  if (FAILED(method) || !inDefinition_) return failed("GetMethod", method);
  const HRESULT spawned = inDefinition_->SpawnInstance(0, inParameters_.ReleaseAndGetAddressOf());
  if (FAILED(spawned) || !inParameters_) return failed("SpawnInstance", spawned);
  return AccessOk;
}

// Up to ten calls for one word, each with the word's original value as the parameter.
AccessResult Invocation::callMethod(FirmwareMethod method, uint32_t& word) {
  const uint32_t parameter = word;
  for (int attempt = 0;;) {
    const AccessResult put = putParameter(parameter);
    if (put != AccessOk) return put;
    uint32_t result = 0;
    const AccessResult executed = execute(method, result);
    if (executed != AccessOk) return executed;
    word = result;
    if (word < kFirstFailedReturn) return AccessOk;
    if (++attempt == kCallAttempts) {
      failure_ = badReturn(method, parameter, word);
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
  // Cleared after the Put, which frees the text once.
  Variant value;
  value->bstrVal = SysAllocStringLen(nullptr, static_cast<UINT>(length - 1));
  if (value->bstrVal == nullptr) {
    return failed("SysAllocStringLen", E_OUTOFMEMORY, AccessNoMemory);
  }
  value->vt = VT_BSTR;
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, value->bstrVal, length) != length) {
    return failed("MultiByteToWideChar", HRESULT_FROM_WIN32(GetLastError()));
  }
  const HRESULT status = inParameters_->Put(parameterName_.get(), 0, value.get(), CIM_UINT32);
  return FAILED(status) ? failed("Put parameter", status) : AccessOk;
}

AccessResult Invocation::execute(FirmwareMethod method, uint32_t& result) {
  {
    const Bstr pathName("__PATH");
    if (!pathName) return failed("SysAllocString", E_OUTOFMEMORY, AccessNoMemory);
    Variant path;
    const HRESULT found = instance_->Get(pathName.get(), 0, path.get(), nullptr, nullptr);
    if (FAILED(found) || path->vt != VT_BSTR) return failed("Get __PATH", found);
    ++methodCalls_;
    const HRESULT status =
        services_->ExecMethod(path->bstrVal, methodName_.get(), 0, nullptr, inParameters_.Get(),
                              outParameters_.ReleaseAndGetAddressOf(), nullptr);
    if (status != S_OK || !outParameters_) {
      return failed(std::string("ExecMethod ") + methodName(method), status);
    }
  }

  Variant returned;
  const HRESULT got = outParameters_->Get(returnName_.get(), 0, returned.get(), nullptr, nullptr);
  const bool isWord = SUCCEEDED(got) && wordFromVariant(*returned, result);
  outParameters_.Reset();
  return isWord ? AccessOk : failed("Get return", got);
}

}  // namespace

bool WmiIdentity::serialNumber(std::string& serial, std::string& why) {
  FirmwareFailure failure;
  std::optional<std::string> reported;
  Invocation invocation(biosSerialTarget(), failure);
  if (invocation.readText(L"SerialNumber", reported) != AccessOk) {
    why = failure.kind == FirmwareFailure::Kind::NoInstance
              ? "Win32_BIOS in root\\cimv2 has no instance"
              : "reading Win32_BIOS in root\\cimv2: " + describeFailure(failure);
    return false;
  }
  return acceptSerialNumber(reported, "the SerialNumber of Win32_BIOS", serial, why);
}

// The physical names, NetBIOS first, as a table may key by any; on a cluster node the other
// forms name the cluster's virtual server, which a table of machines does not mean.
bool WmiIdentity::computerNames(std::vector<std::string>& names, std::string& why) {
  struct NameForm {
    COMPUTER_NAME_FORMAT format;
    const char* name;
  };
  constexpr NameForm kNameForms[] = {
      {ComputerNamePhysicalNetBIOS, "ComputerNamePhysicalNetBIOS"},
      {ComputerNamePhysicalDnsHostname, "ComputerNamePhysicalDnsHostname"},
      {ComputerNamePhysicalDnsFullyQualified, "ComputerNamePhysicalDnsFullyQualified"},
  };
  for (const NameForm& form : kNameForms) {
    std::wstring wide;
    const DWORD error = readComputerName(form.format, wide);
    if (error != 0) {
      if (why.empty()) {
        why = std::string("GetComputerNameExW(") + form.name + ") failed with error " +
              std::to_string(error);
      }
      continue;
    }
    const std::string text = utf8FromWide(wide);
    const std::string name(withoutBlanks(text));
    // Without a domain the fully qualified name is the host name.
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
  }
  if (names.empty() && why.empty()) why = "GetComputerNameExW gave no name";
  return !names.empty();
}

AccessResult WmiFirmware::invokeFirmwareMethod(FirmwareMethod method, uint32_t* words,
                                               size_t count) {
  const auto index = static_cast<size_t>(method);
  failure_ = {};
  if (index >= std::size(kProviderMethods)) {
    failure_ = {FirmwareFailure::Kind::StepFailed, "an unknown method", 0, {}};
    return AccessFailed;
  }
  Invocation invocation(methodTarget(kProviderMethods[index]), failure_);
  const AccessResult result = invocation.run(method, words, count);
  methodCalls_ += invocation.methodCalls();
  return result;
}

}  // namespace orvelt
