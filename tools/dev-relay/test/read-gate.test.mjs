import assert from 'node:assert/strict';
import { PassThrough } from 'node:stream';
import { test } from 'node:test';
import { setImmediate as turn } from 'node:timers/promises';
import { readGate } from '../src/read-gate.mjs';

// A stream in place of the device's socket, read the way ws reads it: a 'data' listener.
function reading() {
  const socket = new PassThrough();
  const got = [];
  socket.on('data', (chunk) => got.push(chunk.toString()));
  return { socket, got, gate: readGate(socket) };
}

test('while the relay holds a socket, the resume ws makes when its parser drains does not let data through', async () => {
  const { socket, got, gate } = reading();
  gate.hold('stall');
  gate.hold('bandwidth');
  socket.write('a');
  socket.resume();
  await turn();
  assert.deepEqual(got, []);
  gate.release('stall');
  socket.resume();
  await turn();
  assert.deepEqual(got, [], 'one hold is still on');
  gate.release('bandwidth');
  await turn();
  assert.deepEqual(got, ['a']);
});

test('a pause of ws\'s own stays when the relay lets go, until ws resumes', async () => {
  const { socket, got, gate } = reading();
  socket.pause();
  gate.hold('stall');
  socket.write('b');
  gate.release('stall');
  await turn();
  assert.deepEqual(got, [], 'ws still wants no data');
  socket.resume();
  await turn();
  assert.deepEqual(got, ['b']);
});
