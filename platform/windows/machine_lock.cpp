/*
 * Takes a machine-wide named mutex and reports each outcome as a LockAttempt. The first acquire
 * opens or creates the mutex, and one that existed before is used only when lockOwnerAcceptable
 * approves its owner; after that the wait starts. The handle and held_ outlive the call: a later
 * acquire waits on the same handle without asking for the owner again, and the destructor releases
 * what was taken.
 */
#include "platform/windows/machine_lock.h"

#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "platform/windows/errors.h"
#include "platform/windows/text.h"

namespace orvelt {
namespace {

// Owned by the Administrators; all access for them and SYSTEM, none for anyone else. A
// process that is not elevated cannot name the Administrators as an owner, so only an
// elevated run or SYSTEM can make it.
constexpr wchar_t kLockSecurity[] = L"O:BAD:(A;;GA;;;BA)(A;;GA;;;SY)";

// The default error is read at the call, so nothing that changes the last error may come between
// the failure and this.
LockAttempt unavailable(const std::string& what, DWORD error = GetLastError()) {
  return {LockAttempt::Result::Unavailable, what + ": " + windowsErrorText(error), {}};
}

// "'PC1\ann' (S-1-5-21-...)", or the SID alone when it names no account.
std::string ownerName(PSID owner, const std::string& sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameSize = 256;
  DWORD domainSize = 256;
  SID_NAME_USE use{};
  if (!LookupAccountSidW(nullptr, owner, name, &nameSize, domain, &domainSize, &use)) {
    return sid;
  }
  // A domain can be empty, as for Everyone, and then the name stands without a backslash.
  std::wstring account = domain[0] != L'\0' ? std::wstring(domain) + L"\\" + name : name;
  return "'" + bytesFrom(CP_ACP, account) + "' (" + sid + ")";
}

}  // namespace

MutexMachineLock::~MutexMachineLock() {
  // A mutex belongs to the thread that took it, so the object must be destroyed on that thread for
  // the release to work.
  if (held_) ReleaseMutex(mutex_.get());
}

LockAttempt MutexMachineLock::open() {
  LocalMemory security;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kLockSecurity, SDDL_REVISION_1,
                                                            security.put(), nullptr)) {
    return unavailable("its security descriptor could not be made");
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
  // Cleared first, so that ERROR_ALREADY_EXISTS below can come only from this CreateMutexW.
  SetLastError(ERROR_SUCCESS);
  mutex_.reset(CreateMutexW(&attributes, FALSE, kMachineLockName));
  const DWORD error = GetLastError();
  if (!mutex_) return unavailable("CreateMutexW", error);
  if (error != ERROR_ALREADY_EXISTS) return {};
  // Made by another: the security descriptor given here was not used, so its owner decides.
  PSID owner = nullptr;
  // owner points into this block, so the block must live until ownerName has run.
  LocalMemory descriptor;
  const DWORD read =
      GetSecurityInfo(mutex_.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                      nullptr, nullptr, reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.put()));
  if (read != ERROR_SUCCESS || owner == nullptr) {
    // Dropped, so that the next acquire opens and checks anew instead of waiting on a mutex whose
    // owner was not accepted.
    mutex_.reset();
    return {LockAttempt::Result::OwnerRefused,
            "an owner that could not be read (" + windowsErrorText(read) + ")",
            {}};
  }
  LocalMemory sidText;
  std::string sid = "an owner without a SID text";
  if (ConvertSidToStringSidW(owner, reinterpret_cast<wchar_t**>(sidText.put()))) {
    sid = bytesFrom(CP_ACP, static_cast<const wchar_t*>(sidText.get()));
  }
  if (lockOwnerAcceptable(sid)) return {};
  const std::string name = ownerName(owner, sid);
  mutex_.reset();
  return {LockAttempt::Result::OwnerRefused, name, {}};
}

LockAttempt MutexMachineLock::acquire(std::chrono::milliseconds within) {
  const ULONGLONG start = GetTickCount64();
  const auto waited = [&] { return std::chrono::milliseconds(GetTickCount64() - start); };
  if (!mutex_) {
    LockAttempt opened = open();
    if (opened.result != LockAttempt::Result::Taken) return opened;
  }
  const DWORD wait = WaitForSingleObject(mutex_.get(), static_cast<DWORD>(within.count()));
  const DWORD error = GetLastError();
  switch (wait) {
    case WAIT_OBJECT_0: held_ = true; return {LockAttempt::Result::Taken, "", waited()};
    // The former holder ended without a release; the wait still gives ownership, so this too must
    // be released.
    case WAIT_ABANDONED: held_ = true; return {LockAttempt::Result::Abandoned, "", waited()};
    case WAIT_TIMEOUT: return {LockAttempt::Result::TimedOut, "", waited()};
    default: break;
  }
  LockAttempt failed = unavailable("WaitForSingleObject", error);
  failed.waited = waited();
  return failed;
}

}  // namespace orvelt
