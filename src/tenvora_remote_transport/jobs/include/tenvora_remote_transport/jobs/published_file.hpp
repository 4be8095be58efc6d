#pragma once

#include <utility>

#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote_artifact/offer_hold.hpp"

namespace tenvora_remote_transport {

// Made by the publication as it commits each offer, so a publication cut short forgets those
// whose announcement was never queued.
using OfferHold = tenvora_remote::artifact::OfferHold;

// A file published for the phone, with its offer until the announcement is queued.
struct PublishedFile {
  // NOLINTNEXTLINE(google-explicit-constructor): a payload alone holds no offer.
  PublishedFile(tenvora_remote::protocol::ArtifactCreated created, OfferHold hold = {})
      : file(std::move(created)), offer(std::move(hold)) {}
  tenvora_remote::protocol::ArtifactCreated file;
  OfferHold offer;
};

}  // namespace tenvora_remote_transport
