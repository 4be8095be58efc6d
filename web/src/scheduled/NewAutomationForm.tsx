import { useState } from 'react';
import { useI18n } from '../i18n/useI18n';
import { scheduleCron } from './cron';
import { ScheduleFields } from './ScheduleFields';

export interface NewAutomation {
  title: string;
  instructions: string;
  cron: string;
  permissions?: { tool: string; target: string; access: string }[];
}

export function NewAutomationForm({
  busy,
  onCancel,
  onCreate,
}: {
  busy: boolean;
  onCancel: () => void;
  onCreate: (record: NewAutomation) => void;
}) {
  const { t } = useI18n();
  const [title, setTitle] = useState('');
  const [instructions, setInstructions] = useState('');
  const [time, setTime] = useState('09:00');
  const [frequency, setFrequency] = useState('daily');
  const ready = !busy && title.trim() !== '' && instructions.trim() !== '';
  return (
    <section className="automation-form" data-testid="new-automation">
      <h2>{t('automation.new')}</h2>
      <input
        type="text"
        data-testid="automation-title"
        placeholder={t('automation.titlePlaceholder')}
        value={title}
        onChange={(e) => setTitle(e.target.value)}
      />
      <textarea
        data-testid="automation-instructions"
        placeholder={t('automation.instructionsPlaceholder')}
        value={instructions}
        onChange={(e) => setInstructions(e.target.value)}
      />
      <ScheduleFields time={time} frequency={frequency} onTime={setTime} onFrequency={setFrequency} />
      <div className="form-actions">
        <button
          type="button"
          className="primary"
          data-testid="automation-create"
          disabled={!ready}
          onClick={() =>
            onCreate({ title: title.trim(), instructions: instructions.trim(), cron: scheduleCron(time, frequency) })
          }
        >
          {t('automation.create')}
          {busy && '…'}
        </button>
        <button type="button" onClick={onCancel}>
          {t('automation.cancel')}
        </button>
      </div>
    </section>
  );
}
