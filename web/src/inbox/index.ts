export { InboxPage } from './InboxPage';
export { AuditPage } from './AuditPage';
