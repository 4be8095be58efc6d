import { useI18n } from '../i18n/useI18n';

/** The "At" time and "Repeat" frequency pickers shared by the new form and the editor. */
export function ScheduleFields({
  time,
  frequency,
  onTime,
  onFrequency,
}: {
  time: string;
  frequency: string;
  onTime: (v: string) => void;
  onFrequency: (v: string) => void;
}) {
  const { t } = useI18n();
  return (
    <div className="schedule-fields">
      <label>
        <span>{t('automation.at')}</span>
        <input type="time" data-testid="schedule-time" value={time} onChange={(e) => onTime(e.target.value)} />
      </label>
      <label>
        <span>{t('automation.repeat')}</span>
        <select data-testid="schedule-repeat" value={frequency} onChange={(e) => onFrequency(e.target.value)}>
          <option value="daily">{t('automation.everyDay')}</option>
          <option value="weekdays">{t('automation.weekdays')}</option>
          <option value="weekends">{t('automation.weekends')}</option>
        </select>
      </label>
    </div>
  );
}
