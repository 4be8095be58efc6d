import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ReactElement } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { AttachMenu } from '../../src/composer/attachments/AttachMenu';
import { ModeMenu } from '../../src/composer/menus/ModeMenu';
import { ModelMenu } from '../../src/composer/menus/ModelMenu';
import { AddSkillMenu } from '../../src/memory/AddSkillMenu';
import { DropdownSelect } from '../../src/scheduled/DropdownSelect';

afterEach(cleanup);

const none = () => undefined;

describe('the menus opened from a button', () => {
  it.each<[string, ReactElement, RegExp, 'menu' | 'listbox', string]>([
    [
      'mode',
      <ModeMenu mode="auto" unattended={false} onModeChange={none} onUnattendedChange={none} />,
      /^Full access/,
      'menu',
      'Full access ✓',
    ],
    [
      'model',
      <ModelMenu
        model="b"
        models={['a', 'b']}
        modelLabels={{}}
        modelReady
        onModelChange={none}
        onConnectModel={none}
      />,
      /^b$/,
      'menu',
      'b ✓',
    ],
    ['attach', <AttachMenu onFiles={none} />, /^Attach/, 'menu', 'Photo or image'],
    ['add skill', <AddSkillMenu onWrite={none} onImport={none} />, /Add/, 'menu', 'Write it myself'],
    [
      'dropdown',
      <DropdownSelect
        value="w"
        options={[
          { value: 'd', label: 'Daily' },
          { value: 'w', label: 'Weekly' },
        ]}
        onChange={none}
      />,
      /^Weekly/,
      'listbox',
      '✓Weekly',
    ],
  ])(
    '%s: ArrowDown opens it on its chosen or first entry, Escape hands focus back',
    (_name, ui, button, role, entry) => {
      render(ui);
      const opener = screen.getByRole('button', { name: button });
      expect(opener.getAttribute('aria-haspopup')).toBe(role);
      opener.focus();
      fireEvent.keyDown(opener, { key: 'ArrowDown' });
      expect(screen.getByRole(role).contains(document.activeElement)).toBe(true);
      expect(document.activeElement?.textContent).toContain(entry);
      expect(opener.getAttribute('aria-expanded')).toBe('true');
      fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
      expect(screen.queryByRole(role)).toBeNull();
      expect(document.activeElement).toBe(opener);
    },
  );
});
