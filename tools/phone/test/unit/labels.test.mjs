import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as labels from '../../lib/labels.mjs';

test('labels have the agreed lengths and are all different', () => {
  const lengths = { SESSION_HASH_LABEL: 30, TYPE_HASH_LABEL: 27, LINK_SALT_LABEL: 27, LINK_KEY_LABEL: 26, AAD_LABEL: 21, ENVELOPE_SIGNATURE_LABEL: 36, RELAY_AUTH_LABEL: 21 };
  for (const [name, length] of Object.entries(lengths)) assert.equal(labels[name].length, length, name);
  assert.equal(new Set(Object.keys(lengths).map((n) => labels[n])).size, 7);
  assert.ok(Object.keys(lengths).every((n) => /^[\x20-\x7e]+$/.test(labels[n])));
});
