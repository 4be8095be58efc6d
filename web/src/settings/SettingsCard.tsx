import type { ReactNode } from 'react';

export function SettingsCard({
  title,
  help,
  testId,
  children,
}: {
  title: string;
  help?: string;
  testId?: string;
  children?: ReactNode;
}) {
  return (
    <section className="settings-card" data-testid={testId}>
      <h3 className="settings-card-title">{title}</h3>
      {children}
      {help && <p className="muted settings-help">{help}</p>}
    </section>
  );
}
