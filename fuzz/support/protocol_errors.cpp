/*
 * Builds the lists of error texts that the fuzz targets accept from the relay-frame, event and
 * envelope decoders. The word lists come first and are copied into three catalogues, each built on
 * the first call of its function and then kept for the rest of the run. A target hands a decoder's
 * error to knows(), and a text found in no list aborts the run, so a decoder's new or reworded
 * error has to be entered here too. The lists are filled during static initialisation, so the
 * first call must come after that, as it does from a fuzz target's entry point.
 */
#include "protocol_errors.hpp"

namespace fuzz {

namespace {

// Shared by the frame and envelope catalogues, so an edit here changes both. These are whole
// texts: "invalid Relay nonce" is known through this list, while "invalid nonce" is known to the
// frame catalogue through its "invalid " names and is unknown to the envelope catalogue.
const std::vector<std::string_view> kFrameCheckTexts = {
    "invalid Relay message ID", "invalid Relay sequence", "invalid Relay nonce",
    "invalid Relay ciphertext"};

// Keys that may follow the bare prefix "invalid ", as in "invalid created_at". Some of them, such
// as task_id, stand in kRemoteNames as well, because the same key is also accepted after "invalid
// Remote "; the two lists are looked up under different prefixes, so an entry in one does not
// serve the other. The lookup is linear and needs no order: five keys lead and the rest are
// alphabetical for the reader's sake.
const std::vector<std::string_view> kEventKeys = {"type",
                                                  "event_id",
                                                  "device_id",
                                                  "session_id",
                                                  "created_at",
                                                  "active",
                                                  "answer",
                                                  "app_version",
                                                  "approval_id",
                                                  "approved",
                                                  "artifact_id",
                                                  "before_cursor",
                                                  "call_id",
                                                  "content",
                                                  "conversation_id",
                                                  "conversations_json",
                                                  "delta",
                                                  "device_name",
                                                  "download_url",
                                                  "error_code",
                                                  "expires_at",
                                                  "feedback",
                                                  "file_name",
                                                  "granted",
                                                  "has_more",
                                                  "input_json",
                                                  "media_type",
                                                  "messages_json",
                                                  "older_cursor",
                                                  "output_json",
                                                  "path",
                                                  "plan",
                                                  "platform",
                                                  "prompt_json",
                                                  "reason",
                                                  "request_id",
                                                  "requested_cursor",
                                                  "revision",
                                                  "revoked_key_id",
                                                  "revoked_role",
                                                  "safe_message",
                                                  "scope",
                                                  "sha256",
                                                  "size",
                                                  "stream_id",
                                                  "succeeded",
                                                  "summary",
                                                  "task_id",
                                                  "tombstone",
                                                  "tool_name",
                                                  "writable"};

// "invalid Remote " followed by an identifier's key or a rule's label, and the fixed texts.
const std::vector<std::string_view> kRemoteNames = {"event_id",
                                                    "device_id",
                                                    "session_id",
                                                    "task_id",
                                                    "request_id",
                                                    "conversation_id",
                                                    "stream_id",
                                                    "call_id",
                                                    "approval_id",
                                                    "artifact_id",
                                                    "task content",
                                                    "conversation content",
                                                    "stream delta",
                                                    "message content",
                                                    "tool input",
                                                    "tool output",
                                                    "approval summary",
                                                    "approval expiry",
                                                    "directory reason",
                                                    "directory path",
                                                    "directory request expiry",
                                                    "question prompt",
                                                    "question request expiry",
                                                    "question answer",
                                                    "plan",
                                                    "plan request expiry",
                                                    "plan feedback",
                                                    "conversation list",
                                                    "conversation messages",
                                                    "task failure",
                                                    "artifact expiry",
                                                    "event timestamp",
                                                    "tool name",
                                                    "artifact filename",
                                                    "media type",
                                                    "artifact hash",
                                                    "artifact URL",
                                                    "artifact size",
                                                    "device name",
                                                    "device platform",
                                                    "app version",
                                                    "revoked role",
                                                    "revoked key",
                                                    "approval scope",
                                                    "rejection scope"};

// Texts matched whole because no prefix and name pair yields them. "invalid Remote event" begins
// with a known prefix, but "event" is not in kRemoteNames; likewise "conversation cursor" is not
// in kEventKeys, so "invalid conversation cursor" needs its own entry.
const std::vector<std::string_view> kEventFixed = {
    "Remote event is too large",        "invalid Remote event",
    "unsupported Remote event version", "unsupported Remote event type",
    "unexpected Remote event fields",   "invalid conversation cursor",
    "invalid conversation revision",    "invalid conversation error code"};

// Concatenates the lists in the order given and keeps duplicates, which cost the lookup nothing
// but time. Only the views are copied, not the characters; that holds up because they point at
// string literals, which outlive the temporary lists. A view of a temporary string would dangle in
// the catalogue.
std::vector<std::string_view> joined(std::initializer_list<std::vector<std::string_view>> lists) {
  std::vector<std::string_view> out;
  for (const auto& list : lists) out.insert(out.end(), list.begin(), list.end());
  return out;
}

}  // namespace

// The catalogue accepts two wordings for some fields: "invalid sequence" comes from the prefix and
// its names, "invalid Relay sequence" from the shared check texts. The names are spelled out here
// and not taken from kEventKeys, so an event key such as "task_id" stays unknown for a frame. The
// remote state target consults this catalogue too, for errors in pending frames, so a text added
// here is also accepted there.
const ErrorCatalog& relay_frame_errors() {
  static const ErrorCatalog catalog{
      joined({{"Relay frame is too large", "invalid Relay frame", "invalid Relay frame version",
               "unsupported Relay frame", "unexpected Relay frame fields",
               "invalid Relay error code", "invalid Relay accepted sequence",
               "invalid Relay presence role", "invalid Relay presence state"},
              kFrameCheckTexts}),
      {{"invalid ",
        {"type", "code", "sequence", "ack", "at", "role", "state", "message_id", "sent_at", "nonce",
         "ciphertext"}}}};
  return catalog;
}

// The two prefixes overlap, yet their order does not matter, since a prefix whose names do not
// match lets the search go on. For "invalid Remote plan" the first pair leaves "plan" and matches;
// under the second alone the remainder would be "Remote plan", which is no key. "invalid plan"
// skips the first pair and matches through the second.
const ErrorCatalog& event_errors() {
  static const ErrorCatalog catalog{kEventFixed,
                                    {{"invalid Remote ", kRemoteNames}, {"invalid ", kEventKeys}}};
  return catalog;
}

// Repeats the event lists so that an event's error is still known when it surfaces from opening an
// envelope; a text added to a shared list therefore reaches both catalogues, but a prefix added in
// event_errors must be added here by hand. Of the frame texts only the four shared checks are
// taken in: "invalid Relay frame" is unknown here.
const ErrorCatalog& envelope_errors() {
  static const ErrorCatalog catalog{
      joined({kEventFixed,
              kFrameCheckTexts,
              {"invalid Remote envelope", "Remote exchange key changed", "invalid peer identity",
               "Remote signature verification failed", "invalid peer exchange key",
               "Remote decryption failed", "Remote event role is forbidden",
               "Remote envelope binding mismatch"}}),
      {{"invalid Remote ", kRemoteNames}, {"invalid ", kEventKeys}}};
  return catalog;
}

}  // namespace fuzz
