// Compact JSON that can also carry a member written exactly as given (for example `1.0`).
export class RawJson {
  constructor(text) {
    this.text = text;
  }
}

export const raw = (text) => new RawJson(text);

export function toJsonText(value) {
  if (value instanceof RawJson) return value.text;
  if (Array.isArray(value)) return `[${value.map(toJsonText).join(',')}]`;
  if (value !== null && typeof value === 'object') {
    const members = Object.entries(value).map(([k, v]) => `${JSON.stringify(k)}:${toJsonText(v)}`);
    return `{${members.join(',')}}`;
  }
  return JSON.stringify(value);
}
