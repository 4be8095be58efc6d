import { describe, expect, it } from 'vitest';
import { memoryEditToSend } from '../../src/memory/useMemoryData';
import { bytesToBase64, canSaveEditor, editorRequest, sourceBadge } from '../../src/memory/skillModel';
import {
  consentRisk,
  consentTools,
  disableWarning,
  installRecord,
  openConversations,
} from '../../src/memory/personaModel';
import { badgeFor, connectionTitle, recommendationTag } from '../../src/memory/personaDetail';

describe('memory edits', () => {
  it.each([
    ['  new text ', 'old', 'new text'],
    ['   ', 'old', null],
    ['', 'old', null],
    [' old ', 'old', null],
  ])('%j over %j sends %j', (draft, stored, sent) => {
    expect(memoryEditToSend(draft, stored)).toBe(sent);
  });
});

describe('skills', () => {
  it.each([
    [undefined, null],
    ['local', null],
    ['uploaded', 'hochgeladen'],
    ['team', 'team'],
  ])('source %j shows badge %j', (source, badge) => {
    expect(sourceBadge(source, 'hochgeladen')).toBe(badge);
  });

  it('encodes a file larger than one slice as one standard base64 text', () => {
    const bytes = new Uint8Array(100_001).map((_, i) => (i * 7) % 256);
    const encoded = bytesToBase64(bytes, 32768);
    const decoded = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
    expect(decoded).toEqual(bytes);
    expect(encoded).toMatch(/^[A-Za-z0-9+/]+=*$/);
    expect(encoded.endsWith('=')).toBe(true);
  });

  it('creates with trimmed name and description but the instructions as typed', () => {
    const request = editorRequest({ existing: false, name: ' weekly ', description: ' d ', instructions: '  1. a\n' });
    expect(request).toEqual({
      create: true,
      name: 'weekly',
      body: { name: 'weekly', description: 'd', instructions: '  1. a\n' },
    });
  });

  it('updates an existing skill without sending its name in the body', () => {
    const request = editorRequest({ existing: true, name: 'weekly', description: ' x ', instructions: 'i' });
    expect(request).toEqual({ create: false, name: 'weekly', body: { description: 'x', instructions: 'i' } });
  });

  it.each([
    ['n', 'i', true],
    ['  ', 'i', false],
    ['n', ' \n ', false],
  ])('name %j with instructions %j can be saved: %j', (name, instructions, ok) => {
    expect(canSaveEditor({ existing: false, name, description: '', instructions })).toBe(ok);
  });
});

describe('personas', () => {
  const sessions = [
    { agent: 'ops', archived: false },
    { agent: 'ops', archived: true },
    { agent: 'code' },
    { agent: 'ops' },
  ];
  it('counts only open conversations of the persona', () => {
    expect(openConversations(sessions, 'ops')).toBe(2);
    expect(openConversations(sessions, 'helper')).toBe(0);
  });

  it('names one conversation in the singular', () => {
    expect(disableWarning(1)).toBe(
      'Disabling archives its 1 conversation — they stay available under “Show archived”.',
    );
    expect(disableWarning(3)).toContain('its 3 conversations —');
  });

  it.each([
    [{}, 'Tools: —', 'Risk: read'],
    [
      { tools: ['a', 'b'], risk: ['write', 'send'], connectors: true, messaging: true, mcp: ['x', 'y'] },
      'Tools: a, b',
      'Risk: write, send · connectors · messaging · mcp: x, y',
    ],
    [{ tools: [], risk: [], mcp: [] }, 'Tools: —', 'Risk: read'],
  ])('consent lines of %j', (entry, tools, risk) => {
    expect(consentTools(entry)).toBe(tools);
    expect(consentRisk(entry)).toBe(risk);
  });

  it('installs from a trimmed git URL or directory', () => {
    expect(installRecord('git', ' https://g/x ')).toEqual({ git_url: 'https://g/x' });
    expect(installRecord('dir', ' /p ')).toEqual({ dir: '/p' });
  });

  it('builds recommendation badges and titles from the listed connector first', () => {
    const slack = { name: 'slack', title: 'Slack', logo: 'slack', brand_color: '#4A154B' };
    expect(badgeFor('slack', 'slack', slack)).toEqual({ logo: 'slack', brand_color: '#4A154B', title: 'Slack' });
    expect(badgeFor('mcp', 'granola', undefined)).toEqual({ logo: 'mcp' });
    expect(badgeFor('github', 'github', undefined)).toEqual({ logo: 'github' });
    expect(connectionTitle('github', undefined)).toBe('Github');
    expect(connectionTitle('slack', slack)).toBe('Slack');
    expect(recommendationTag({ kind: 'mcp', tier: 'core' })).toBe('MCP');
    expect(recommendationTag({ kind: 'slack', tier: 'core' })).toBe('core');
    expect(recommendationTag({ kind: 'slack', tier: 'extra' })).toBeNull();
  });
});
