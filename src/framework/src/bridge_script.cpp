/*
 * Supplies the script that gives a page its bridge to the host, and the key that each message from
 * it carries. The page calls invoke or listen, the script posts JSON text with the key, and the
 * promise settles with the host's answer. Events come the other way through the dispatch function
 * defined on the window.
 */
#include "bridge_script.hpp"

#include <openssl/rand.h>

#include <cstdlib>
#include <tenvora/hex.hpp>

namespace fw::detail {

namespace {
// A second run changes nothing, and without the native handler no global is defined. An answer
// with ok false rejects the promise with its error object. The listener is stored before the host
// is asked, so an event that arrives ahead of the answer still finds it; a refusal removes it
// again. Binary arguments travel as base64, three bytes in four characters.
constexpr const char* kScript = R"JS((function () {
  if (window.hostBridge) return;
  var handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.hostBridge;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var key = "@KEY@";
  var listeners = new Map();
  var nextId = 1;

  function toBase64(args) {
    var bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    var text = "";
    for (var i = 0; i < bytes.length; i++) text += String.fromCharCode(bytes[i]);
    return btoa(text);
  }

  function invoke(cmd, args) {
    var message = { key: key, cmd: String(cmd) };
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) message.bytes = toBase64(args);
    else message.args = args === undefined ? {} : args;
    var text;
    try { text = JSON.stringify(message); } catch (e) { return Promise.reject(String(e)); }
    return post(text).then(function (answer) {
      var parsed = JSON.parse(answer);
      if (parsed.ok) return parsed.value;
      throw parsed.error;
    });
  }

  function listen(event, handler) {
    var id = nextId++;
    listeners.set(id, { event: event, handler: handler });
    return invoke("plugin:event|listen", { event: event, handler: id }).then(function () {
      return function unlisten() {
        if (!listeners.delete(id)) return Promise.resolve();
        return invoke("plugin:event|unlisten", { event: event, eventId: id });
      };
    }, function (error) {
      listeners.delete(id);
      throw error;
    });
  }

  function dispatch(event, payload) {
    listeners.forEach(function (entry, id) {
      if (entry.event !== event) return;
      try { entry.handler({ event: event, id: id, payload: payload }); }
      catch (e) { console.error(e); }
    });
  }

  Object.defineProperty(window, "__hostBridgeDispatch", { value: dispatch });
  Object.defineProperty(window, "hostBridge", {
    value: Object.freeze({
      core: Object.freeze({ invoke: invoke }),
      event: Object.freeze({ listen: listen })
    }),
    enumerable: true
  });
})();)JS";
}  // namespace

std::string bridge_script(const std::string& key) {
  std::string script = kScript;
  const std::string marker = "@KEY@";
  // The key lands unescaped inside a JavaScript string literal, so it must hold no quotes or
  // backslashes; hexadecimal meets that.
  script.replace(script.find(marker), marker.size(), key);
  return script;
}

std::string new_bridge_key() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();
  return tenvora::lower_hex(bytes);
}

}  // namespace fw::detail
