// Strict JSON for the wire: numbers keep their kind (unsigned, negative, float), objects are
// Maps with the last repeated key kept, nesting is capped, and nothing may follow the value.
export const MAX_DEPTH = 127;

export class JsonNumber {
  constructor(kind, text, integer) {
    this.kind = kind; // 'unsigned' | 'negative' | 'float'
    this.text = text;
    this.integer = integer; // BigInt for integer kinds
  }
}

const NUMBER = /-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?/y;
const U64_MAX = (1n << 64n) - 1n;
const I64_MIN = -(1n << 63n);

class Parser {
  constructor(text) {
    this.s = text;
    this.i = 0;
    this.depth = 0;
  }
  fail() {
    throw new SyntaxError('invalid JSON');
  }
  ws() {
    while (this.i < this.s.length) {
      const c = this.s[this.i];
      if (c === ' ' || c === '\t' || c === '\n' || c === '\r') this.i++;
      else break;
    }
  }
  value() {
    this.ws();
    const c = this.s[this.i];
    if (c === '{') return this.object();
    if (c === '[') return this.array();
    if (c === '"') return this.string();
    if (c === '-' || (c >= '0' && c <= '9')) return this.number();
    for (const [word, v] of [['true', true], ['false', false], ['null', null]]) {
      if (this.s.startsWith(word, this.i)) {
        this.i += word.length;
        return v;
      }
    }
    return this.fail();
  }
  enter() {
    if (++this.depth > MAX_DEPTH) this.fail();
  }
  object() {
    this.enter();
    this.i++;
    const map = new Map();
    this.ws();
    if (this.s[this.i] === '}') {
      this.i++;
      this.depth--;
      return map;
    }
    for (;;) {
      this.ws();
      if (this.s[this.i] !== '"') this.fail();
      const key = this.string();
      this.ws();
      if (this.s[this.i++] !== ':') this.fail();
      map.delete(key);
      map.set(key, this.value());
      this.ws();
      const c = this.s[this.i++];
      if (c === '}') break;
      if (c !== ',') this.fail();
    }
    this.depth--;
    return map;
  }
  array() {
    this.enter();
    this.i++;
    const out = [];
    this.ws();
    if (this.s[this.i] === ']') {
      this.i++;
      this.depth--;
      return out;
    }
    for (;;) {
      out.push(this.value());
      this.ws();
      const c = this.s[this.i++];
      if (c === ']') break;
      if (c !== ',') this.fail();
    }
    this.depth--;
    return out;
  }
  hex4() {
    const h = this.s.slice(this.i, this.i + 4);
    if (!/^[0-9a-fA-F]{4}$/.test(h)) this.fail();
    this.i += 4;
    return parseInt(h, 16);
  }
  string() {
    this.i++;
    let out = '';
    for (;;) {
      if (this.i >= this.s.length) this.fail();
      const c = this.s[this.i++];
      if (c === '"') return out;
      if (c < ' ') this.fail();
      if (c !== '\\') {
        out += c;
        continue;
      }
      const e = this.s[this.i++];
      const simple = { '"': '"', '\\': '\\', '/': '/', b: '\b', f: '\f', n: '\n', r: '\r', t: '\t' };
      if (e in simple) {
        out += simple[e];
        continue;
      }
      if (e !== 'u') this.fail();
      const u = this.hex4();
      if (u >= 0xdc00 && u <= 0xdfff) this.fail();
      if (u >= 0xd800 && u <= 0xdbff) {
        if (this.s[this.i] !== '\\' || this.s[this.i + 1] !== 'u') this.fail();
        this.i += 2;
        const low = this.hex4();
        if (low < 0xdc00 || low > 0xdfff) this.fail();
        out += String.fromCharCode(u, low);
      } else {
        out += String.fromCharCode(u);
      }
    }
  }
  number() {
    NUMBER.lastIndex = this.i;
    const m = NUMBER.exec(this.s);
    if (!m) this.fail();
    const text = m[0];
    this.i += text.length;
    if (m[2] !== undefined || m[3] !== undefined) return new JsonNumber('float', text);
    const n = BigInt(text);
    if (text.startsWith('-')) {
      if (n === 0n || n < I64_MIN) return new JsonNumber('float', text);
      return new JsonNumber('negative', text, n);
    }
    if (n > U64_MAX) return new JsonNumber('float', text);
    return new JsonNumber('unsigned', text, n);
  }
}

const utf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

// Parses text (string) or bytes (Buffer, must be UTF-8); returns undefined on any fault.
export function parse(input) {
  let text = input;
  if (typeof input !== 'string') {
    try {
      text = utf8.decode(input);
    } catch {
      return undefined;
    }
  }
  try {
    const p = new Parser(text);
    const v = p.value();
    p.ws();
    if (p.i !== text.length) return undefined;
    return v;
  } catch (err) {
    if (err instanceof SyntaxError || err instanceof RangeError) return undefined;
    throw err;
  }
}

export function isObject(v) {
  return v instanceof Map;
}

// Compact writer; only '"', '\' and U+0000..U+001F are escaped.
export function quote(text) {
  const short = { '"': '\\"', '\\': '\\\\', '\b': '\\b', '\t': '\\t', '\n': '\\n', '\f': '\\f', '\r': '\\r' };
  let out = '"';
  for (const ch of text) {
    if (ch in short) out += short[ch];
    else if (ch < ' ') out += '\\u00' + ch.charCodeAt(0).toString(16).padStart(2, '0');
    else out += ch;
  }
  return out + '"';
}

// Entries: [key, value] with value a string, boolean or integer (number or BigInt).
export function writeObject(entries) {
  const parts = entries.map(([k, v]) => {
    let value;
    if (typeof v === 'string') value = quote(v);
    else if (typeof v === 'boolean') value = v ? 'true' : 'false';
    else if (typeof v === 'bigint' || Number.isInteger(v)) value = BigInt(v).toString();
    else throw new TypeError(`cannot write ${k}`);
    return `${quote(k)}:${value}`;
  });
  return `{${parts.join(',')}}`;
}
