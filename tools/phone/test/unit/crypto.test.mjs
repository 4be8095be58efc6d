import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ed25519Public, ed25519Sign, ed25519Verify, gcmOpen, gcmSeal, x25519Public, x25519Shared } from '../../lib/crypto.mjs';

const hex = (s) => Buffer.from(s, 'hex');

test('Ed25519 RFC 8032 test 2', () => {
  const seed = hex('4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb');
  const pub = hex('3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c');
  const sig = hex('92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00');
  assert.deepEqual(ed25519Public(seed), pub);
  assert.deepEqual(ed25519Sign(seed, hex('72')), sig);
  assert.ok(ed25519Verify(pub, hex('72'), sig));
  assert.ok(!ed25519Verify(pub, hex('73'), sig));
});

test('X25519 RFC 7748 section 6.1', () => {
  const alice = hex('77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a');
  const bobPublic = hex('de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f');
  assert.deepEqual(x25519Public(alice), hex('8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a'));
  assert.deepEqual(x25519Shared(alice, bobPublic), hex('4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742'));
  assert.equal(x25519Shared(alice, Buffer.alloc(32)), null);
});

test('AES-256-GCM NIST test case 16', () => {
  const key = hex('feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308');
  const iv = hex('cafebabefacedbaddecaf888');
  const pt = hex('d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39');
  const aad = hex('feedfacedeadbeeffeedfacedeadbeefabaddad2');
  const sealed = gcmSeal(key, iv, aad, pt);
  assert.equal(sealed.toString('hex'), '522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f66276fc6ece0f4e1768cddf8853bb2d551b');
  assert.deepEqual(gcmOpen(key, iv, aad, sealed), pt);
  sealed[0] ^= 1;
  assert.equal(gcmOpen(key, iv, aad, sealed), null);
});
