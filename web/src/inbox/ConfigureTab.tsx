import { DirectMessagesCard } from './DirectMessagesCard';
import type { SlackConnector } from './inboxModel';
import { SubscriptionsCard } from './SubscriptionsCard';
import { UnattendedCard } from './UnattendedCard';
import { UnroutedSection } from './UnroutedSection';

export function ConfigureTab({ slack, periodMs }: { slack?: SlackConnector; periodMs: number }) {
  return (
    <div className="inbox-configure" data-testid="inbox-configure">
      <div className="inbox-card-pair">
        <UnattendedCard periodMs={periodMs} initialSlack={slack} />
        <DirectMessagesCard periodMs={periodMs} />
      </div>
      <SubscriptionsCard periodMs={periodMs} />
      <UnroutedSection periodMs={periodMs} />
    </div>
  );
}
