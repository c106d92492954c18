// The simulated maker provider: registered as the in-process server of CLSID_WbemLocator in
// the test prefix, it answers root\wmi with the maker's two classes and three methods and
// keeps the machine in the host simulator's state file. Every step it is asked for goes
// to the call log; the scenario of the environment makes it misbehave on purpose.
#include <objbase.h>
#include <oleauto.h>
#include <wbemcli.h>
#include <windows.h>

#include <atomic>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "box_capture.h"
#include "firmware/stand_in/simulated_machine.h"
#include "provider_script.h"
#include "security_stand_in.h"

namespace orvelt::testprovider {
namespace {

// Raised and lowered by the constructor and destructor of Counted, so the static factory is not
// part of it.
std::atomic<long> liveObjects{0};
// Numbers the ExecMethod calls, rejected ones included, and runs on across connections until
// orveltTestProviderReset sets it back. The @K of a scenario is compared with it.
std::atomic<uint32_t> callCount{0};
// Shared by the provider's objects, which look here at the time of a call: a new connection
// therefore also changes how objects of earlier connections behave.
Scenario scenario;  // read again at every connection

// The headers' WBEM_E_ enumerators are unsigned; an HRESULT holds them negative.
constexpr HRESULT wbem(WBEMSTATUS status) { return static_cast<HRESULT>(status); }

bool failing(const char* step) { return scenario.failStep == step; }
// A success status other than 0, after the step did its work.
HRESULT success(const char* step) {
  return scenario.oddStep == step ? WBEM_S_FALSE : WBEM_S_NO_ERROR;
}

// Lets ExecMethod recognise input parameters that this provider made.
const GUID kProviderObjectId = {
    0x6b1d2c83, 0x4e0a, 0x4f27, {0x9d, 0x61, 0x2a, 0x8e, 0x5c, 0x70, 0x13, 0x44}};

struct MethodDefinition {
  const wchar_t* name;
  FirmwareMethod method;
};

struct ClassDefinition {
  const wchar_t* name;
  std::vector<MethodDefinition> methods;
};

// Built once and not changed afterwards, so objects can keep references and pointers into it, and
// ExecMethod can compare methods by address.
const std::vector<ClassDefinition>& classes() {
  static const std::vector<ClassDefinition> definitions{
      {L"Tesmar_AssetIdByteRead",
       {{L"AssetIdByteRead", FirmwareMethod::ReadByte},
        {L"AssetIdBlockAttrGet", FirmwareMethod::GetBlockAttribute}}},
      {L"Tesmar_AssetIdByteWrite", {{L"AssetIdByteWrite", FirmwareMethod::WriteByte}}},
  };
  return definitions;
}

// A null name matches nothing, not even another null, so callers can pass on a client's argument
// untested. Case is ignored, as in WMI.
bool sameName(const wchar_t* a, const wchar_t* b) {
  return a != nullptr && b != nullptr && _wcsicmp(a, b) == 0;
}

// Wine's own WMI for root\cimv2: its builtin wbemprox.dll, asked through its class factory
// since the locator's registration names this provider.
HRESULT connectWineCimv2(const BSTR resource, IWbemServices** services) {
  // The module is not freed, because the services object handed back runs code inside it.
  HMODULE wbemprox = LoadLibraryW(L"wbemprox.dll");
  if (wbemprox == nullptr) return wbem(WBEM_E_FAILED);
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  // Through void (*)(): the one function type that any other converts to without a warning.
  const auto getClassObject = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void (*)()>(GetProcAddress(wbemprox, "DllGetClassObject")));
  if (getClassObject == nullptr) return wbem(WBEM_E_FAILED);
  IClassFactory* factory = nullptr;
  HRESULT status =
      getClassObject(CLSID_WbemLocator, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(status)) return status;
  IWbemLocator* locator = nullptr;
  status = factory->CreateInstance(nullptr, IID_IWbemLocator, reinterpret_cast<void**>(&locator));
  // Released before the status is tested, so that the failing path does not leak the factory.
  factory->Release();
  if (FAILED(status)) return status;
  status =
      locator->ConnectServer(resource, nullptr, nullptr, nullptr, 0, nullptr, nullptr, services);
  locator->Release();
  logLine("cimv2 from Wine's wbemprox status=" + std::to_string(status));
  return status;
}

// root\cimv2's one class that Orvelt asks for.
const ClassDefinition& biosClass() {
  // Kept out of classes(), so findClass does not know it: GetObject and the root\wmi queries treat
  // Win32_BIOS as an unknown class.
  static const ClassDefinition definition{L"Win32_BIOS", {}};
  return definition;
}

const ClassDefinition* findClass(const wchar_t* name) {
  for (const ClassDefinition& definition : classes()) {
    if (sameName(definition.name, name)) return &definition;
  }
  return nullptr;
}

const MethodDefinition* findMethod(const ClassDefinition& definition, const wchar_t* name) {
  for (const MethodDefinition& method : definition.methods) {
    if (sameName(method.name, name)) return &method;
  }
  return nullptr;
}

// Index 0 of the first class gives Tesmar_AssetIdByteRead.InstanceName="ACPI\\PNP0C14\\0_0", with
// the backslashes doubled in the text itself, as a quoted string in a WMI path needs. Get hands
// this out as __PATH and instanceOfPath compares against it, so both must use this function.
std::wstring instancePath(const ClassDefinition& definition, int index) {
  return std::wstring(definition.name) + L".InstanceName=\"ACPI\\\\PNP0C14\\\\0_" +
         std::to_wstring(index) + L"\"";
}

std::string given(const void* pointer) { return pointer == nullptr ? "-" : "given"; }

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

// Makes the key for WbemObject's property map, so that "SerialNumber" and "serialnumber" reach the
// same entry. The text must not be null.
std::wstring lowerCase(const wchar_t* text) {
  std::wstring result(text);
  for (wchar_t& c : result) c = static_cast<wchar_t>(towlower(c));
  return result;
}

struct ReturnForm {
  const char* name;
  VARTYPE type;
};

// The forms a scenario's "return=" names (provider_script.h).
constexpr ReturnForm kReturnForms[] = {
    {"i4", VT_I4},   {"ui4", VT_UI4},   {"i2", VT_I2},     {"ui2", VT_UI2}, {"ui1", VT_UI1},
    {"int", VT_INT}, {"uint", VT_UINT}, {"bstr", VT_BSTR}, {"i8", VT_I8},   {"null", VT_NULL},
};

VARTYPE returnFormType(const std::string& name) {
  for (const ReturnForm& form : kReturnForms) {
    if (name == form.name) return form.type;
  }
  return VT_I4;
}

// Narrowed to the form, as by a provider that declares the narrower type.
void storeWord(VARIANT& variant, uint32_t value, VARTYPE form) {
  // The type and the matching union member are set together: 0x100 becomes 256 as VT_I4 but 0 as
  // VT_UI1, and 0xFFFFFFFF becomes -1 as VT_I4 but 65535 as VT_UI2. The caller must have cleared
  // the variant, because an old BSTR would be overwritten without being freed.
  variant.vt = form;
  switch (form) {
    case VT_I4: variant.lVal = static_cast<LONG>(value); break;
    case VT_UI4: variant.ulVal = value; break;
    case VT_I2: variant.iVal = static_cast<SHORT>(value); break;
    case VT_UI2: variant.uiVal = static_cast<USHORT>(value); break;
    case VT_UI1: variant.bVal = static_cast<BYTE>(value); break;
    case VT_INT: variant.intVal = static_cast<INT>(value); break;
    case VT_UINT: variant.uintVal = value; break;
    case VT_BSTR: variant.bstrVal = SysAllocString(std::to_wstring(value).c_str()); break;
    // Widened from unsigned, so 0xFFFFFFFF stays 4294967295 here.
    case VT_I8: variant.llVal = value; break;
    default: variant.vt = VT_NULL; break;
  }
}

// Reference counting and the provider-wide count of live objects that the suites check
// for leaks.
template <typename Interface>
class Counted : public Interface {
 public:
  Counted() { ++liveObjects; }
  // A copy would be counted down in the destructor without having been counted up.
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  // Virtual because Release deletes through this base, while WbemObject and Enumerator have
  // resources of their own to free.
  virtual ~Counted() { --liveObjects; }

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local, since the object may be gone by the time the count is returned.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  // Success adds a reference that the client must release. Other interface ids go to
  // otherInterface, which a subclass can override and which must set *object on success and
  // failure alike.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(Interface))) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    return otherInterface(iid, object);
  }

 protected:
  virtual HRESULT otherInterface(REFIID, void** object) {
    *object = nullptr;
    return E_NOINTERFACE;
  }

 private:
  // Starts at 1: the code that creates an object owns that reference and either hands it on or
  // releases it.
  std::atomic<ULONG> references_{1};
};

// Decides which calls an object accepts: GetMethod needs Class, SpawnInstance needs InDefinition,
// Put needs InParameters, and __PATH has a value for Instance alone.
enum class ObjectKind { Class, Instance, InDefinition, InParameters, OutParameters };

// The CIM type is kept beside the value because the two can differ: a method's parameter is
// CIM_UINT32 but is held as a VT_BSTR.
struct Property {
  VARIANT value;
  CIMTYPE type;
};

// Class, instance, method signature and parameter objects alike: a kind, the class and
// method they belong to, and named properties.
class WbemObject : public Counted<IWbemClassObject> {
 public:
  // The definition and method are not copied and must outlive the object; the ones used here are
  // the static ones from classes() and biosClass(). The instance number matters for __PATH alone.
  WbemObject(ObjectKind kind, const ClassDefinition& definition,
             const MethodDefinition* method = nullptr, int instance = 0)
      : kind_(kind), definition_(definition), method_(method), instance_(instance) {}
  ~WbemObject() override {
    for (auto& entry : properties_) VariantClear(&entry.second.value);
  }

  ObjectKind kind() const { return kind_; }
  const ClassDefinition& definition() const { return definition_; }
  const MethodDefinition* method() const { return method_; }
  int instance() const { return instance_; }

  // The value stays owned by the object, so the pointer is good until the property is set again or
  // the object goes. Null means no such property, unlike a property that is present as VT_NULL.
  const VARIANT* property(const wchar_t* name) const {
    const auto found = properties_.find(lowerCase(name));
    return found == properties_.end() ? nullptr : &found->second.value;
  }

  void setText(const wchar_t* name, const std::wstring& text) {
    // A new map entry starts out zeroed, which is VT_EMPTY, so VariantClear has nothing to free on
    // first use and frees the old string on a later one.
    Property& entry = properties_[lowerCase(name)];
    VariantClear(&entry.value);
    entry.value.vt = VT_BSTR;
    entry.value.bstrVal = SysAllocString(text.c_str());
    entry.type = CIM_STRING;
  }

  // A string property without a value, as VT_NULL (WMI's form) or VT_EMPTY.
  void setValueless(const wchar_t* name, VARTYPE form) {
    // Replaces whatever was set before: queryBios stores the serial first and then overwrites it
    // here for "null" and "empty".
    Property& entry = properties_[lowerCase(name)];
    VariantClear(&entry.value);
    entry.value.vt = form;
    entry.type = CIM_STRING;
  }

  // A uint32 property, handed back in the given VARIANT form.
  void setWord(const wchar_t* name, uint32_t value, VARTYPE form = VT_I4) {
    Property& entry = properties_[lowerCase(name)];
    VariantClear(&entry.value);
    storeWord(entry.value, value, form);
    entry.type = CIM_UINT32;
  }

  HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type,
                                LONG* flavor) override {
    if (name == nullptr || flags != 0) return wbem(WBEM_E_INVALID_PARAMETER);
    // From here on the client's VARIANT is VT_EMPTY even if the property is not found. Whatever it
    // held before is not freed.
    if (value != nullptr) VariantInit(value);
    if (flavor != nullptr) *flavor = 0;
    // The path is made up on request and not stored, so it is dealt with before the property
    // lookup.
    if (sameName(name, L"__PATH")) {
      if (failing("path")) return wbem(WBEM_E_FAILED);
      // Only an instance has a path; like WMI, other objects answer NULL.
      if (type != nullptr) *type = CIM_STRING;
      if (value != nullptr && kind_ == ObjectKind::Instance) {
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(instancePath(definition_, instance_).c_str());
        if (value->bstrVal == nullptr) return wbem(WBEM_E_OUT_OF_MEMORY);
      } else if (value != nullptr) {
        value->vt = VT_NULL;
      }
      return WBEM_S_NO_ERROR;
    }
    const auto found = properties_.find(lowerCase(name));
    if (found == properties_.end()) return wbem(WBEM_E_NOT_FOUND);
    if (type != nullptr) *type = found->second.type;
    // VariantCopy duplicates a string, so the client frees its own BSTR and the object keeps its
    // value.
    if (value != nullptr) return VariantCopy(value, &found->second.value);
    return WBEM_S_NO_ERROR;
  }

  // The maker's parameter is a uint32 that Orvelt hands over as decimal text.
  HRESULT STDMETHODCALLTYPE Put(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE type) override {
    if (kind_ != ObjectKind::InParameters) return wbem(WBEM_E_READ_ONLY);
    if (name == nullptr || !sameName(name, L"parameter")) return wbem(WBEM_E_NOT_FOUND);
    // Text with CIM_UINT32 is the one pairing accepted; a VT_I4 value is turned down and logged.
    // Whether the text is a number is not tested here but in parseParameter, when the method is
    // called.
    if (flags != 0 || value == nullptr || value->vt != VT_BSTR || type != CIM_UINT32) {
      logLine("put rejected vt=" + std::to_string(value == nullptr ? -1 : value->vt) +
              " type=" + std::to_string(type) + " flags=" + std::to_string(flags));
      return wbem(WBEM_E_TYPE_MISMATCH);
    }
    if (failing("put")) return wbem(WBEM_E_FAILED);
    Property& entry = properties_[lowerCase(name)];
    VariantClear(&entry.value);
    entry.type = type;
    return VariantCopy(&entry.value, value);
  }

  HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR name, LONG flags, IWbemClassObject** in,
                                      IWbemClassObject** out) override {
    logLine("getmethod " + narrow(name) + " flags=" + std::to_string(flags) + " in=" + given(in) +
            " out=" + given(out));
    // No output signature is given out: a client that asks for one gets null along with success.
    if (out != nullptr) *out = nullptr;
    if (kind_ != ObjectKind::Class || flags != 0) return wbem(WBEM_E_INVALID_PARAMETER);
    if (failing("getmethod")) return wbem(WBEM_E_FAILED);
    const MethodDefinition* method = findMethod(definition_, name);
    if (method == nullptr) return wbem(WBEM_E_NOT_FOUND);
    // The new object carries the method on. SpawnInstance copies it into the parameter object,
    // where ExecMethod tests that the parameters were made for the method being called.
    if (in != nullptr) *in = new WbemObject(ObjectKind::InDefinition, definition_, method);
    return WBEM_S_NO_ERROR;
  }

  HRESULT STDMETHODCALLTYPE SpawnInstance(LONG flags, IWbemClassObject** instance) override {
    logLine("spawninstance flags=" + std::to_string(flags));
    if (instance == nullptr || flags != 0) return wbem(WBEM_E_INVALID_PARAMETER);
    *instance = nullptr;
    if (kind_ != ObjectKind::InDefinition) return wbem(WBEM_E_NOT_SUPPORTED);
    if (failing("spawninstance")) return wbem(WBEM_E_FAILED);
    *instance = new WbemObject(ObjectKind::InParameters, definition_, method_);
    return WBEM_S_NO_ERROR;
  }

  // The methods from here to GetMethodOrigin are there because the interface declares them; they
  // refuse without logging and leave out parameters untouched.
  HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet**) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) override { return wbem(WBEM_E_NOT_SUPPORTED); }
  HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) override { return wbem(WBEM_E_NOT_SUPPORTED); }
  HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE EndEnumeration() override { return wbem(WBEM_E_NOT_SUPPORTED); }
  HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject**) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR*) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject**) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE CompareTo(LONG, IWbemClassObject*) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR, BSTR*) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR) override { return wbem(WBEM_E_NOT_SUPPORTED); }
  HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*,
                                      IWbemClassObject*) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) override { return wbem(WBEM_E_NOT_SUPPORTED); }
  HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR*, IWbemClassObject**,
                                       IWbemClassObject**) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override { return wbem(WBEM_E_NOT_SUPPORTED); }
  HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR, BSTR*) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }

 protected:
  HRESULT otherInterface(REFIID iid, void** object) override {
    // This private id tells our own object from another implementation behind the same interface,
    // which does not know the id and fails. The pointer stored is a WbemObject*, exactly the type
    // that providerObject casts back to.
    if (IsEqualIID(iid, kProviderObjectId)) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

 private:
  ObjectKind kind_;
  const ClassDefinition& definition_;
  const MethodDefinition* method_;
  int instance_;
  std::map<std::wstring, Property> properties_;
};

class Enumerator : public Counted<IEnumWbemClassObject> {
 public:
  // Takes over one reference to each instance in the vector and gives it up in the destructor.
  // endStatus is what Next reports once nothing is left, which lets an accepted query still fail
  // at Next; with answers false the instances are held back.
  Enumerator(std::vector<WbemObject*> instances, HRESULT endStatus, bool answers = true)
      : instances_(std::move(instances)), endStatus_(endStatus), answers_(answers) {}
  ~Enumerator() override {
    for (WbemObject* instance : instances_) instance->Release();
  }

  HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects,
                                 ULONG* returned) override {
    if (objects == nullptr || returned == nullptr) return wbem(WBEM_E_INVALID_PARAMETER);
    *returned = 0;
    // objects must have room for count entries. position_ carries over between calls: with two
    // instances and a count of 1, the first two calls return one each and the third finds nothing.
    while (answers_ && *returned < count && position_ < instances_.size()) {
      WbemObject* instance = instances_[position_++];
      // The client gets a reference of its own, because the enumerator drops its references when
      // it goes.
      instance->AddRef();
      objects[(*returned)++] = instance;
    }
    HRESULT status = WBEM_S_NO_ERROR;
    if (!answers_) {
      // The time-out passes at once; an infinite one would never pass, so the client hears
      // a failure here rather than the suite hanging.
      status = timeout == static_cast<LONG>(WBEM_INFINITE) ? wbem(WBEM_E_FAILED)
                                                           : static_cast<HRESULT>(WBEM_S_TIMEDOUT);
    } else if (*returned == 0 && count > 0) {
      // Nothing was handed over, so this is the end of the list or the error planned for it. A
      // count of 0 does not get here and answers 0.
      status = endStatus_;
    } else if (*returned < count) {
      // Fewer than asked for: two instances with a count of 5 return 2 and WBEM_S_FALSE, and
      // endStatus_ waits for the next call.
      status = WBEM_S_FALSE;
    }
    logLine("next timeout=" + std::to_string(timeout) + " count=" + std::to_string(count) +
            " returned=" + std::to_string(*returned) +
            " status=" + hex(static_cast<uint32_t>(status)));
    return status;
  }
  HRESULT STDMETHODCALLTYPE Reset() override { return wbem(WBEM_E_NOT_SUPPORTED); }
  HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE Skip(LONG, ULONG) override { return wbem(WBEM_E_NOT_SUPPORTED); }

 private:
  std::vector<WbemObject*> instances_;
  size_t position_ = 0;
  HRESULT endStatus_;
  bool answers_;
};

// Accepts one to ten decimal digits up to 4294967295. Ten digits can exceed 32 bits, so the sum is
// built in 64 and tested afterwards: 4294967296 is refused. A sign, a space or the '?' that narrow
// puts for a non-ASCII character fails the digit test. parameter is written on success alone,
// while text may change on failure too.
bool parseParameter(const VARIANT* value, std::string& text, uint32_t& parameter) {
  if (value == nullptr || value->vt != VT_BSTR || value->bstrVal == nullptr) return false;
  text = narrow(value->bstrVal);
  if (text.empty() || text.size() > 10) return false;
  unsigned long long number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number > 0xFFFFFFFFull) return false;
  parameter = static_cast<uint32_t>(number);
  return true;
}

// The machine's answer, the state file loaded and stored around every call so that the
// bytes of a write that fails part-way stay stored.
bool answerFromMachine(FirmwareMethod method, uint32_t parameter, uint32_t& result,
                       std::string& problem) {
  const std::string path = environmentText("ORVELT_TEST_STATE");
  if (path.empty()) {
    problem = "ORVELT_TEST_STATE is not set";
    return false;
  }
  MachineState state{};
  if (!loadMachineState(path, state, problem)) return false;
  bool changed = false;
  result = answerMethodCall(state, method, parameter, changed);
  // A call that changes nothing leaves the file alone. If storing fails the whole call fails,
  // although result is already set.
  return !changed || storeMachineState(path, state, problem);
}

class Services : public Counted<IWbemServices>, public IClientSecurity {
 public:
  // root\wmi with the maker's classes, or root\cimv2 with Win32_BIOS.
  explicit Services(bool bios = false) : bios_(bios) {}

  // Both bases bring their own IUnknown. These three overrides make a call through either
  // interface reach the same reference count and the same interface lookup.
  ULONG STDMETHODCALLTYPE AddRef() override { return Counted<IWbemServices>::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return Counted<IWbemServices>::Release(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Counted<IWbemServices>::QueryInterface(iid, object);
  }

  // IClientSecurity: what CoSetProxyBlanket hands on.
  HRESULT STDMETHODCALLTYPE SetBlanket(IUnknown* proxy, DWORD authentication, DWORD authorization,
                                       OLECHAR* principal, DWORD level, DWORD impersonation,
                                       void* identity, DWORD capabilities) override {
    // The proxy is compared with the pointer that ConnectServer hands out, so "services" in the
    // log means that the client passed exactly that one.
    logLine("blanket proxy=" +
            std::string(proxy == static_cast<IWbemServices*>(this) ? "services" : "other") +
            " authentication=" + std::to_string(authentication) +
            " authorization=" + std::to_string(authorization) + " principal=" + given(principal) +
            " level=" + std::to_string(level) + " impersonation=" + std::to_string(impersonation) +
            " identity=" + given(identity) + " capabilities=" + std::to_string(capabilities));
    if (failing("blanket")) return E_ACCESSDENIED;
    return scenario.oddStep == "blanket" ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryBlanket(IUnknown*, DWORD*, DWORD*, OLECHAR**, DWORD*, DWORD*,
                                         void**, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CopyProxy(IUnknown*, IUnknown**) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR language, const BSTR query, LONG flags,
                                      IWbemContext* context,
                                      IEnumWbemClassObject** enumerator) override {
    logLine("query language=" + narrow(language) + " text=" + narrow(query) +
            " flags=" + std::to_string(flags) + " context=" + given(context));
    if (enumerator == nullptr) return wbem(WBEM_E_INVALID_PARAMETER);
    *enumerator = nullptr;
    // The order of the checks decides which status wins: a wrong language comes before a scripted
    // failure, and that before the query text. The scripted ones stand ahead of the BIOS branch
    // and so hold for root\cimv2 too.
    if (!sameName(language, L"WQL")) return wbem(WBEM_E_INVALID_QUERY_TYPE);
    if (failing("query")) return wbem(WBEM_E_FAILED);
    if (scenario.denyStep == "query") return wbem(WBEM_E_ACCESS_DENIED);
    if (bios_) return queryBios(query, enumerator);
    const std::wstring prefix = L"select * from ";
    // The prefix is compared without regard to case, and the rest must be the bare class name.
    // "SELECT * FROM Tesmar_AssetIdByteRead" is found; with a WHERE clause added, the rest names
    // no class.
    if (query == nullptr || _wcsnicmp(query, prefix.c_str(), prefix.size()) != 0) {
      return wbem(WBEM_E_INVALID_QUERY);
    }
    const ClassDefinition* definition = findClass(query + prefix.size());
    std::vector<WbemObject*> instances;
    // WBEM_S_FALSE is the ordinary end of a list. An unknown class or a "next" failure is put here
    // too instead of being returned, so the client meets it at Next, after the query itself has
    // succeeded.
    HRESULT endStatus = WBEM_S_FALSE;
    if (definition == nullptr || scenario.enumeration == Enumeration::ClassesMissing) {
      endStatus = wbem(WBEM_E_INVALID_CLASS);
    } else if (failing("next")) {
      endStatus = wbem(WBEM_E_FAILED);
    } else if (scenario.enumeration == Enumeration::Instances) {
      for (int i = 0; i < scenario.instanceCount; ++i) {
        instances.push_back(new WbemObject(ObjectKind::Instance, *definition, nullptr, i));
      }
    }
    *enumerator = new Enumerator(std::move(instances), endStatus, !scenario.noAnswer);
    return success("query");
  }

  HRESULT STDMETHODCALLTYPE GetObject(const BSTR path, LONG flags, IWbemContext* context,
                                      IWbemClassObject** object,
                                      IWbemCallResult** callResult) override {
    logLine("getobject " + narrow(path) + " flags=" + std::to_string(flags) +
            " context=" + given(context) + " callresult=" + given(callResult));
    if (callResult != nullptr) *callResult = nullptr;
    if (object == nullptr || flags != 0) return wbem(WBEM_E_INVALID_PARAMETER);
    *object = nullptr;
    // The path is taken as a plain class name, so an instance path is not found here.
    const ClassDefinition* definition = findClass(path);
    if (definition == nullptr || scenario.enumeration == Enumeration::ClassesMissing) {
      return wbem(WBEM_E_NOT_FOUND);
    }
    if (failing("getobject")) return wbem(WBEM_E_FAILED);
    *object = new WbemObject(ObjectKind::Class, *definition);
    return WBEM_S_NO_ERROR;
  }

  HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR path, const BSTR methodName, LONG flags,
                                       IWbemContext* context, IWbemClassObject* in,
                                       IWbemClassObject** out,
                                       IWbemCallResult** callResult) override {
    // Counted before any check, so a rejected call uses up a number too. The local keeps this
    // call's number even if another thread raises the counter meanwhile.
    const uint32_t number = ++callCount;
    // The line grows as the call gets further and is written once, at whichever exit is reached.
    std::string line = "call " + std::to_string(number) + " " + narrow(methodName);
    if (callResult != nullptr) *callResult = nullptr;
    if (out != nullptr) *out = nullptr;

    int instance = 0;
    // The path must be one that __PATH gives out, and the method must belong to that very class:
    // AssetIdByteWrite on an instance of Tesmar_AssetIdByteRead is rejected.
    const ClassDefinition* definition = instanceOfPath(path, instance);
    const MethodDefinition* method =
        definition == nullptr ? nullptr : findMethod(*definition, methodName);
    if (method == nullptr) {
      logLine(line + " rejected path=" + narrow(path));
      return wbem(WBEM_E_INVALID_METHOD);
    }
    line += " instance=" + std::to_string(instance);
    WbemObject* parameters = providerObject(in);
    std::string text;
    uint32_t parameter = 0;
    // The null test must come first, as the next ones read the object. Methods are compared by
    // address, so parameters spawned for AssetIdByteRead are refused for AssetIdBlockAttrGet,
    // although both take a "parameter".
    const bool valid = parameters != nullptr && parameters->kind() == ObjectKind::InParameters &&
                       parameters->method() == method && flags == 0 && context == nullptr &&
                       out != nullptr &&
                       parseParameter(parameters->property(L"parameter"), text, parameter);
    // Gives back the reference that providerObject added, on the valid and the invalid path alike.
    // The text and number have been copied out by now.
    if (parameters != nullptr) parameters->Release();
    if (!valid) {
      logLine(line + " rejected parameters");
      return wbem(WBEM_E_INVALID_PARAMETER);
    }
    line += " parameter=" + text;

    uint32_t result = 0;
    // Busy and Refuse leave the state file alone and travel back as return values of an ExecMethod
    // that succeeds. ExecFails and Denied fail the COM call itself and leave *out null.
    switch (scriptedAnswer(scenario, number)) {
      case ScriptedAnswer::ExecFails: logLine(line + " failed"); return wbem(WBEM_E_FAILED);
      case ScriptedAnswer::Denied: logLine(line + " denied"); return wbem(WBEM_E_ACCESS_DENIED);
      case ScriptedAnswer::Busy: result = 0x100; break;
      case ScriptedAnswer::Refuse: result = kFirmwareRefused; break;
      case ScriptedAnswer::Misstore:
      case ScriptedAnswer::Machine: {
        std::string problem;
        // The second call to scriptedAnswer agrees with the switch, as it depends on its arguments
        // alone. A misstore aimed at a method other than WriteByte runs as a normal call.
        const bool misstore = scriptedAnswer(scenario, number) == ScriptedAnswer::Misstore &&
                              method->method == FirmwareMethod::WriteByte;
        if (misstore) line += " misstored";
        // Flips the top eight bits and keeps the rest: 0x41000010 becomes 0xBE000010. The client
        // gets the machine's answer to the altered write, while the log keeps the original
        // parameter, marked "misstored".
        const uint32_t stored = misstore ? parameter ^ 0xFF000000u : parameter;
        if (!answerFromMachine(method->method, stored, result, problem)) {
          logLine(line + " state: " + problem);
          return wbem(WBEM_E_FAILED);
        }
        break;
      }
    }
    auto* output = new WbemObject(ObjectKind::OutParameters, *definition, method);
    // With fail=return the object goes out without the property, and reading it gives
    // WBEM_E_NOT_FOUND. With return=null the property is there but holds VT_NULL.
    if (!failing("return")) output->setWord(L"return", result, returnFormType(scenario.returnForm));
    *out = output;
    // The log holds the full 32-bit result, whatever form the client's copy was narrowed to.
    logLine(line + " return=" + std::to_string(result));
    return success("exec");
  }

  // The query text must match as a whole, case aside. The settings no-answer, odd=query and
  // fail=next have no effect on this path; the bios= values take their place.
  HRESULT queryBios(const BSTR query, IEnumWbemClassObject** enumerator) {
    if (!sameName(query, L"SELECT SerialNumber FROM Win32_BIOS")) return wbem(WBEM_E_INVALID_QUERY);
    if (scenario.bios == "fail") return wbem(WBEM_E_FAILED);
    std::vector<WbemObject*> instances;
    if (scenario.bios != "none") {
      auto* bios = new WbemObject(ObjectKind::Instance, biosClass());
      bios->setText(L"SerialNumber",
                    std::wstring(scenario.biosSerial.begin(), scenario.biosSerial.end()));
      if (scenario.bios == "null") bios->setValueless(L"SerialNumber", VT_NULL);
      if (scenario.bios == "empty") bios->setValueless(L"SerialNumber", VT_EMPTY);
      // The enumerator takes over this reference and releases it, even when no-answer keeps the
      // instance from being handed out.
      instances.push_back(bios);
    }
    *enumerator = new Enumerator(std::move(instances), WBEM_S_FALSE, scenario.bios != "no-answer");
    return WBEM_S_NO_ERROR;
  }

  // This and the methods down to ExecMethodAsync are there because the interface declares them,
  // and they refuse without a log line.
  HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**,
                                          IWbemCallResult**) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink*) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG, IWbemObjectSink**) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR, LONG, IWbemContext*,
                                           IWbemObjectSink*) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject*, LONG, IWbemContext*,
                                     IWbemCallResult**) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject*, LONG, IWbemContext*,
                                          IWbemObjectSink*) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR, LONG, IWbemContext*,
                                        IWbemCallResult**) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR, LONG, IWbemContext*,
                                             IWbemObjectSink*) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR, LONG, IWbemContext*,
                                            IEnumWbemClassObject**) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR, LONG, IWbemContext*,
                                                 IWbemObjectSink*) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject*, LONG, IWbemContext*,
                                        IWbemCallResult**) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*,
                                             IWbemObjectSink*) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR, LONG, IWbemContext*,
                                           IWbemCallResult**) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR, LONG, IWbemContext*,
                                                IWbemObjectSink*) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR, LONG, IWbemContext*,
                                               IEnumWbemClassObject**) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*,
                                                    IWbemObjectSink*) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                           IWbemObjectSink*) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                  IEnumWbemClassObject**) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                                       IWbemObjectSink*) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                            IWbemClassObject*, IWbemObjectSink*) override {
    return wbem(WBEM_E_NOT_SUPPORTED);
  }

 protected:
  HRESULT otherInterface(REFIID iid, void** object) override {
    // CoSetProxyBlanket asks the object for this interface to reach SetBlanket. The cast selects
    // the IClientSecurity base, which has a different address from the IWbemServices one.
    if (IsEqualIID(iid, IID_IClientSecurity)) {
      *object = static_cast<IClientSecurity*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

 private:
  // Builds each path the scenario allows and compares the text exactly, case included. An instance
  // number outside the scenario is thus unknown: the path ending in 0_1 is found with
  // two-instances alone. Without a match instance keeps its value and ExecMethod answers
  // WBEM_E_INVALID_METHOD.
  static const ClassDefinition* instanceOfPath(const BSTR path, int& instance) {
    if (path == nullptr || scenario.enumeration != Enumeration::Instances) return nullptr;
    for (const ClassDefinition& definition : classes()) {
      for (int i = 0; i < scenario.instanceCount; ++i) {
        if (instancePath(definition, i) == path) {
          instance = i;
          return &definition;
        }
      }
    }
    return nullptr;
  }

  // Gives the WbemObject behind a client's pointer, or null for a null pointer or another
  // implementation's object. The caller must release the reference that QueryInterface added.
  static WbemObject* providerObject(IWbemClassObject* object) {
    void* ours = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(kProviderObjectId, &ours))) {
      return nullptr;
    }
    return static_cast<WbemObject*>(ours);
  }

  bool bios_;
};

const char* apartmentName() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  // This fails on a thread where COM is not initialised, hence "none".
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return "none";
  switch (type) {
    case APTTYPE_MTA: return "mta";
    case APTTYPE_STA:
    case APTTYPE_MAINSTA: return "sta";
    default: return "other";
  }
}

class Locator : public Counted<IWbemLocator> {
 public:
  HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR resource, const BSTR user, const BSTR password,
                                          const BSTR locale, LONG flags, const BSTR authority,
                                          IWbemContext* context,
                                          IWbemServices** services) override {
    const std::string scenarioText = environmentText("ORVELT_TEST_SCENARIO");
    // Objects of earlier invocations still alive, this locator not counted.
    logLine("connect namespace=" + narrow(resource) + " user=" + given(user) + " password=" +
            given(password) + " locale=" + given(locale) + " flags=" + std::to_string(flags) +
            " authority=" + given(authority) + " context=" + given(context) +
            " apartment=" + apartmentName() + " live=" + std::to_string(liveObjects.load() - 1));
    if (services == nullptr) return wbem(WBEM_E_INVALID_PARAMETER);
    *services = nullptr;
    // parseScenario resets the global first, so no setting of the previous connection lingers. A
    // text it refuses may leave the global partly filled, but then no services object is handed
    // out.
    if (!parseScenario(scenarioText, scenario)) {
      logLine("bad scenario " + scenarioText);
      return wbem(WBEM_E_FAILED);
    }
    if (sameName(resource, L"root\\cimv2")) {
      // The client then talks to Wine's own services object, so its queries leave no lines in the
      // call log.
      if (scenario.bios == "wine") return connectWineCimv2(resource, services);
      if (scenario.biosSerial.empty() && scenario.bios.empty()) {
        return wbem(WBEM_E_INVALID_NAMESPACE);
      }
      *services = new Services(true);
      return WBEM_S_NO_ERROR;
    }
    if (!sameName(resource, L"root\\wmi")) return wbem(WBEM_E_INVALID_NAMESPACE);
    // fail=connect and deny=connect give the same status and affect root\wmi alone, since
    // root\cimv2 has been dealt with above.
    if (failing("connect") || scenario.denyStep == "connect") return wbem(WBEM_E_ACCESS_DENIED);
    *services = new Services;
    return success("connect");
  }
};

// Not built on Counted, because it is a static object: a count that reached zero would delete it,
// and it would show up as live in the leak checks.
class LocatorFactory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // One static factory for the life of the process.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* locator = new Locator;
    // The new locator starts with one reference and QueryInterface adds the client's. The Release
    // that follows leaves just the client's, or deletes the locator when the interface is not
    // supported.
    const HRESULT status = locator->QueryInterface(iid, object);
    locator->Release();
    return status;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

LocatorFactory factory;

}  // namespace
}  // namespace orvelt::testprovider

using namespace orvelt::testprovider;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(module);
    // The patched import points into this DLL: it must never be unloaded.
    HMODULE pinned = nullptr;
    // FROM_ADDRESS makes the second argument an address inside the module instead of a name. PIN
    // keeps the module loaded until the process ends, however often FreeLibrary is called.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&DllMain), &pinned);
    // Pictures of the real boxes need them on a display.
    if (environmentText("ORVELT_TEST_REAL_BOXES").empty()) installBoxCapture();
    installSecurityStandIn();
  } else if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
    // A non-null reserved pointer means that the process is ending, not that the DLL is being
    // freed. The count is what clients have left unreleased.
    logLine("exit live=" + std::to_string(liveObjects.load()));
  }
  return TRUE;
}

HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_WbemLocator)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(iid, object);
}

// S_FALSE tells COM to keep the DLL loaded, in line with the pinning in DllMain.
HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }

// For the WMI client suite, which runs many invocations in one process.
void orveltTestProviderReset() { callCount = 0; }
// Gives 0 once the provider's own objects have all been released; objects from Wine's wbemprox are
// not counted.
long orveltTestProviderLiveObjects() { return liveObjects.load(); }

}  // extern "C"
