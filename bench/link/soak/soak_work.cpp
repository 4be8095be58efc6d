/*
 * Generates the soak's load: the phone's requests and, for new tasks and conversations, the
 * agent's scripted turns behind them. set_up comes first, seeding the agent and setting the first
 * due times; after that each call of step sends what has fallen due. A request goes into the
 * ledger before the phone sends it, so no answer can be read for one the ledger does not know. The
 * ledger in turn supplies the prompts to approve, the conversations to continue and the tasks that
 * have ended.
 */
#include "soak/soak_work.hpp"

#include <algorithm>
#include <boost/json.hpp>

#include "phone_lines.hpp"
#include "support/conversation_events.hpp"
#include "tenvora_remote_transport/tasks/task_admission.hpp"

namespace link_soak {

namespace json = boost::json;

namespace {

// The phone sessions of each kind of work.
constexpr const char* kTaskSession = "tasks";
constexpr const char* kRequestSession = "requests";
constexpr const char* kFollowSession = "follow";
constexpr const char* kListSession = "lists";

// The phone keeps this many of its own tasks running at most.
constexpr std::size_t kLiveTasks = 2;
// Gaps between requests of a kind, in seconds: a draw between the two.
constexpr double kTaskGap[] = {10, 40};
constexpr double kCreateGap[] = {60, 120};
constexpr double kContinueGap[] = {45, 90};
constexpr double kOlderGap[] = {20, 40};
// How long the phone's user takes to approve, and when a cancel comes after a task's start.
constexpr double kApproveAfter[] = {0.5, 3};
constexpr double kCancelAfter[] = {2, 20};
constexpr int kCancelOneIn = 5;
// A task of the phone's that showed nothing for this long is given up, as its user would.
constexpr double kGiveUpMs = 120'000;
// Streamed tool items before a task's approval, while it waits, after it, and of a created
// conversation's turn.
constexpr std::size_t kItemsBefore[] = {20, 120};
constexpr std::size_t kItemsMeanwhile[] = {20, 80};
constexpr std::size_t kItemsAfter[] = {10, 60};
constexpr std::size_t kCreatedItems[] = {5, 40};
constexpr double kThinkMs[] = {1000, 8000};
constexpr std::size_t kItemBytes = 512;

}  // namespace

SoakWork::SoakWork(transport_e2e::E2eHost& host, SoakLedger& ledger, const SoakOptions& options,
                   std::mt19937_64& random)
    : host_(host), ledger_(ledger), options_(options), random_(random) {}

// Draws a moment between two bounds after now. Bounds are in milliseconds, hence the factor of
// 1000 on gaps kept in seconds: at 50,000 with 10 to 40 s the result lies between 60,000 and
// 90,000. With now at 0 it is a plain duration, as start_task uses it.
double SoakWork::after(double now_ms, double low_ms, double high_ms) {
  return now_ms + std::uniform_real_distribution<double>(low_ms, high_ms)(random_);
}

// One counter serves every prefix, so no two ids share a number: "task-8" may be followed by
// "list-9". create_conversation relies on this form of prefix, dash and number.
std::string SoakWork::next_id(const char* prefix) {
  return std::string(prefix) + "-" + std::to_string(++ids_);
}

void SoakWork::send(Request request, json::object line) {
  ledger_.sent(std::move(request));
  host_.phone().send(line);
}

void SoakWork::send_event(Request request, const std::string& type, json::object payload,
                          const std::string& session_id) {
  send(std::move(request), json::object{{"send", json::object{{"type", type},
                                                              {"payload", std::move(payload)},
                                                              {"session_id", session_id}}}});
}

void SoakWork::script(const std::string& session_id, json::array steps) {
  host_.agent().script(
      json::serialize(json::object{{"session_id", session_id}, {"steps", std::move(steps)}}));
}

std::size_t SoakWork::stream_burst(json::array& steps, std::size_t low, std::size_t high) {
  const auto count = std::uniform_int_distribution<std::size_t>(low, high)(random_);
  steps.push_back(json::object{
      {"burst", json::object{{"type", "tool"}, {"count", count}, {"size", kItemBytes}}}});
  return count;
}

void SoakWork::set_up(double now_ms) {
  // The desktop can seal nothing for the phone before its first event.
  send_event({RequestKind::Untracked, "online"}, "device.online", {}, "device");
  host_.agent().call(
      "POST", "/__control/seed",
      json::serialize(json::object{
          {"sessions", json::array{json::object{{"session_id", link_bench::kFollowed},
                                                {"title", "Launch plan"},
                                                {"liveness", "idle"}},
                                   json::object{{"session_id", link_bench::kSecond},
                                                {"title", "Older notes"},
                                                {"liveness", "idle"}}}},
          {"history",
           json::object{{link_bench::kFollowed, link_bench::followed_history(0)},
                        {link_bench::kSecond, transport_e2e::conversation_messages(
                                                  link_bench::kSecondMessages, "second")}}}}));
  open_followed();
  next_page_ms_ = now_ms + static_cast<double>(options_.page_every.count());
  next_list_ms_ = now_ms + static_cast<double>(options_.list_every.count());
  next_older_ms_ = after(now_ms, kOlderGap[0] * 1000, kOlderGap[1] * 1000);
  next_task_ms_ = now_ms;
  next_create_ms_ = after(now_ms, 0, kCreateGap[0] * 1000);
  next_continue_ms_ = after(now_ms, kContinueGap[0] * 1000, kContinueGap[1] * 1000);
}

// Asks for the followed conversation and the list anew, each under a fresh id. Clearing look_due_
// here lets several wishes to look again collapse into one.
void SoakWork::open_followed() {
  look_due_ = false;
  const auto watch = next_id("watch");
  send_event(
      {RequestKind::WatchConversation, watch}, "conversation.open",
      {{"request_id", watch}, {"conversation_id", link_bench::kFollowed}, {"before_cursor", ""}},
      kFollowSession);
  const auto list = next_id("lists");
  send_event({RequestKind::WatchList, list}, "conversation.list.request",
             {{"request_id", list}, {"before_cursor", ""}}, kListSession);
}

// Scripts the agent's whole turn, then starts the task: a burst, a pause, a tool call that needs
// approval, another burst and a closing message. The ledger expects the three item draws together,
// between 50 and 260; draws of 50, 30 and 20 make 100.
void SoakWork::start_task(double now_ms) {
  const auto id = next_id("task");
  json::array steps;
  std::size_t items = stream_burst(steps, kItemsBefore[0], kItemsBefore[1]);
  steps.push_back(
      json::object{{"delay_ms", static_cast<std::int64_t>(after(0, kThinkMs[0], kThinkMs[1]))}});
  // The agent goes on streaming while its prompt waits, as a real one may.
  const auto meanwhile =
      std::uniform_int_distribution<std::size_t>(kItemsMeanwhile[0], kItemsMeanwhile[1])(random_);
  items += meanwhile;
  steps.push_back(json::object{
      {"tool", kApprovedTool},
      {"arguments", json::object{{"task", id}}},
      {"permission", true},
      {"meanwhile", json::object{{"type", "tool"}, {"count", meanwhile}, {"size", kItemBytes}}}});
  items += stream_burst(steps, kItemsAfter[0], kItemsAfter[1]);
  steps.push_back(json::object{{"say", "Task " + id + " is done."}});
  // The script is filed under the session id worked out from the route, the phone's session and
  // the task id. It has to be there before the start line goes out, or the turn could begin
  // without it.
  script(tenvora_remote_transport::local_session_id(host_.route_id(), kTaskSession, id),
         std::move(steps));
  ledger_.expect_stream(id, items);
  tasks_[id].started_ms = now_ms;
  send({RequestKind::TaskCreate, id, "", "", now_ms},
       json::object{{"start", json::object{{"task_id", id},
                                           {"content", "Build and deploy " + id},
                                           {"session_id", kTaskSession}}}});
  // About one task in five gets a cancel 2 to 20 s after its start, which may fall before or after
  // its approval.
  if (std::uniform_int_distribution<int>(1, kCancelOneIn)(random_) == 1)
    cancels_.emplace_back(after(now_ms, kCancelAfter[0] * 1000, kCancelAfter[1] * 1000), id);
}

void SoakWork::create_conversation() {
  const auto request = next_id("create");
  // The 7 is the length of "create-": request "create-12" gives task "created-12". Another prefix
  // needs another number here.
  const auto task = "created-" + request.substr(7);
  json::array steps;
  const auto items = stream_burst(steps, kCreatedItems[0], kCreatedItems[1]);
  steps.push_back(json::object{{"say", "Planned " + task + "."}});
  script(tenvora_remote_transport::local_session_id(host_.route_id(), kRequestSession, task),
         std::move(steps));
  ledger_.expect_stream(task, items);
  send_event({RequestKind::ConversationCreate, request, task}, "conversation.create",
             {{"request_id", request}, {"task_id", task}, {"content", "Plan the week"}},
             kRequestSession);
}

void SoakWork::continue_conversation() {
  // Nothing is sent until a created conversation exists; the check also keeps size() - 1 below
  // from wrapping on an empty list.
  const auto& created = ledger_.created_conversations();
  if (created.empty()) return;
  const auto& conversation =
      created[std::uniform_int_distribution<std::size_t>(0, created.size() - 1)(random_)];
  const auto task = next_id("cont");
  send_event({RequestKind::ConversationContinue, task}, "conversation.continue",
             {{"conversation_id", conversation}, {"task_id", task}, {"content", "Go on"}},
             kRequestSession);
}

// Sends at most one cancel a task, whether the drawn time or the long silence comes first. It
// marks the entry but leaves it in tasks_, so step can call it while looping over them.
void SoakWork::cancel(const std::string& task_id) {
  const auto task = tasks_.find(task_id);
  if (task == tasks_.end() || task->second.cancelled) return;
  task->second.cancelled = true;
  send({RequestKind::Cancel, task_id, task_id},
       json::object{{"cancel", json::object{{"task_id", task_id}}}});
}

// The early returns decide what goes on when. Prompts are collected on every call; changes to the
// followed conversation stop with the asking but not in a quiet spell; approvals wait out a quiet
// spell but go on after the asking stops, so that running tasks can still end during the settle.
// Everything after them needs both.
void SoakWork::step(double now_ms) {
  for (auto& prompt : ledger_.new_prompts())
    answers_.emplace_back(after(now_ms, kApproveAfter[0] * 1000, kApproveAfter[1] * 1000),
                          std::move(prompt));
  // The desktop's own user goes on changing the followed conversation whatever the phone does.
  if (asking_ && now_ms >= next_page_ms_) {
    host_.agent().call("POST", "/__control/seed",
                       json::serialize(json::object{
                           {"history", json::object{{link_bench::kFollowed,
                                                     link_bench::followed_history(++change_)}}}}));
    // A fixed period is added, so late changes are made up one a step: due at 5,000 with a period
    // of 5,000 and now 16,000, three steps in a row each seed a change.
    next_page_ms_ += static_cast<double>(options_.page_every.count());
  }
  if (now_ms < quiet_until_ms_) return;
  std::erase_if(answers_, [&](const auto& due) {
    if (due.first > now_ms) return false;
    const auto& p = due.second;
    send_event({RequestKind::Approval, p.approval_id, p.task_id, p.approval_id, now_ms},
               "approval.approved",
               {{"task_id", p.task_id}, {"approval_id", p.approval_id}, {"scope", "once"}},
               p.session_id);
    return true;
  });
  if (!asking_) return;
  if (look_due_) open_followed();
  // Ended tasks leave before the due cancels are looked at, so a cancel for one of them finds no
  // entry and sends nothing.
  std::erase_if(tasks_, [&](const auto& task) { return ledger_.ended(task.first); });
  std::erase_if(cancels_, [&](const auto& due) {
    if (due.first > now_ms) return false;
    cancel(due.second);
    return true;
  });
  // Silence counts from the task's last event, or from its start if it has shown none: started at
  // 10,000 with no event, it is cancelled at the first step past 130,000.
  for (const auto& [id, task] : tasks_)
    if (!task.cancelled && now_ms - ledger_.last_event_ms(id).value_or(task.started_ms) > kGiveUpMs)
      cancel(id);
  if (now_ms >= next_list_ms_) {
    const auto list = next_id("list");
    send_event({RequestKind::OlderList, list}, "conversation.list.request",
               {{"request_id", list}, {"before_cursor", "0"}}, kRequestSession);
    // After a quiet spell the period starts again rather than catching up.
    next_list_ms_ =
        std::max(next_list_ms_, now_ms - static_cast<double>(options_.list_every.count())) +
        static_cast<double>(options_.list_every.count());
  }
  if (now_ms >= next_older_ms_) {
    const auto older = next_id("older");
    send_event({RequestKind::OlderConversation, older}, "conversation.open",
               {{"request_id", older},
                {"conversation_id", link_bench::kSecond},
                {"before_cursor", std::to_string(link_bench::kSecondMessages)}},
               kRequestSession);
    // Drawn from now, so a long quiet spell leaves one request due and no backlog.
    next_older_ms_ = after(now_ms, kOlderGap[0] * 1000, kOlderGap[1] * 1000);
  }
  // A task given up no longer holds its user back.
  const auto live = std::count_if(tasks_.begin(), tasks_.end(),
                                  [](const auto& task) { return !task.second.cancelled; });
  // With two tasks live the due time simply stays in the past, and the next task starts on the
  // first step that finds a free place.
  if (now_ms >= next_task_ms_ && static_cast<std::size_t>(live) < kLiveTasks) {
    start_task(now_ms);
    next_task_ms_ = after(now_ms, kTaskGap[0] * 1000, kTaskGap[1] * 1000);
  }
  if (now_ms >= next_create_ms_) {
    create_conversation();
    next_create_ms_ = after(now_ms, kCreateGap[0] * 1000, kCreateGap[1] * 1000);
  }
  // The next time is drawn even when there was no conversation to continue, so an empty attempt
  // also waits out a full gap.
  if (now_ms >= next_continue_ms_) {
    continue_conversation();
    next_continue_ms_ = after(now_ms, kContinueGap[0] * 1000, kContinueGap[1] * 1000);
  }
}

}  // namespace link_soak
