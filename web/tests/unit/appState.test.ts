import { describe, expect, it } from 'vitest';
import { appReducer, initialAppState, type AppAction, type AppState } from '../../src/app/appState';

const start = (over: Partial<AppState> = {}): AppState => ({ ...initialAppState(false), ...over });
const run = (state: AppState, ...actions: AppAction[]) => actions.reduce(appReducer, state);

describe('the window state', () => {
  it.each<[string, Partial<AppState>, AppAction[], Partial<AppState>]>([
    [
      'settings keep the tab asked for, or the last one',
      {},
      [{ type: 'view/settings', tab: 'models' }, { type: 'view/show', view: 'session' }, { type: 'view/settings' }],
      { view: 'settings', settingsTab: 'models' },
    ],
    [
      'leaving Scheduled forgets the automation to open',
      {},
      [
        { type: 'view/scheduled', openId: 'auto_1' },
        { type: 'view/show', view: 'inbox' },
      ],
      { view: 'inbox', scheduledOpenId: null },
    ],
    [
      'Scheduled opens on the automation asked for',
      {},
      [{ type: 'view/scheduled', openId: 'auto_2' }],
      { view: 'scheduled', scheduledOpenId: 'auto_2' },
    ],
    [
      'leaving the conversation drops a spent prefill',
      { prefill: { text: 'x', nonce: 3 } },
      [{ type: 'view/show', view: 'audit' }],
      { prefill: undefined },
    ],
    [
      'a new project raises the gate in the conversation view and forgets the branch',
      { view: 'inbox', branch: 'main' },
      [{ type: 'folder/newProject' }],
      { view: 'session', newProject: true, branch: null },
    ],
    [
      'a chosen folder takes its branch and lowers the new-project flag',
      { newProject: true },
      [{ type: 'folder/chosen', branch: 'dev' }],
      { newProject: false, branch: 'dev' },
    ],
    [
      'the same text can be prefilled twice',
      {},
      [
        { type: 'prefill/set', text: 'go' },
        { type: 'prefill/set', text: 'go' },
      ],
      { prefill: { text: 'go', attachments: undefined, nonce: 2 } },
    ],
    [
      'dropping an inbox kind keeps the others',
      {
        pendingInbox: [
          { id: 'a', kind: 'approval' },
          { id: 'q', kind: 'question' },
        ],
      },
      [{ type: 'inbox/dropKind', kind: 'approval' }],
      { pendingInbox: [{ id: 'q', kind: 'question' }] },
    ],
    [
      'opening the access section shows the rail, for this session',
      { railHidden: true },
      [
        { type: 'rail/openAccess', sessionId: 's1' },
        { type: 'rail/openAccess', sessionId: 's2' },
      ],
      { railHidden: false, access: { key: 2, sessionId: 's2' } },
    ],
    [
      'toggling the sidebar hides the peek and forgets a saved state',
      { peek: true, savedCollapse: false },
      [{ type: 'sidebar/toggle' }],
      { collapsed: true, peek: false, savedCollapse: null },
    ],
    [
      'a preview collapses the sidebar once and gives it back when it closes',
      {},
      [
        { type: 'preview/changed', open: true },
        { type: 'preview/changed', open: true },
        { type: 'preview/changed', open: false },
      ],
      { collapsed: false, savedCollapse: null },
    ],
    [
      'a preview leaves a collapsed sidebar collapsed after it closes',
      { collapsed: true },
      [
        { type: 'preview/changed', open: true },
        { type: 'preview/changed', open: false },
      ],
      { collapsed: true, savedCollapse: null },
    ],
    [
      'the settings record keeps surfaces it does not name',
      {},
      [
        {
          type: 'settings/read',
          record: { models: ['a', 2], surfaces: { chat: true }, context_bar: 'yes', model_ready: false },
        },
      ],
      {
        modelSettings: {
          models: ['a'],
          modelLabels: {},
          contextWindows: {},
          contextBar: false,
          modelReady: false,
          surfaces: { fennim: true, chat: true, code: false },
        },
      },
    ],
  ])('%s', (_name, before, actions, after) => {
    expect(run(start(before), ...actions)).toMatchObject(after);
  });

  it('changes nothing it was not asked to', () => {
    const before = start({ railKey: 4, followKey: 2 });
    const after = run(before, { type: 'rail/refresh' }, { type: 'follow/bump' });
    expect({ ...after, railKey: before.railKey, followKey: before.followKey }).toEqual(before);
    expect([after.railKey, after.followKey]).toEqual([5, 3]);
  });
});
