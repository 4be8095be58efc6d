import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import type { Delivery } from './types';

/** Under a message that has not gone out: waiting for the socket, or not sent with a way to resend. */
export function DeliveryMark({ delivery, onResend }: { delivery?: Delivery; onResend?: () => void }) {
  const tb = conversationCatalog.useFeatureI18n();
  if (!delivery) return null;
  return (
    <div className={`delivery-mark ${delivery}`} data-testid="delivery-mark" data-delivery={delivery}>
      <span>{tb(delivery === 'queued' ? 'delivery.queued' : 'delivery.unsent')}</span>
      {delivery === 'unsent' && onResend && (
        <button type="button" className="link-button resend-button" onClick={onResend}>
          {tb('delivery.resend')}
        </button>
      )}
    </div>
  );
}
