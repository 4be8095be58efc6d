#include "vyx_stt/modules.hpp"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vyx_stt {

namespace {

// The folders the dynamic linker searches for the program's own libraries (LD_LIBRARY_PATH, its
// run path with $ORIGIN expanded, the system's). Asked of the program itself: a dlopen by bare
// name searches the run path of its caller, which a sanitizer's wrapper of dlopen replaces with
// its own.
std::vector<std::string> program_search_path() {
  std::vector<std::string> folders;
  void* program = ::dlopen(nullptr, RTLD_NOW);
  Dl_serinfo size;
  if (!program || ::dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0) return folders;
  std::unique_ptr<Dl_serinfo, decltype(&std::free)> info(
      static_cast<Dl_serinfo*>(std::malloc(size.dls_size)), &std::free);
  if (!info || ::dlinfo(program, RTLD_DI_SERINFOSIZE, info.get()) != 0 ||
      ::dlinfo(program, RTLD_DI_SERINFO, info.get()) != 0)
    return folders;
  for (unsigned i = 0; i < info->dls_cnt; ++i) folders.emplace_back(info->dls_serpath[i].dls_name);
  return folders;
}

// The module's file where the program's search path finds it; the bare name otherwise, so that
// the loader's error names what is missing.
std::string module_file(const char* name) {
  for (const auto& folder : program_search_path()) {
    const auto path = folder + "/" + name;
    if (::access(path.c_str(), R_OK) == 0) return path;
  }
  return name;
}

struct NothingWhileLoading {};

// One module: loaded under the lock the first time it is asked for, with a `WhileLoading` held
// around the load, then kept.
template <typename Module, typename Entry, typename WhileLoading = NothingWhileLoading>
class ModuleSlot {
 public:
  ModuleSlot(const char* file, const char* entry) : file_(file), entry_(entry) {}

  tenvora::Result<const Module*> get() {
    std::lock_guard lock(mutex_);
    if (module_) return module_;
    void* handle = nullptr;
    {
      [[maybe_unused]] const WhileLoading held;
      handle = ::dlopen(module_file(file_).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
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

// OpenBLAS starts its thread pool as it loads, one thread fewer than the CPUs the loading
// thread may run on (OPENBLAS_NUM_THREADS aside). Loaded from a thread held to one CPU for that
// moment, it starts none; the environment, which other threads read and children inherit, is left
// alone.
class OneCpuWhileLoading {
 public:
  OneCpuWhileLoading() {
    held_ = ::pthread_getaffinity_np(::pthread_self(), sizeof saved_, &saved_) == 0;
    if (!held_) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    held_ = ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one) == 0;
  }
  ~OneCpuWhileLoading() {
    if (held_) ::pthread_setaffinity_np(::pthread_self(), sizeof saved_, &saved_);
  }
  OneCpuWhileLoading(const OneCpuWhileLoading&) = delete;
  OneCpuWhileLoading& operator=(const OneCpuWhileLoading&) = delete;

 private:
  cpu_set_t saved_;
  bool held_ = false;
};

}  // namespace

tenvora::Result<const CaptureModule*> capture_module() {
  static ModuleSlot<CaptureModule, CaptureModuleEntry> slot(kCaptureModuleFile,
                                                            kCaptureModuleEntry);
  return slot.get();
}

tenvora::Result<const SpeechModule*> speech_module() {
  static ModuleSlot<SpeechModule, SpeechModuleEntry, OneCpuWhileLoading> slot(kSpeechModuleFile,
                                                                              kSpeechModuleEntry);
  return slot.get();
}

}  // namespace vyx_stt
