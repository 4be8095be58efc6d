import assert from 'node:assert/strict';
import { test } from 'node:test';
import { canonical, decode, encode } from '../../lib/base64url.mjs';
import { join } from '../../lib/join.mjs';
import { JsonNumber, parse, quote, writeObject } from '../../lib/json.mjs';

test('base64url is strict about alphabet, padding, length and unused bits', () => {
  for (const bad of ['QQ==', 'Q', 'a+b/', 'QR', 'QUJ', 'QU JD', 'QUJD\n']) assert.equal(decode(bad), null, bad);
  assert.deepEqual(decode('QUE'), Buffer.from('AA'));
  assert.equal(encode(Buffer.from([0xfb, 0xff])), '-_8');
  const stem = 'A'.repeat(21);
  const ok16 = [...'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_'].filter((c) => canonical(stem + c, 16));
  assert.deepEqual(ok16, ['A', 'Q', 'g', 'w']);
  const ok32 = [...'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_'].filter((c) => canonical('A'.repeat(42) + c, 32));
  assert.equal(ok32.join(''), 'AEIMQUYcgkosw048');
  assert.equal(canonical('A'.repeat(43), 16), null);
});

test('join keeps empty parts and adds nothing at the end', () => {
  assert.equal(join(['a', '', 'b']), 'a\n\nb');
  assert.equal(join(['x']), 'x');
});

test('json reader keeps number kinds and refuses what the wire refuses', () => {
  const kinds = { '0': 'unsigned', '18446744073709551615': 'unsigned', '18446744073709551616': 'float', '-0': 'float', '-3': 'negative', '1.0': 'float', '1e2': 'float' };
  for (const [text, kind] of Object.entries(kinds)) {
    const v = parse(text);
    assert.ok(v instanceof JsonNumber, text);
    assert.equal(v.kind, kind, text);
  }
  const dup = parse('{"a":1,"b":2,"a":3}');
  assert.equal(dup.get('a').integer, 3n);
  assert.equal(dup.size, 2);
  for (const bad of ['', '{} x', '[1,]', '\u000b{}', '{"a":01}', '"\\ud800"', 'NaN', '{"a" 1}']) assert.equal(parse(bad), undefined, bad);
  assert.equal(parse(Buffer.from([0x22, 0xff, 0x22])), undefined);
  assert.ok(Array.isArray(parse('['.repeat(127) + ']'.repeat(127))));
  assert.equal(parse('['.repeat(128) + ']'.repeat(128)), undefined);
  assert.deepEqual(parse(' \r\n\t{"k" : [ true , null ] } '), new Map([['k', [true, null]]]));
});

test('json writer escapes only quote, backslash and control characters', () => {
  assert.equal(quote('a"b\\c/\t\n\u001b\u007fé\u0000'), '"a\\"b\\\\c/\\t\\n\\u001b\u007fé\\u0000"');
  assert.equal(writeObject([['v', 1], ['b', false], ['s', 'x']]), '{"v":1,"b":false,"s":"x"}');
});
