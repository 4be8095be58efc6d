import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApprovalCard } from '../../src/prompts/approval/ApprovalCard';
import { PromptSlot } from '../../src/prompts/PromptSlot';
import { TrustDialog } from '../../src/prompts/TrustDialog';
import { FolderGate } from '../../src/composer/gate/FolderGate';
import { fakeFetch, setGlobals } from './fakeFetch';

afterEach(cleanup);
beforeEach(() => setGlobals({ __FENNIMOR_HTTP__: 'http://h', __FENNIMOR_API_TOKEN__: '' }));

const buttons = () => screen.getAllByRole('button').map((b) => b.textContent);

describe('ApprovalCard', () => {
  const write = {
    kind: 'approval' as const,
    name: 'write_file',
    args: { path: 'out/a.md', content: '# hi' },
    reason: 'requires approval',
  };

  it('draws an edit as a row with "Allow" and a preview toggle', () => {
    const onApprove = vi.fn();
    const { container } = render(<ApprovalCard item={write} onApprove={onApprove} compact />);
    expect(container.querySelector('[data-form="row"]')).not.toBeNull();
    expect(buttons()).toEqual(['preview ', 'Allow', 'Always allow', 'Deny']);
    const toggle = screen.getByText('preview').closest('button')!;
    expect(toggle.querySelector('svg')?.getAttribute('data-icon')).toBe('chevronDown');
    fireEvent.click(toggle);
    expect(toggle.querySelector('svg')?.getAttribute('data-icon')).toBe('chevronUp');
    expect(container.querySelector('.preview-block')?.textContent).toContain('# hi');
    expect(container.querySelector('.approval-reason')).toBeNull();
    fireEvent.click(screen.getByText('Allow'));
    expect(onApprove).toHaveBeenCalledWith('once');
  });

  it('draws the same edit in an automation run with a standing target as a card with "Allow every time"', () => {
    const onApprove = vi.fn();
    const { container } = render(
      <ApprovalCard
        item={{ ...write, standingTarget: '~/out', reason: 'writes outside the folder' }}
        runContext={{ id: 'auto_1', title: 'Morning brief' }}
        onApprove={onApprove}
      />,
    );
    expect(container.querySelector('[data-form="card"]')).not.toBeNull();
    expect(screen.getByText('Allow every time').getAttribute('title')).toBe(
      'Always allow write_file → ~/out for “Morning brief” — revoke any time on its Automations page',
    );
    expect(screen.getByText('writes outside the folder')).toBeTruthy();
    fireEvent.click(screen.getByText('Allow every time'));
    expect(onApprove).toHaveBeenCalledWith('always_task');
  });

  it('shows the decision of an answered card instead of buttons', () => {
    render(
      <ApprovalCard
        item={{ kind: 'approval', name: 'run_shell', args: { command: 'ls' }, resolved: 'always_command' }}
        onApprove={vi.fn()}
      />,
    );
    expect(screen.getByText('Decision: Always allow this command')).toBeTruthy();
    expect(screen.queryByText('Deny')).toBeNull();
  });
});

describe('TrustDialog', () => {
  const request = { required: true, requested_commands: ['npm install', 'npm test'], workspace: '/home/dev/src/atlas' };

  it.each([
    ['the server error', '{"ok":false,"error":"Folder is gone."}', 'Folder is gone.'],
    ['the fallback text', '{"ok":false}', 'Could not save workspace trust.'],
    ['the fallback for a failed request', new Error('offline'), 'Could not save workspace trust.'],
  ])('keeps the dialog open with %s', async (_name, answer, text) => {
    const calls = fakeFetch(() => answer);
    const onClose = vi.fn();
    render(<TrustDialog request={request} onClose={onClose} />);
    expect(screen.getByText('npm install\nnpm test', { normalizer: (s) => s })).toBeTruthy();
    fireEvent.click(screen.getByText('Trust workspace'));
    await screen.findByText(text);
    expect(onClose).not.toHaveBeenCalled();
    expect(calls[0]).toMatchObject({ method: 'POST', body: { path: '/home/dev/src/atlas', trusted: true } });
  });

  it('closes after a successful save and on "Keep asking"', async () => {
    fakeFetch(() => '{"ok":true}');
    const onClose = vi.fn();
    render(<TrustDialog request={request} onClose={onClose} />);
    fireEvent.click(screen.getByText('Trust workspace'));
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    fireEvent.click(screen.getByText('Keep asking'));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe('FolderGate', () => {
  it('opens the typed path with the create flag and hands back the folder and branch', async () => {
    const calls = fakeFetch((url) =>
      url.endsWith('/recent') ? '{"workspaces":[]}' : '{"ok":true,"path":"/p/new","git_branch":"main"}',
    );
    const onChoose = vi.fn();
    render(<FolderGate create onChoose={onChoose} />);
    expect(screen.getByText('Create').hasAttribute('disabled')).toBe(true);
    fireEvent.change(screen.getByPlaceholderText('/path/to/your/project'), { target: { value: '  /p/new ' } });
    fireEvent.keyDown(screen.getByPlaceholderText('/path/to/your/project'), { key: 'Enter' });
    await waitFor(() => expect(onChoose).toHaveBeenCalledWith('/p/new', 'main'));
    expect(calls.at(-1)).toMatchObject({ body: { path: '/p/new', create: true } });
    expect(screen.queryByText('Cancel')).toBeNull();
  });

  it('shows the fallback error and opens a recent folder without the create flag', async () => {
    const calls = fakeFetch((url) =>
      url.endsWith('/recent') ? '{"workspaces":[{"path":"/home/dev/src/atlas","exists":true}]}' : '{"ok":false}',
    );
    render(<FolderGate create={false} onChoose={vi.fn()} onCancel={vi.fn()} />);
    const recent = await screen.findByText('atlas');
    expect(recent.closest('span')?.querySelector('svg')?.getAttribute('data-icon')).toBe('folder');
    fireEvent.click(recent);
    await screen.findByText('Could not open that folder.');
    expect(calls.at(-1)).toMatchObject({ body: { path: '/home/dev/src/atlas', create: false } });
    expect(screen.getByText('Cancel')).toBeTruthy();
  });
});

describe('PromptSlot when an answer cannot be sent', () => {
  const item = {
    kind: 'approval' as const,
    name: 'write_file',
    args: { path: 'out/a.md', content: '# hi' },
    reason: 'requires approval',
  };

  it.each([
    ['not sent: the card stays with a notice', false, true],
    ['sent: no notice', true, false],
  ])('%s', (_name, sent, notice) => {
    const onApprove = vi.fn(() => sent);
    render(
      <PromptSlot
        items={[item]}
        unattended={false}
        onApprove={onApprove}
        onRespondDirectory={vi.fn()}
        onRespondPlan={vi.fn()}
      />,
    );
    fireEvent.click(screen.getByText('Allow'));
    expect(onApprove).toHaveBeenCalledWith('once');
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(
      notice ? 'The answer could not be sent: the connection to the agent is closed. Try again.' : null,
    );
    expect(screen.getByText('Allow')).toBeTruthy();
  });
});
