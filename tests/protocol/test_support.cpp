/*
 * Builds the shared list of sample payloads, one for each kind of remote event, with values that
 * are valid together.
 */
#include "test_support.hpp"

#include "tenvora_remote/protocol/relay_origin.hpp"

namespace protocol_test {

std::vector<EventPayload> sample_payloads() {
  // One minute after kCreatedAt, so whatever carries it expires after the event was created.
  const std::uint64_t later = kCreatedAt + 60000;
  // The 32 bytes 7 to 38 as base64url text, which is 43 characters.
  const std::string hash = b64_encode(filled(7));
  // Built from the configured relay origin rather than written out, so the sample follows it when
  // it changes.
  const std::string url = relay_https_origin() + "/v1/artifacts";
  // The order is that of the EventPayload variant, so a new type needs its sample at the matching
  // place. Some texts hold a tab, a newline, quotes or UTF-8 beyond ASCII, so that escaping is
  // exercised. The span in the last entry views a temporary array, which lives until the whole
  // return expression has been evaluated.
  return {
      TaskCreate{"task-1", "Summarise the report \xE2\x9C\x93"},
      TaskCancel{"task-1"},
      ConversationListRequest{"req-1", ""},
      ConversationListSnapshot{"req-1", 4, R"([{"id":"c1"}])", true, "120", ""},
      ConversationListFailed{"req-1", "conversation_list_unavailable"},
      ConversationOpen{"req-2", "conv-1", "99"},
      ConversationCreate{"req-3", "task-2", "Start here"},
      ConversationCreated{"req-3", "task-2", "conv-2"},
      ConversationSnapshot{"req-2", "conv-1", 7, true, R"({"messages":[]})", false, "", "99"},
      ConversationUnavailable{"req-2", "conv-1", "conversation_not_found", true},
      ConversationContinue{"conv-1", "task-3", "Keep going\ttabbed"},
      MessageDelta{"task-1", "stream-1", "Hel"},
      MessageCompleted{"task-1", "stream-1", "Hello \"world\""},
      ToolStarted{"task-1", "call-1", "fs.read_file", R"({"path":"/tmp/a"})"},
      ToolCompleted{"task-1", "call-1", true, "42"},
      ApprovalRequired{"task-1", "appr-1", "shell", "Run ls", later},
      ApprovalApproved{"task-1", "appr-1", "once"},
      ApprovalRejected{"task-1", "appr-1", "deny"},
      DirectoryRequested{"task-1", "dir-1", "Needs access", "/Users/me", true, later},
      DirectoryResponded{"task-1", "dir-1", false},
      QuestionRequested{"task-1", "q-1", R"({"question":"Which?"})", later},
      QuestionResponded{"task-1", "q-1", ""},
      PlanProposed{"task-1", "plan-1", "1. Read\n2. Write", later},
      PlanResponded{"task-1", "plan-1", true, "Looks good"},
      ArtifactCreated{"task-1", "art-1", "report.pdf", "application/pdf", 1024, hash, url, later},
      TaskCompleted{"task-1"},
      TaskFailed{"task-1", "local_runtime_failed", "The desktop task failed."},
      DeviceOnline{},
      DeviceOffline{},
      DeviceBusy{},
      DeviceMetadata{"Studio Mac", "macos", "0.1.15"},
      DeviceRevoked{"mobile", b64_encode(std::span<const std::uint8_t>(filled(9).data(), 16))},
  };
}

}  // namespace protocol_test
