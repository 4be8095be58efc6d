/*
 * Reduces the counts and flags of one keychain search to a verdict, and maps a verdict to the
 * error a store returns.
 */
#include "tenvora_remote/secrets/lookup_verdict.hpp"

#include "tenvora_remote/secrets/secret_store.hpp"
#include "utf8_item.hpp"

namespace tenvora_remote {

LookupVerdict judge_lookup(const LookupFacts& facts) {
  if (facts.failed)
    return facts.failed_as_locked ? LookupVerdict::Locked : LookupVerdict::Unavailable;
  // One open item is enough: 1 open and 2 locked gives Present.
  if (facts.open_items > 0) return LookupVerdict::Present;
  if (facts.locked_items > 0 || facts.collection_locked) return LookupVerdict::Locked;
  return LookupVerdict::Absent;
}

bool still_locked(const LookupFacts& facts) {
  return facts.locked_items > 0 || facts.collection_locked;
}

tenvora::Error lookup_error(LookupVerdict verdict) {
  if (verdict == LookupVerdict::Locked) return storage_locked_error();
  return detail::unavailable();
}

}  // namespace tenvora_remote
