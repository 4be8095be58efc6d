import { useEffect, useRef } from 'react';
import { useLatest } from '../shared/useLatest';
import type { useConversation } from '../shell/useConversation';
import { emptyConversation } from '../transcript/conversationState';
import { historyToItems } from '../transcript/historyToItems';
import { usageFromHistory } from '../transcript/usage';
import type { BootState } from './bootState';
import type { AppActions } from './useAppActions';

interface Inputs {
  boot: BootState;
  conversation: ReturnType<typeof useConversation>;
  actions: AppActions;
  locale: string;
}

/** Once start-up is done, the restored history becomes the first transcript and the settings record loads. */
export function useFirstTranscript(inputs: Inputs) {
  const latest = useLatest(inputs);
  const booted = useRef(false);
  const { booting } = inputs.boot;
  useEffect(() => {
    if (booting || booted.current) return;
    booted.current = true;
    const { conversation, boot, locale, actions } = latest.current;
    conversation.commit({
      ...emptyConversation(),
      items: historyToItems(boot.history, locale),
      usage: usageFromHistory(boot.history),
    });
    actions.refreshSettings();
  }, [booting, latest]);
}
