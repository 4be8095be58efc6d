import { useEffect, useRef, useState, type RefObject } from 'react';
import type { Attachment } from '../shared/attachment';
import { useLatest } from '../shared/useLatest';
import type { Prefill } from './composerProps';
import { keepsSkill, type Skill } from './skills/skillText';

interface Files {
  merge: (attachments: Attachment[]) => void;
  clear: () => void;
}

/**
 * The message being written and the skill it names: a prefill replaces it (once per nonce), a new
 * `resetKey` empties it, text that no longer starts with the skill drops the skill.
 */
export function useDraft(
  prefill: Prefill | undefined,
  resetKey: string,
  files: Files,
  input: RefObject<HTMLTextAreaElement | null>,
) {
  const [text, setText] = useState('');
  const [skill, setSkill] = useState<Skill | null>(null);
  const latestFiles = useLatest(files);

  const lastNonce = useRef<unknown>(undefined);
  useEffect(() => {
    if (!prefill || prefill.nonce === lastNonce.current) return;
    lastNonce.current = prefill.nonce;
    setText(prefill.text);
    setSkill(null);
    if (prefill.attachments?.length) latestFiles.current.merge(prefill.attachments);
    input.current?.focus();
  }, [prefill, latestFiles, input]);

  const firstReset = useRef(true);
  useEffect(() => {
    if (firstReset.current) {
      firstReset.current = false;
      return;
    }
    setText('');
    setSkill(null);
    latestFiles.current.clear();
  }, [resetKey, latestFiles]);

  return {
    text,
    skill,
    setText,
    change: (next: string) => {
      setText(next);
      if (skill && !keepsSkill(next, skill)) setSkill(null);
    },
    choose: (chosen: Skill) => {
      setSkill(chosen);
      setText(`/${chosen.name} `);
      input.current?.focus();
    },
    clear: () => {
      setText('');
      setSkill(null);
    },
  };
}
