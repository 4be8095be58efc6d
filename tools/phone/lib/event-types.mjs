// The 32 event types in protocol order. Field kinds: s text, n integer, b boolean.
// sends/accepts are from the desktop's point of view; the phone does the opposite.
const T = (type, fields, desktopSends, desktopAccepts) => ({
  type,
  fields: fields ? fields.split(' ').map((f) => { const [key, kind = 's'] = f.split(':'); return { key, kind }; }) : [],
  desktopSends,
  desktopAccepts,
});

export const EVENT_TYPES = [
  T('task.create', 'task_id content', false, true),
  T('task.cancel', 'task_id', false, true),
  T('conversation.list.request', 'request_id before_cursor', false, true),
  T('conversation.list.snapshot', 'request_id revision:n conversations_json has_more:b older_cursor requested_cursor', true, false),
  T('conversation.list.failed', 'request_id error_code', true, false),
  T('conversation.open', 'request_id conversation_id before_cursor', false, true),
  T('conversation.create', 'request_id task_id content', false, true),
  T('conversation.created', 'request_id task_id conversation_id', true, false),
  T('conversation.snapshot', 'request_id conversation_id revision:n active:b messages_json has_more:b older_cursor requested_cursor', true, false),
  T('conversation.unavailable', 'request_id conversation_id error_code tombstone:b', true, false),
  T('conversation.continue', 'conversation_id task_id content', false, true),
  T('message.delta', 'task_id stream_id delta', true, false),
  T('message.completed', 'task_id stream_id content', true, false),
  T('tool.started', 'task_id call_id tool_name input_json', true, false),
  T('tool.completed', 'task_id call_id succeeded:b output_json', true, false),
  T('approval.required', 'task_id approval_id tool_name summary expires_at:n', true, false),
  T('approval.approved', 'task_id approval_id scope', false, true),
  T('approval.rejected', 'task_id approval_id scope', false, true),
  T('directory.requested', 'task_id request_id reason path writable:b expires_at:n', true, false),
  T('directory.responded', 'task_id request_id granted:b', false, true),
  T('question.requested', 'task_id request_id prompt_json expires_at:n', true, false),
  T('question.responded', 'task_id request_id answer', false, true),
  T('plan.proposed', 'task_id request_id plan expires_at:n', true, false),
  T('plan.responded', 'task_id request_id approved:b feedback', false, true),
  T('artifact.created', 'task_id artifact_id file_name media_type size:n sha256 download_url expires_at:n', true, false),
  T('task.completed', 'task_id', true, false),
  T('task.failed', 'task_id error_code safe_message', true, false),
  T('device.online', '', true, true),
  T('device.offline', '', true, true),
  T('device.busy', '', true, true),
  T('device.metadata', 'device_name platform app_version', true, true),
  T('device.revoked', 'revoked_role revoked_key_id', true, true),
];

export const COMMON_KEYS = ['v', 'type', 'event_id', 'device_id', 'session_id', 'created_at'];

export function typeInfo(type) {
  return EVENT_TYPES.find((t) => t.type === type);
}
