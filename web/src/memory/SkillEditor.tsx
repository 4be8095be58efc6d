import { useI18n } from '../i18n/useI18n';
import { SkillCardActions } from './SkillCardActions';
import { canSaveEditor, type EditorState } from './skillModel';

interface Props {
  editor: EditorState;
  onChange: (editor: EditorState) => void;
  onSave: () => void;
  onCancel: () => void;
}

export function SkillEditor({ editor, onChange, onSave, onCancel }: Props) {
  const { t } = useI18n();
  const set = (field: 'name' | 'description' | 'instructions') => (e: { target: { value: string } }) =>
    onChange({ ...editor, [field]: e.target.value });
  return (
    <section className="settings-card skill-editor" data-testid="skill-editor">
      <h3>{editor.existing ? t('skills.editNamed', { name: editor.name }) : t('skills.new')}</h3>
      <label className="field">
        <span>{t('skills.name')}</span>
        <input value={editor.name} placeholder="weekly-report" readOnly={editor.existing} onChange={set('name')} />
      </label>
      <label className="field">
        <span>{t('skills.description')}</span>
        <input
          value={editor.description}
          placeholder={t('skills.descriptionPlaceholder')}
          onChange={set('description')}
        />
      </label>
      <label className="field">
        <span>{t('skills.instructions')}</span>
        <textarea
          className="mono"
          rows={8}
          value={editor.instructions}
          placeholder={t('skills.instructionsPlaceholder')}
          onChange={set('instructions')}
        />
      </label>
      <SkillCardActions
        label={t('skills.save')}
        disabled={!canSaveEditor(editor)}
        onConfirm={onSave}
        onCancel={onCancel}
      />
    </section>
  );
}
