/*
 * Keeps one slot that Leave fills and that Take or Settle empties.
 */
#include "platform/posix/joined_calls.h"

#include <unistd.h>

#include <utility>

namespace trovelin {

void JoinedCalls::Settle() {
  // Most calls follow one that left nothing.
  if (recent_.kind == RecentCall::Kind::kNothing) return;
  if (recent_.kind == RecentCall::Kind::kParkedFile) ::close(recent_.fd);
  recent_ = RecentCall{};
}

RecentCall JoinedCalls::Take() {
  RecentCall taken = std::move(recent_);
  // The move leaves kind and fd in place, so a later Settle would close the taker's descriptor.
  recent_ = RecentCall{};
  return taken;
}

void JoinedCalls::Leave(RecentCall recent) {
  // Overwriting a parked record would leak its descriptor.
  Settle();
  recent_ = std::move(recent);
}

}  // namespace trovelin
