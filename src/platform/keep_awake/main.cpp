// tenvora-keep-awake <shell pid>: holds a logind inhibitor for idle and sleep until killed or
// until the shell ends. Exits non-zero at once when the inhibitor cannot be taken.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int fail(const char* what, const GError* error) {
  std::fprintf(stderr, "[tenvora-keep-awake] %s%s%s\n", what, error ? ": " : "",
               error ? error->message : "");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: tenvora-keep-awake <shell pid>", nullptr);
  // The death signal follows the thread that started us; the shell starts us from its main
  // thread, which lives as long as the shell.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return fail("cannot follow the shell", nullptr);
  // A shell that ended before the line above would send no signal.
  if (std::to_string(::getppid()) != argv[1]) return fail("the shell has gone", nullptr);

  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!bus) return fail("no system bus", error);
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
      "Inhibit",
      g_variant_new("(ssss)", "idle:sleep", "Tenvora", "Keeping the system awake on request",
                    "block"),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &fds, nullptr, &error);
  if (!reply) return fail("the inhibitor was refused", error);
  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  // The inhibitor lasts as long as this descriptor stays open, that is until we die.
  const int held = fds ? g_unix_fd_list_get(fds, index, &error) : -1;
  if (held < 0) return fail("no inhibitor descriptor", error);
  g_variant_unref(reply);
  g_object_unref(fds);
  g_object_unref(bus);
  for (;;) ::pause();
}
