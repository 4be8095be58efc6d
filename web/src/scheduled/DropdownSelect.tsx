import { Menu } from '../shared/menu/Menu';
import { useMenuButton } from '../shared/menu/useMenuButton';
import { Icon } from '../shared/icons/Icon';

export interface DropdownOption {
  value: string;
  label: string;
  group?: string;
  sub?: string;
  dot?: boolean;
}

/** A button showing the chosen option; opening it lists the options with optional group headings. */
export function DropdownSelect({
  value,
  options,
  onChange,
  dotTitle,
  testId,
}: {
  value: string;
  options: DropdownOption[];
  onChange: (v: string) => void;
  dotTitle?: string;
  testId?: string;
}) {
  const menu = useMenuButton('listbox');
  const chosen = options.find((o) => o.value === value);
  return (
    <div className="dropdown-select" data-testid={testId}>
      <button type="button" {...menu.button}>
        {chosen?.label ?? value} <Icon name="chevronDown" size={12} />
      </button>
      {menu.open && (
        <Menu as="ul" role="listbox" className="dropdown-options" trigger={menu.trigger} onClose={menu.close}>
          {options.map((o, i) => (
            <li key={o.value}>
              {o.group && o.group !== options[i - 1]?.group && <div className="dropdown-group">{o.group}</div>}
              <button
                type="button"
                role="option"
                aria-selected={o.value === value}
                onClick={() => {
                  onChange(o.value);
                  menu.close();
                }}
              >
                <span className="dropdown-check">{o.value === value ? '✓' : ''}</span>
                {o.label}
                {o.dot && <span className="dropdown-dot" title={dotTitle} />}
                {o.sub && <span className="muted dropdown-sub">{o.sub}</span>}
              </button>
            </li>
          ))}
        </Menu>
      )}
    </div>
  );
}
