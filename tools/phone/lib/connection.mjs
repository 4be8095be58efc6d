// The phone on its route's link: connects as role "mobile" with its capability, seals its events
// toward the desktop and opens the desktop's. Until the phone has sent a first frame the desktop
// does not know its exchange key and can seal nothing for it.
import { openFromDesktop, sealAsPhone } from './envelope.mjs';
import { createEvent } from './events.mjs';
import { createLinkEnd } from './link-end.mjs';
import { openRelayLink } from './relay-link.mjs';

// phone: identity() of the phone; desktop: { identityText, exchangeText, keyId } from the pairing
// payload; capability: { token }; state: a link state saved earlier. The other options are those
// of openRelayLink (origin, ca, heartbeatMs, reconnectMs, now).
export function connectPhone({ phone, desktop, routeId, capability, state, ...options }) {
  const end = createLinkEnd({
    state,
    seal: (sequence, ack, event) => sealAsPhone({ phone, desktop, routeId, sequence, ack, event }),
    open: (frame) => openFromDesktop({ phone, desktop, routeId, frame }).event,
  });
  const link = openRelayLink({ ...options, routeId, role: 'mobile', token: capability.token, identitySeed: phone.identitySeed, end });
  // Seals an event of this phone and queues it. -> { sequence, event }.
  link.send = (type, payload, sessionId = 'phone') => {
    const event = createEvent(phone.keyId, sessionId, type, payload);
    return { sequence: link.queue(event), event };
  };
  return link;
}
