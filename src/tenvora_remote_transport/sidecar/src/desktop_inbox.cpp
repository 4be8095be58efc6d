/*
 * Finds the prompt a desktop conversation is waiting on and sends back the answer to it. Reading
 * asks the agent server for the pending items of one conversation, and `first_pending_prompt`
 * returns the first item that `prompt_of` can turn into an approval, directory, question or plan
 * with bounded texts. Answering posts a resolution to the item's id, so an id is accepted on
 * reading only if it also passes the check made on answering. Both directions check their input
 * before a request is made.
 */
#include "tenvora_remote_transport/sidecar/desktop_inbox.hpp"

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <vector>

#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote_transport/sidecar/text_guards.hpp"
#include "tenvora_sidecar_client/sidecar_json.hpp"
#include "tenvora_sidecar_client/sidecar_url.hpp"

namespace tenvora_remote_transport {

using tenvora_sidecar_client::local_sidecar_url;
using tenvora_sidecar_client::sidecar_json_call;
using tenvora_sidecar_client::SidecarCall;
using tenvora_sidecar_client::SidecarTexts;
using tenvora_sidecar_client::with_form_query;

namespace json = boost::json;
using tenvora::fail;

namespace {

constexpr const char* kInvalidInboxResponse = "invalid local inbox response";
constexpr SidecarTexts kInboxTexts{"local inbox request failed", "local inbox response failed",
                                   "local inbox response failed",
                                   "local inbox response is too large", kInvalidInboxResponse};
// A resolution whose answer cannot be read may or may not have been taken.
constexpr SidecarTexts kResolveTexts{
    "local inbox resolution failed", "local inbox resolution was rejected",
    "local inbox resolution failed", "invalid local inbox resolution response",
    "invalid local inbox resolution response"};

// A missing member and one that is not a string both read as empty, so comparisons with a wanted
// text simply fail. The view points into `item` and must not outlive it.
std::string_view text_of(const json::object& item, std::string_view key) {
  const json::value* value = item.if_contains(key);
  if (value == nullptr || !value->is_string()) return {};
  return value->get_string();
}

// The fallback also covers a value of another type: "writable": 1 reads as false where the
// fallback is false.
bool flag_of(const json::object& item, std::string_view key, bool fallback) {
  const json::value* value = item.if_contains(key);
  return value != nullptr && value->is_bool() ? value->get_bool() : fallback;
}

// Compact, every object's keys sorted.
void write_sorted(std::string& out, const json::value& value) {
  if (value.is_object()) {
    const json::object& object = value.get_object();
    // Sorts pointers, so no member is copied and the server's object keeps its order. Equal
    // content gives equal text whatever order the server wrote the keys in.
    std::vector<const json::key_value_pair*> members;
    for (const auto& member : object) members.push_back(&member);
    std::sort(members.begin(), members.end(),
              [](const auto* a, const auto* b) { return a->key() < b->key(); });
    out += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i) out += ',';
      tenvora_remote::protocol::append_json_string(out, members[i]->key());
      out += ':';
      write_sorted(out, members[i]->value());
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& element : value.get_array()) {
      if (!first) out += ',';
      write_sorted(out, element);
      first = false;
    }
    out += ']';
  } else if (value.is_string()) {
    tenvora_remote::protocol::append_json_string(out, value.get_string());
  } else {
    // Numbers, booleans and null have no keys to sort.
    out += json::serialize(value);
  }
}

// Writes a fixed set of keys, by hand in sorted order to match `write_sorted`, and renames "title"
// to "question". An item with only the title "Go?" gives
// {"allow_text":true,"header":"","multi":false,"options":[],"question":"Go?","questions":[]}.
std::string question_prompt(const json::object& item) {
  static const json::value kEmptyArray = json::array();
  const json::value* options = item.if_contains("options");
  const json::value* questions = item.if_contains("questions");
  std::string out = "{\"allow_text\":";
  out += flag_of(item, "allow_text", true) ? "true" : "false";
  out += ",\"header\":";
  tenvora_remote::protocol::append_json_string(out, text_of(item, "header"));
  out += ",\"multi\":";
  out += flag_of(item, "multi", false) ? "true" : "false";
  out += ",\"options\":";
  // Only a missing member becomes []; a null or another shape is passed on as it came.
  write_sorted(out, options != nullptr ? *options : kEmptyArray);
  out += ",\"question\":";
  tenvora_remote::protocol::append_json_string(out, text_of(item, "title"));
  out += ",\"questions\":";
  write_sorted(out, questions != nullptr ? *questions : kEmptyArray);
  out += '}';
  return out;
}

// None for an item that is of another conversation, no longer pending, without a valid id or of an
// unknown kind, so the caller goes on to the next one.
std::optional<DesktopPendingInbox> prompt_of(const json::object& item,
                                             std::string_view conversation_id) {
  // The request already filters by both, but the answer is checked itself, so an item of another
  // conversation cannot be shown in this one.
  if (text_of(item, "session_id") != conversation_id || text_of(item, "state") != "pending")
    return std::nullopt;
  const json::value* id_value = item.if_contains("id");
  if (id_value == nullptr || !id_value->is_string() || !valid_inbox_id(id_value->get_string()))
    return std::nullopt;
  std::string id(id_value->get_string());
  const std::string_view kind = text_of(item, "kind");
  const std::string_view title = text_of(item, "title");
  const std::string_view body = text_of(item, "body");
  // Static, because `data` below is a reference and may refer to it.
  static const json::object kNoData;
  const json::value* data_value = item.if_contains("data");
  const json::object& data =
      data_value != nullptr && data_value->is_object() ? data_value->get_object() : kNoData;

  if (kind == "approval") {
    // The title serves as the tool name, reduced to wire characters: "run shell" becomes
    // "runshell", and a title with none left becomes "tool". It also stands in for an empty body
    // in the summary, there with its spaces.
    return DesktopPendingInbox{
        DesktopPendingInbox::Approval{std::move(id), safe_wire_id(title, "tool"),
                                      bounded_text(body.empty() ? title : body, 4'096, 16'384)}};
  }
  if (kind == "directory") {
    // The reason comes from the body, but path and access come from "data"; without that object
    // the request counts as not writable.
    return DesktopPendingInbox{DesktopPendingInbox::Directory{
        std::move(id), bounded_text(body, 16'384, 24'576),
        bounded_text(text_of(data, "path"), 16'384, 24'576), flag_of(data, "writable", false)}};
  }
  if (kind == "question") {
    // A prompt over the budget is replaced by {"truncated":true} and not cut, since cut JSON could
    // no longer be parsed.
    return DesktopPendingInbox{
        DesktopPendingInbox::Question{std::move(id), bounded_json(question_prompt(item))}};
  }
  if (kind == "plan") {
    return DesktopPendingInbox{
        DesktopPendingInbox::Plan{std::move(id), bounded_text(body, 16'384, 24'576)}};
  }
  return std::nullopt;
}

}  // namespace

// The lambda names its return type so that a reference to the stored id comes back, not one to a
// temporary copy. It is valid as long as this prompt lives.
const std::string& DesktopPendingInbox::id() const {
  return std::visit([](const auto& prompt) -> const std::string& { return prompt.id; }, value);
}

// The allowed characters have no special meaning in a URL, which matters because the id becomes a
// path segment when the item is resolved.
bool valid_inbox_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

tenvora::Result<std::optional<DesktopPendingInbox>> first_pending_prompt(
    const json::value& answer, std::string_view conversation_id) {
  const json::value* items =
      answer.is_object() ? answer.get_object().if_contains("items") : nullptr;
  if (items == nullptr || !items->is_array()) return fail(kInvalidInboxResponse);
  // The server's order decides: of a pending approval and a later pending question, the question
  // is returned only once the approval is no longer pending.
  for (const json::value& item : items->get_array()) {
    if (!item.is_object()) continue;
    if (auto prompt = prompt_of(item.get_object(), conversation_id)) return prompt;
  }
  // Nothing to ask is a success with an empty optional, distinct from a failed read.
  return std::optional<DesktopPendingInbox>();
}

boost::asio::awaitable<tenvora::Result<std::optional<DesktopPendingInbox>>> desktop_pending_inbox(
    tenvora_remote::SidecarConfig config, std::string conversation_id,
    std::chrono::milliseconds limit) {
  if (!valid_inbox_id(conversation_id)) co_return fail("invalid conversation id");
  // Needs `config` before the call below moves it away.
  auto url = local_sidecar_url(config, {"v1", "inbox"});
  if (!url) co_return std::move(url).take_error();
  SidecarCall call;
  call.url = with_form_query(std::move(url.value()),
                             {{"session_id", conversation_id}, {"state", "pending"}});
  auto calling = sidecar_json_call(std::move(config), std::move(call), limit, kInboxTexts);
  auto answer = co_await std::move(calling);
  if (!answer) co_return std::move(answer).take_error();
  co_return first_pending_prompt(answer.value(), conversation_id);
}

bool inbox_takes_resolution(std::string_view resolution) {
  return resolution.size() <= kInboxResolutionMaxBytes &&
         resolution.find('\0') == std::string_view::npos;
}

boost::asio::awaitable<tenvora::Result<void>> desktop_resolve_inbox(
    tenvora_remote::SidecarConfig config, std::string item_id, std::string resolution,
    std::chrono::milliseconds limit) {
  // Checked up front, so a bad id or an oversize answer fails without reaching the server.
  if (!valid_inbox_id(item_id) || !inbox_takes_resolution(resolution))
    co_return fail("invalid local inbox resolution");
  auto url = local_sidecar_url(config, {"v1", "inbox", item_id, "resolve"});
  if (!url) co_return std::move(url).take_error();
  SidecarCall call;
  call.method = "POST";
  call.url = std::move(url.value());
  call.json_body =
      tenvora_remote::protocol::CompactObject().text("resolution", resolution).finish();
  auto calling = sidecar_json_call(std::move(config), std::move(call), limit, kResolveTexts);
  auto answer = co_await std::move(calling);
  if (!answer) co_return std::move(answer).take_error();
  const json::value& value = answer.value();
  const json::value* ok = value.is_object() ? value.get_object().if_contains("ok") : nullptr;
  // An answer that could be read is not enough: "ok" must be the boolean true, so {} and {"ok":1}
  // count as rejected.
  if (ok == nullptr || !ok->is_bool() || !ok->get_bool())
    co_return fail("local inbox resolution was rejected");
  co_return tenvora::Result<void>();
}

}  // namespace tenvora_remote_transport
