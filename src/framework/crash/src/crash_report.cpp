#include "framework/crash/crash_report.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include <tenvora/owner_only_dirs.hpp>

#if TENVORA_HAVE_LIBBACKTRACE
#include <backtrace.h>
#endif

#include "report_files.hpp"
#include "report_text.hpp"

namespace fw::crash {

namespace {

// Sanitizer builds report crashes themselves and own the fatal signals and their stacks.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnSignals = false;
#else
constexpr bool kOwnSignals = true;
#endif

using detail::append;
using detail::append_decimal;
using detail::ReportOut;

constexpr std::size_t kAltStackBytes = 256 * 1024;
constexpr std::size_t kMaxFrames = 64;
constexpr std::size_t kPathBytes = 4096;

struct SignalName {
  int number;
  const char* name;
  const char* meaning;
};

constexpr SignalName kSignals[] = {
    {SIGSEGV, "SIGSEGV", "invalid memory access"},
    {SIGABRT, "SIGABRT", "abort"},
    {SIGBUS, "SIGBUS", "bus error"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGFPE, "SIGFPE", "arithmetic fault"},
};

// Set once by install(), before any other thread runs; read only afterwards.
char g_folder[kPathBytes];
// The thread writing the report (its kernel id), 0 while none is.
std::atomic<pid_t> g_reporter{0};
#if TENVORA_HAVE_LIBBACKTRACE
backtrace_state* g_symbols = nullptr;
#endif

pid_t thread_id() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

// True for the one thread that writes the report. A thread that fails again while reporting
// ends at once; another thread that fails meanwhile waits for the reporter to end the process.
bool claim_report() {
  const pid_t me = thread_id();
  pid_t reporter = 0;
  if (g_reporter.compare_exchange_strong(reporter, me)) return true;
  if (reporter == me) return false;
  for (int i = 0; i < 100; ++i) {
    const timespec pause{0, 100'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

const SignalName* signal_name(int number) {
  for (const auto& entry : kSignals)
    if (entry.number == number) return &entry;
  return nullptr;
}

struct Frame {
  std::uintptr_t pc;
  const char* function;
  const char* file;
  int line;
};

struct Frames {
  Frame frames[kMaxFrames];
  std::size_t count = 0;
};

#if TENVORA_HAVE_LIBBACKTRACE
void ignore_error(void*, const char*, int) {}

int keep_frame(void* data, std::uintptr_t pc, const char* file, int line, const char* function) {
  auto& frames = *static_cast<Frames*>(data);
  if (frames.count == kMaxFrames) return 1;
  frames.frames[frames.count++] = Frame{pc, function, file, line};
  return 0;
}

void keep_symbol(void* data, std::uintptr_t, const char* name, std::uintptr_t, std::uintptr_t) {
  if (name != nullptr) *static_cast<const char**>(data) = name;
}
#endif

// The frames from the one that failed (the handler's own are left out when it is found), each
// with its function, file and line where the symbols say so.
void write_frames(ReportOut& out, std::uintptr_t fault_pc) {
#if TENVORA_HAVE_LIBBACKTRACE
  if (g_symbols != nullptr) {
    static Frames frames;  // large for the alternate stack; only the reporter gets here
    frames.count = 0;
    backtrace_full(g_symbols, 0, keep_frame, ignore_error, &frames);
    std::size_t first = 0;
    for (std::size_t i = 0; fault_pc != 0 && i < frames.count; ++i) {
      if (frames.frames[i].pc == fault_pc) {
        first = i;
        break;
      }
    }
    for (std::size_t i = first; i < frames.count; ++i) {
      const Frame& frame = frames.frames[i];
      // Of the entries one pc gives, the last is the function itself, the others were inlined
      // into it. The line tables name a function without its class or namespace; the symbol
      // table has its whole (mangled) name, which the next start makes readable.
      const bool outermost = i + 1 == frames.count || frames.frames[i + 1].pc != frame.pc;
      const char* function = frame.function;
      if (outermost || function == nullptr) {
        const char* symbol = nullptr;
        backtrace_syminfo(g_symbols, frame.pc, keep_symbol, ignore_error, &symbol);
        if (symbol != nullptr) function = symbol;
      }
      out.text("  #").decimal(i - first).text(" ").hex(frame.pc).text(" in ");
      out.text(function != nullptr ? function : "??");
      if (frame.file != nullptr) out.text(" at ").text(frame.file).text(":").decimal(frame.line);
      out.text("\n");
    }
    if (frames.count > 0) return;
  }
#else
  (void)fault_pc;
#endif
  void* pcs[kMaxFrames];
  const int count = ::backtrace(pcs, static_cast<int>(kMaxFrames));
  for (int i = 0; i < 2; ++i)
    if (out.fds()[i] >= 0) ::backtrace_symbols_fd(pcs, count, out.fds()[i]);
}

// The folder's path followed by `name`.
std::size_t in_folder(char* path, const char* name) {
  std::size_t used = append(path, 0, kPathBytes, g_folder);
  used = append(path, used, kPathBytes, "/");
  return append(path, used, kPathBytes, name);
}

// Writes the report: `headline` (and `detail`) say what ended the process.
void write_report(const char* headline, const char* detail, std::uintptr_t fault_pc) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char name[96];
  std::size_t used = append(name, 0, sizeof name, detail::kReportPrefix);
  used = append_decimal(name, used, sizeof name, static_cast<std::uint64_t>(now.tv_sec));
  used = append(name, used, sizeof name, "-");
  used = append_decimal(name, used, sizeof name, static_cast<std::uint64_t>(::getpid()));
  append(name, used, sizeof name, detail::kReportSuffix);
  static char path[kPathBytes];
  in_folder(path, name);
  const int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

  char thread[17] = {};
  ::prctl(PR_GET_NAME, thread, 0, 0, 0);
  ReportOut out(STDERR_FILENO, file);
  out.text("[tenvora] crashed: ").text(headline);
  if (detail != nullptr) out.text(detail);
  out.text("\nthread: ").text(thread).text(" (thread id ").decimal(thread_id());
  out.text("), process ").decimal(::getpid()).text(", at ").decimal(now.tv_sec);
  out.text(" (Unix seconds)\nbacktrace:\n");
  write_frames(out, fault_pc);
  if (file < 0) {
    out.text("report: not written to ").text(path).text("\n");
    return;
  }
  out.text("report: ").text(path).text("\n");
  ::fsync(file);
  ::close(file);

  static char marker[kPathBytes];
  in_folder(marker, detail::kMarker);
  const int note = ::open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (note < 0) return;
  ReportOut(note, -1).text(name).text("\n");
  ::fsync(note);
  ::close(note);
}

std::uintptr_t fault_pc_of(void* context) {
  if (context == nullptr) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

// The signal's default action takes over: the process ends as it would have without the report.
void end_with(int number) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(number, &fallback, nullptr);
  ::raise(number);
}

void on_signal(int number, siginfo_t* info, void* context) {
  const int saved = errno;
  if (claim_report()) {
    const SignalName* name = signal_name(number);
    char headline[160];
    std::size_t used = append(headline, 0, sizeof headline, name ? name->name : "signal");
    used = append(headline, used, sizeof headline, " (");
    used = append(headline, used, sizeof headline, name ? name->meaning : "fatal signal");
    used = append(headline, used, sizeof headline, ", signal ");
    used = append_decimal(headline, used, sizeof headline, static_cast<std::uint64_t>(number));
    append(headline, used, sizeof headline, ")");
    char where[64] = {};
    if (number != SIGABRT && info != nullptr && info->si_code > 0) {
      std::size_t at = append(where, 0, sizeof where, " at address 0x");
      char hex[20];
      std::size_t n = 0;
      auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
      do {
        hex[n++] = "0123456789abcdef"[address % 16];
        address /= 16;
      } while (address != 0 && n < sizeof hex);
      while (n > 0 && at + 1 < sizeof where) where[at++] = hex[--n];
      where[at] = '\0';
    }
    write_report(headline, where, fault_pc_of(context));
  }
  end_with(number);
  errno = saved;
}

// What std::terminate was called for: the exception under way, by its type and text.
std::string terminate_cause() {
  const std::exception_ptr error = std::current_exception();
  if (!error) return "std::terminate without an exception";
  std::string type = "unknown type";
  if (const std::type_info* info = abi::__cxa_current_exception_type()) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(info->name(), nullptr, nullptr, &status), &std::free);
    type = status == 0 && readable ? readable.get() : info->name();
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return "uncaught exception " + type + ": " + e.what();
  } catch (...) {
    return "uncaught exception " + type;
  }
}

[[noreturn]] void on_terminate() {
  if (claim_report()) {
    const std::string cause = terminate_cause();
    write_report(cause.c_str(), nullptr, 0);
  }
  std::abort();
}

struct AltStack {
  void* base = nullptr;
  ~AltStack() {
    if (base == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(base, kAltStackBytes);
  }
};

thread_local AltStack t_alt_stack;

}  // namespace

void protect_this_thread() {
  if (!kOwnSignals || t_alt_stack.base != nullptr) return;
  void* base = ::mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = base;
  stack.ss_size = kAltStackBytes;
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(base, kAltStackBytes);
    return;
  }
  t_alt_stack.base = base;
}

void install(const std::filesystem::path& folder) {
  (void)tenvora::create_owner_only_directories(folder);
  append(g_folder, 0, sizeof g_folder, folder.c_str());
  // The unwinder loads on first use, which may allocate: now, not in a handler.
  void* warm[4];
  (void)::backtrace(warm, 4);
#if TENVORA_HAVE_LIBBACKTRACE
  if (g_symbols == nullptr) g_symbols = backtrace_create_state(nullptr, 1, ignore_error, nullptr);
#endif
  std::set_terminate(on_terminate);
  if (!kOwnSignals) return;
  protect_this_thread();
  struct sigaction action {};
  action.sa_sigaction = on_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const auto& entry : kSignals) ::sigaction(entry.number, &action, nullptr);
}

}  // namespace fw::crash
