#include "vyx_stt/modules.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace vyx_stt {

namespace {

// One module: loaded under the lock the first time it is asked for, then kept.
template <typename Module, typename Entry>
class ModuleSlot {
 public:
  ModuleSlot(const char* file, const char* entry) : file_(file), entry_(entry) {}

  tenvora::Result<const Module*> get() {
    std::lock_guard lock(mutex_);
    if (module_) return module_;
    void* handle = ::dlopen(file_, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return tenvora::fail(loader_error());
    auto make = reinterpret_cast<Entry>(::dlsym(handle, entry_));
    if (!make) {
      auto text = loader_error();
      ::dlclose(handle);
      return tenvora::fail(std::move(text));
    }
    // Never closed: the library's threads and static state live as long as the process.
    module_ = make();
    return module_;
  }

 private:
  static std::string loader_error() {
    const char* text = ::dlerror();
    return text ? text : "unknown error";
  }

  const char* file_;
  const char* entry_;
  std::mutex mutex_;
  const Module* module_ = nullptr;
};

}  // namespace

void limit_blas_threads_at_load() {
  ::setenv("OPENBLAS_NUM_THREADS", "1", 0);
}

tenvora::Result<const CaptureModule*> capture_module() {
  static ModuleSlot<CaptureModule, CaptureModuleEntry> slot(kCaptureModuleFile,
                                                            kCaptureModuleEntry);
  return slot.get();
}

tenvora::Result<const SpeechModule*> speech_module() {
  static ModuleSlot<SpeechModule, SpeechModuleEntry> slot(kSpeechModuleFile, kSpeechModuleEntry);
  static std::once_flag limited;
  std::call_once(limited, limit_blas_threads_at_load);
  return slot.get();
}

}  // namespace vyx_stt
