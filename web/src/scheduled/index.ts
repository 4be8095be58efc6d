export { ScheduledPage, SCHEDULED_TIMING, type ScheduledTiming } from './ScheduledPage';
export { AutomationDetail, type OpenRunHandler, type RunNowHandler, type RunContext } from './AutomationDetail';
export { NewAutomationForm, type NewAutomation } from './NewAutomationForm';
export { DAY_OPTIONS, quickStartCron, scheduleCron, parseScheduleCron } from './cron';
export { usePendingRun } from './usePendingRun';
