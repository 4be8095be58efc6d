export interface SkillRecord {
  name: string;
  description?: string;
  instructions?: string;
  enabled?: boolean;
  source?: string;
  files?: number;
}

export interface StagedUpload {
  token: string;
  name?: string;
  description?: string;
  instructions?: string;
  files?: string[];
}

/** The badge word of a skill's source: none for local skills. */
export function sourceBadge(source: string | undefined, uploadedWord: string): string | null {
  if (!source || source === 'local') return null;
  return source === 'uploaded' ? uploadedWord : source;
}

/** Bytes to standard base64, turned into a binary text a slice at a time so large files do not overflow the call stack. */
export function bytesToBase64(bytes: Uint8Array, chunk = 32768): string {
  let binary = '';
  for (let at = 0; at < bytes.length; at += chunk) {
    binary += String.fromCharCode(...bytes.subarray(at, at + chunk));
  }
  return btoa(binary);
}

export async function fileToBase64(file: Blob): Promise<string> {
  return bytesToBase64(new Uint8Array(await file.arrayBuffer()));
}

export type Notice = { name: string; tone: 'added' | 'off' | 'removed' };

export interface EditorState {
  existing: boolean;
  name: string;
  description: string;
  instructions: string;
}

export const NEW_SKILL: EditorState = { existing: false, name: '', description: '', instructions: '' };

/** The request an editor save sends. */
export function editorRequest(editor: EditorState): { create: boolean; name: string; body: Record<string, string> } {
  if (editor.existing) {
    return {
      create: false,
      name: editor.name,
      body: { description: editor.description.trim(), instructions: editor.instructions },
    };
  }
  const name = editor.name.trim();
  return {
    create: true,
    name,
    body: { name, description: editor.description.trim(), instructions: editor.instructions },
  };
}

export const canSaveEditor = (editor: EditorState) => editor.name.trim() !== '' && editor.instructions.trim() !== '';
