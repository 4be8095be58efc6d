/*
 * Builds the phone's JSON command for one numbered event: event 1 is a "start" for task "T", and
 * event 3, for example, is a "task.create" with id "P3" and content "phone 3".
 */
#include "support/numbered_phone_event.hpp"

#include <string>

namespace transport_e2e {

boost::json::value numbered_phone_event(int n) {
  if (n == 1) return {{"start", {{"task_id", "T"}, {"content", "phone 1"}, {"session_id", "s1"}}}};
  return {{"send",
           {{"type", "task.create"},
            {"payload",
             {{"task_id", "P" + std::to_string(n)}, {"content", "phone " + std::to_string(n)}}},
            {"session_id", "phone"}}}};
}

}  // namespace transport_e2e
