// Windows only: small holders that release a handle or a block of system memory on every
// way out of their scope, so that no early return or exception leaks one. One template per
// empty value (null, or INVALID_HANDLE_VALUE), one alias per kind. A release keeps the
// thread's last error, so that a failure can still be told after its handles are gone.
#pragma once

#include <windows.h>

#include <utility>

namespace orvelt {

template <typename T, typename Release, typename Empty>
class Holder {
 public:
  Holder() = default;
  explicit Holder(T value, Release release = {}) : value_(value), release_(std::move(release)) {}
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  Holder(Holder&& other) noexcept : value_(other.release()), release_(std::move(other.release_)) {}
  Holder& operator=(Holder&& other) noexcept {
    if (this != &other) {
      reset(other.release());
      release_ = std::move(other.release_);
    }
    return *this;
  }
  ~Holder() { reset(); }

  T get() const { return value_; }
  bool valid() const { return value_ != Empty::value(); }
  explicit operator bool() const { return valid(); }
  // Gives the value up: the caller releases it.
  T release() { return std::exchange(value_, Empty::value()); }
  void reset(T value = Empty::value()) {
    const T old = std::exchange(value_, value);
    if (old == Empty::value()) return;
    const DWORD error = GetLastError();
    release_(old);
    SetLastError(error);
  }
  // For a function that hands out the value through a pointer: what is held is released.
  T* put() {
    reset();
    return &value_;
  }

 private:
  T value_ = Empty::value();
  Release release_{};
};

template <typename T>
struct NullEmpty {
  static T value() { return nullptr; }
};
struct InvalidHandleEmpty {
  static HANDLE value() { return INVALID_HANDLE_VALUE; }
};

struct CloseHandleRelease {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
struct FindCloseRelease {
  void operator()(HANDLE search) const { FindClose(search); }
};
struct LocalFreeRelease {
  void operator()(void* memory) const { LocalFree(memory); }
};
struct RegCloseKeyRelease {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
struct FreeLibraryRelease {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
// wtsapi32.dll is loaded at run time (WinPE may lack it): its WTSFreeMemory comes with it.
struct WtsFreeMemoryRelease {
  void(WINAPI* free)(PVOID) = nullptr;
  void operator()(void* memory) const {
    if (free != nullptr) free(memory);
  }
};

// CreateFileW and CreateNamedPipeW fail with INVALID_HANDLE_VALUE ...
template <typename Release = CloseHandleRelease>
using InvalidHandleHolder = Holder<HANDLE, Release, InvalidHandleEmpty>;
// ... most other functions with null.
template <typename T, typename Release>
using NullHolder = Holder<T, Release, NullEmpty<T>>;

using FileHandle = InvalidHandleHolder<>;
using FindHandle = InvalidHandleHolder<FindCloseRelease>;
using KernelHandle = NullHolder<HANDLE, CloseHandleRelease>;  // tokens, processes, threads
using LocalMemory = NullHolder<void*, LocalFreeRelease>;
using RegistryKey = NullHolder<HKEY, RegCloseKeyRelease>;
using Module = NullHolder<HMODULE, FreeLibraryRelease>;
using WtsMemory = NullHolder<void*, WtsFreeMemoryRelease>;

// Closes the file now and says whether that went well: the last chance to hear of a failed
// write.
inline bool closeNow(FileHandle& file) {
  const HANDLE handle = file.release();
  return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != 0;
}

}  // namespace orvelt
