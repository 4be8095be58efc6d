export interface QuestionOption {
  label: string;
  description: string;
  recommended: boolean;
  preview: string;
}

export interface QuestionSpec {
  question: string;
  header: string;
  options: QuestionOption[];
  allowText: boolean;
  multi: boolean;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

export function toOption(option: unknown): QuestionOption {
  if (typeof option === 'string') return { label: option, description: '', recommended: false, preview: '' };
  const o = option && typeof option === 'object' ? (option as Record<string, unknown>) : {};
  return {
    label: text(o.label),
    description: text(o.description),
    recommended: Boolean(o.recommended),
    preview: text(o.preview),
  };
}

function spec(source: Record<string, any>, question: unknown): QuestionSpec {
  return {
    question: text(question),
    header: text(source.header),
    options: (Array.isArray(source.options) ? source.options : []).map(toOption),
    allowText: source.allow_text !== false,
    multi: Boolean(source.multi),
  };
}

/** One spec per entry of a question set, else the item itself as one question titled by `title`. */
export function questionSpecs(item: Record<string, any>): QuestionSpec[] {
  const set = Array.isArray(item.questions) ? item.questions.filter((q: unknown) => q && typeof q === 'object') : [];
  if (set.length > 0) return set.map((q: Record<string, any>) => spec(q, q.question));
  return [spec(item, item.title)];
}

/**
 * The key each answer is sent under: the header, else the question text. Answers are stored by
 * position, so two questions with the same label never overwrite each other; a repeated label
 * gets its position appended ("Scope (2)").
 */
export function answerKeys(specs: QuestionSpec[]): string[] {
  const seen = new Set<string>();
  return specs.map((s, index) => {
    const label = s.header || s.question;
    const key = seen.has(label) ? `${label} (${index + 1})` : label;
    seen.add(key);
    return key;
  });
}

export function answerSetJson(specs: QuestionSpec[], answers: readonly string[]): string {
  const keys = answerKeys(specs);
  return JSON.stringify(Object.fromEntries(keys.map((key, i) => [key, answers[i] ?? ''])));
}
