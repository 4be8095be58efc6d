import { useCallback, useEffect, useRef, useState } from 'react';
import {
  confirmSkillUpload,
  createSkill,
  deleteSkill,
  listSkills,
  revealSkill,
  stageSkillUpload,
  updateSkill,
} from '../api/skills';
import { useI18n } from '../i18n/useI18n';
import { skillErrorMessage } from '../shared/errors/errorMessages';
import { AddSkillMenu } from './AddSkillMenu';
import { SkillEditor } from './SkillEditor';
import { SkillReview } from './SkillReview';
import { SkillRow } from './SkillRow';
import {
  editorRequest,
  fileToBase64,
  NEW_SKILL,
  type EditorState,
  type Notice,
  type SkillRecord,
  type StagedUpload,
} from './skillModel';
import './memory.css';
import { Icon } from '../shared/icons/Icon';

const NOTICE_KEY = { added: 'skills.confirmation', off: 'skills.offNotice', removed: 'skills.deleteNotice' } as const;

export function SkillsSettings({ onCreateSkill }: { onCreateSkill?: (description: string) => void }) {
  const { t, locale } = useI18n();
  const [skills, setSkills] = useState<SkillRecord[]>([]);
  const [editor, setEditor] = useState<EditorState | null>(null);
  const [staged, setStaged] = useState<StagedUpload | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [alert, setAlert] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const reload = useCallback(() => {
    listSkills().then(
      (list) => setSkills(list as SkillRecord[]),
      () => undefined,
    );
  }, []);
  useEffect(reload, [reload]);

  /** Sends one skill call; gives the answer when it went through, else null. */
  const call = async (request: () => Promise<any>): Promise<any | null> => {
    let answer: any;
    try {
      answer = await request();
    } catch {
      return null;
    }
    setNotice(null);
    if (answer?.ok === false) {
      setAlert(skillErrorMessage(locale, answer.error));
      return null;
    }
    setAlert(null);
    return answer ?? {};
  };

  const saveEditor = async () => {
    if (!editor) return;
    const request = editorRequest(editor);
    const answer = await call(() =>
      request.create ? createSkill(request.body) : updateSkill(request.name, request.body),
    );
    if (!answer) return;
    setEditor(null);
    if (request.create) setNotice({ name: request.name, tone: 'added' });
    reload();
  };
  const importFile = async (file: File) => {
    const data = await fileToBase64(file).catch(() => null);
    if (data === null) return;
    const answer = await call(() => stageSkillUpload(data, file.name));
    if (answer) setStaged(answer as StagedUpload);
  };
  const install = async () => {
    if (!staged) return;
    const answer = await call(() => confirmSkillUpload(staged.token));
    if (!answer) return;
    setNotice({ name: staged.name || t('skills.title'), tone: 'added' });
    setStaged(null);
    reload();
  };
  const remove = async (skill: SkillRecord) => {
    if (!(await call(() => deleteSkill(skill.name)))) return;
    setNotice({ name: skill.name, tone: 'removed' });
    reload();
  };
  const toggle = async (skill: SkillRecord, enabled: boolean) => {
    if (!(await call(() => updateSkill(skill.name, { enabled })))) return;
    setNotice({ name: skill.name, tone: enabled ? 'added' : 'off' });
    reload();
  };

  return (
    <div className="skills-settings" data-testid="skills-settings">
      <header className="settings-header settings-card-row">
        <div>
          <h2>{t('skills.title')}</h2>
          <p className="muted">{t('skills.subtitle')}</p>
        </div>
        <AddSkillMenu
          onWrite={() => setEditor({ ...NEW_SKILL })}
          onImport={() => fileInput.current?.click()}
          onCreate={onCreateSkill ? () => onCreateSkill('') : undefined}
        />
        <input
          ref={fileInput}
          type="file"
          hidden
          accept=".zip,.md"
          aria-label={t('skills.uploadAria')}
          data-testid="skill-upload"
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = '';
            if (file) void importFile(file);
          }}
        />
      </header>
      {alert && (
        <p className="skill-alert" role="alert">
          {alert}
        </p>
      )}
      {notice && (
        <p
          className={`skill-notice ${notice.tone === 'added' ? 'ok' : 'warn'}`}
          role="status"
          data-testid="skill-notice"
        >
          <strong>{notice.name}</strong> {t(NOTICE_KEY[notice.tone])}
          <button
            type="button"
            className="link-button"
            aria-label={t('skills.dismiss')}
            onClick={() => setNotice(null)}
          >
            <Icon name="x" size={12} />
          </button>
        </p>
      )}
      {staged && <SkillReview staged={staged} onInstall={() => void install()} onCancel={() => setStaged(null)} />}
      {editor && (
        <SkillEditor
          editor={editor}
          onChange={setEditor}
          onSave={() => void saveEditor()}
          onCancel={() => setEditor(null)}
        />
      )}
      {skills.length === 0 && !editor && <p className="muted skills-empty">{t('skills.empty')}</p>}
      {skills.length > 0 && (
        <ul className="skill-list">
          {skills.map((skill) => (
            <SkillRow
              key={skill.name}
              skill={skill}
              onEdit={() =>
                setEditor({
                  existing: true,
                  name: skill.name,
                  description: skill.description ?? '',
                  instructions: skill.instructions ?? '',
                })
              }
              onDelete={() => void remove(skill)}
              onToggle={(on) => void toggle(skill, on)}
              onReveal={() => void call(() => revealSkill(skill.name))}
            />
          ))}
        </ul>
      )}
    </div>
  );
}
