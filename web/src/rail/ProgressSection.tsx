import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { Icon } from '../shared/icons/Icon';

export interface TodoEntry {
  content: string;
  status: string;
}

type WorkspaceKey = Parameters<ReturnType<typeof workspaceCatalog.useFeatureI18n>>[0];

const STATUS_ICON: Record<string, string> = { pending: 'circle', in_progress: 'circleHalf', done: 'check' };

function runningLine(hasPlan: boolean, count: number): [WorkspaceKey, number] {
  if (hasPlan)
    return [count === 0 ? 'progress.working' : count === 1 ? 'progress.calls.one' : 'progress.calls.many', count];
  return [count === 0 ? 'progress.onTask' : count === 1 ? 'progress.withCalls.one' : 'progress.withCalls.many', count];
}

export function ProgressSection({
  todo,
  running,
  toolCount,
}: {
  todo: TodoEntry[];
  running: boolean;
  toolCount: number;
}) {
  const t = workspaceCatalog.useFeatureI18n();
  const [key, count] = runningLine(todo.length > 0, toolCount);
  return (
    <div className="rail-progress" data-testid="rail-progress">
      {todo.length > 0 && (
        <ul className="rail-todo">
          {todo.map((entry, i) => (
            <li key={i} className={`todo-${entry.status}`}>
              <span className="todo-mark" aria-hidden>
                <Icon name={STATUS_ICON[entry.status] ?? STATUS_ICON.pending} size={13} />
              </span>
              <span className="todo-text">{entry.content}</span>
            </li>
          ))}
        </ul>
      )}
      {running && <p className="muted">{t(key, { count })}</p>}
      {!running && todo.length === 0 && <p className="muted">{t('progress.empty')}</p>}
    </div>
  );
}
