/*
 * Locks and unlocks the login collection through blocking D-Bus calls to the Secret Service on the
 * session bus. Both functions go through call(), which leaves a reply or an error in a Call, and
 * turn that into an empty string or a message. Unlocking takes two calls, because the secret sent
 * with the second must name the session path that OpenSession returned.
 */
#include "support/keyring_control.hpp"

#include <gio/gio.h>

namespace remote_test {

namespace {

constexpr const char* kService = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kLogin = "/org/freedesktop/secrets/collection/login";
constexpr const char* kPassword = "\n";

// Owns both results of one D-Bus call and frees them on leaving scope, so a pointer borrowed from
// reply is good no longer than the Call.
struct Call {
  GError* error = nullptr;
  GVariant* reply = nullptr;
  ~Call() {
    if (error) g_error_free(error);
    if (reply) g_variant_unref(reply);
  }
  std::string problem() const { return error ? error->message : "no reply"; }
};

GDBusConnection* session_bus() {
  // The process's shared connection: a keyring session opened on it lasts as long as it does.
  static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

void call(Call& out, const char* interface, const char* method, GVariant* arguments,
          const char* reply_type) {
  // The call consumes the floating arguments, so callers don't unref them. A reply of a type other
  // than reply_type becomes an error, as does silence for 10'000 ms.
  out.reply = g_dbus_connection_call_sync(session_bus(), kService, kServicePath, interface, method,
                                          arguments, G_VARIANT_TYPE(reply_type),
                                          G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &out.error);
}

GVariant* bytes(const char* text) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text, std::char_traits<char>::length(text),
                                   1);
}

}  // namespace

std::string lock_login_keyring() {
  if (!session_bus()) return "no session bus";
  GVariantBuilder paths;
  g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
  g_variant_builder_add(&paths, "o", kLogin);
  Call locked;
  call(locked, "org.freedesktop.Secret.Service", "Lock", g_variant_new("(ao)", &paths), "(aoo)");
  return locked.reply ? "" : locked.problem();
}

std::string unlock_login_keyring() {
  if (!session_bus()) return "no session bus";
  Call opened;
  call(opened, "org.freedesktop.Secret.Service", "OpenSession",
       g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
  if (!opened.reply) return opened.problem();
  const char* session = nullptr;
  // The & borrows the path from opened.reply instead of copying it, so opened has to live until
  // the secret is built.
  g_variant_get(opened.reply, "(v&o)", nullptr, &session);
  GVariant* secret =
      g_variant_new("(o@ay@ays)", session, bytes(""), bytes(kPassword), "text/plain");
  Call unlocked;
  call(unlocked, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
       "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", kLogin, secret), "()");
  return unlocked.reply ? "" : unlocked.problem();
}

}  // namespace remote_test
