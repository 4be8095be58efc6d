import { describe, expect, it } from 'vitest';
import { describeToolAsk, describeToolDone, describeToolWanted } from '../../src/shared/tools/describeTool';
import { baseName, describeToolArgs, splitTarget, todoStatusText, truncate } from '../../src/shared/tools/helpers';

const line = (l: { pre?: string; obj?: string; post?: string }) => `${l.pre ?? ''}${l.obj ?? ''}${l.post ?? ''}`;
const cmd100 = 'x'.repeat(100);

describe('describeToolDone', () => {
  it.each([
    ['run_shell', { command: cmd100, description: '  build  ' }, `Ran ${'x'.repeat(59)}… — build`],
    ['run_shell', { command: 'ls', run_in_background: true, description: '   ' }, 'Started in the background: ls'],
    ['shell_task_output', {}, 'Checked on a background command'],
    ['shell_task_kill', {}, 'Stopped a background command'],
    ['read_file', { path: 'src/app/main.ts' }, 'Read main.ts'],
    ['read_file', {}, 'Read a file'],
    ['write_file', { path: 'out/' }, 'Wrote out'],
    ['apply_patch', {}, 'Edited files'],
    ['replace_in_file', { path: 'a/b.txt' }, 'Edited b.txt'],
    ['grep', { pattern: 'TODO' }, 'Searched the code for “TODO”'],
    ['git_log', {}, 'Looked through recent git history'],
    [
      'todo_write',
      { todos: [{ content: 'Write tests', status: 'in_progress' }] },
      'Updated the plan — “Write tests” → in progress',
    ],
    ['todo_write', { items: [{ content: 'Ship', status: 'blocked' }] }, 'Updated the plan — “Ship” → blocked'],
    ['todo_write', { todos: [{ content: 'Ship' }] }, 'Updated the plan — “Ship”'],
    ['todo_write', { todos: [1, 2, 3] }, 'Updated the plan — 3 items'],
    ['todo_write', { todos: 'nope' }, 'Updated the plan — 0 items'],
    ['send_message', { target: 'telegram:12345' }, 'Sent a Telegram message to 12345'],
    ['send_message', { target: 'slack:T01/C42' }, 'Sent a Slack message to C42'],
    ['send_message', { target: 'general' }, 'Sent a message'],
    ['web_search', { query: 'weather' }, 'Searched the web — “weather”'],
    ['web_fetch', { url: 'https://example.com/a?b' }, 'Read a web page — example.com'],
    ['web_fetch', { url: 'not a url' }, 'Read a web page — not a url'],
    ['explore', { prompt: 'find tests' }, 'Sent a sub-agent to explore — “find tests”'],
    ['load_skill', { name: 'digest' }, 'Used skill: digest'],
    ['ask_user', {}, 'Asked you a question'],
    ['propose_plan', {}, 'Proposed a plan'],
    ['request_directory', { path: '/data' }, 'Asked for folder access — /data'],
    ['lookup', {}, 'Used lookup'],
    ['lookup', { path: 'a.txt', n: 3 }, 'Used lookup — path=a.txt  n=3'],
    ['constructor', {}, 'Used constructor'],
  ])('%s %j', (name, args, expected) => {
    expect(line(describeToolDone(name, args, 'en'))).toBe(expected);
  });

  it('marks the object apart from the muted parts', () => {
    expect(describeToolDone('read_file', { path: '/a/b.md' }, 'en')).toEqual({ pre: 'Read ', obj: 'b.md' });
  });
});

describe('describeToolAsk', () => {
  it.each([
    ['write_file', { path: 'x/y.md' }, 'Write y.md'],
    ['apply_unified_diff', {}, 'Edit files'],
    ['run_shell', { command: 'rm -rf', description: ' clean ' }, 'Run a command — clean'],
    ['send_message', { target: 'slack:T01/C42' }, 'Send a message to C42'],
    ['send_message', {}, 'Send a message'],
    ['send_file', { target: 'telegram:9' }, 'Send a file to 9'],
    ['send_file', { target: '' }, 'Send a file'],
    ['create_scheduled_task', { title: 'Morning brief' }, 'Create the automation “Morning brief”'],
    ['create_scheduled_task', {}, 'Create an automation'],
    ['save_skill', { name: 'digest' }, 'Add skill digest to your skills'],
    ['save_skill', {}, 'Add a skill to your skills'],
    ['lookup', {}, 'Use lookup'],
  ])('%s %j', (name, args, expected) => {
    expect(line(describeToolAsk(name, args, 'en'))).toBe(expected);
  });
});

describe('describeToolWanted', () => {
  it.each([
    ['run_shell', { command: 'make' }, 'Wanted to run make'],
    ['write_file', {}, 'Wanted to write a file'],
    ['replace_in_file', { path: 'a/b' }, 'Wanted to edit b'],
    ['send_message', { target: 'slack:T01/C42' }, 'Wanted to message C42 on Slack'],
    ['send_message', { target: 'x' }, 'Wanted to send a message'],
    ['lookup', null, 'Wanted to use lookup'],
  ])('%s %j', (name, args, expected) => {
    expect(line(describeToolWanted(name, args, 'en'))).toBe(expected);
  });
});

describe('helpers', () => {
  it.each([
    ['abc', 3, 'abc'],
    ['abcd', 3, 'ab…'],
    ['', 2, ''],
  ])('truncate(%j, %i)', (text, n, expected) => expect(truncate(text, n)).toBe(expected));

  it.each([
    ['a/b/c.txt', 'c.txt'],
    ['a/b/', 'b'],
    ['///', '///'],
    ['plain', 'plain'],
  ])('baseName(%j)', (path, expected) => expect(baseName(path)).toBe(expected));

  it.each([
    ['slack:T01/C42', { platform: 'Slack', tail: 'C42' }],
    ['telegram:12345', { platform: 'Telegram', tail: '12345' }],
    ['matrix:room:x', { platform: 'matrix', tail: 'room' }],
    ['general', { platform: 'general', tail: '' }],
  ])('splitTarget(%j)', (target, expected) => expect(splitTarget(target)).toEqual(expected));

  it.each([
    [{ path: 'a.txt', n: 3 }, 'path=a.txt  n=3'],
    [{ text: 'line1\nline2' }, 'text=line1 line2'],
    [{ long: 'y'.repeat(100) }, `long=${'y'.repeat(95)}...`],
    [{ obj: { a: 1 } }, 'obj={"a":1}'],
    [[1, 2], ''],
    ['text', ''],
    [null, ''],
  ])('describeToolArgs(%j)', (args, expected) => expect(describeToolArgs(args)).toBe(expected));

  it.each([
    ['pending', 'pending'],
    ['in_progress', 'in progress'],
    ['done', 'done'],
    ['blocked', 'blocked'],
    [undefined, ''],
  ])('todoStatusText(%j)', (status, expected) => expect(todoStatusText('en', status)).toBe(expected));
});
