// Dictation in the real window: the Voice input tab downloads the model from the development model
// host, the microphone test hears a sentence played into the test's own sound server, and the
// composer's microphone shows the level and writes the transcript into the message. Screenshots
// of each stage are saved and printed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { request } from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { eventually } from './lib/desktop.mjs';
import { saveScreenshot } from './lib/screenshot.mjs';
import { startSoundServer } from './lib/sound.mjs';
import { documentAfterEnd, endWebProcess } from './lib/web_process.mjs';
import { startAttachedApp } from './lib/webdriver.mjs';
import { CA_PATH, startDevModelHost } from '../../tools/dev-model-host/src/server.mjs';

const binary = process.env.TENVORA_BIN;
const devServer = path.resolve('../../tools/dev-agent-server/quillomast-server');
const model = process.env.TENVORA_SPEECH_TEST_MODEL_FILE;

const osRelease = () => {
  const text = fs.readFileSync('/etc/os-release', 'utf8');
  return /^PRETTY_NAME="?([^"\n]*)"?$/m.exec(text)?.[1];
};

test('voice input: download, microphone test, dictation into the composer, cancel and delete', async () => {
  assert.ok(model && fs.existsSync(model), 'TENVORA_SPEECH_TEST_MODEL_FILE names the generated model');
  const sound = await startSoundServer();
  const host = await startDevModelHost({ file: model });
  const stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-voice-'));
  // Attached, so the session can be taken again after the web process ended.
  const app = await startAttachedApp({
    binary,
    env: {
      FENNIMOR_STATE_DIR: stateDir,
      FENNIMOR_SERVER_BIN: devServer,
      PULSE_SERVER: sound.pulseServer,
      SSL_CERT_FILE: CA_PATH,
      TENVORA_TEST_SPEECH_MODEL_URL: host.url,
      TENVORA_TEST_SPEECH_MODEL_SHA256: host.sha256,
      TENVORA_TEST_SPEECH_MODEL_BYTES: String(host.size),
    },
  });
  const sentence = sound.speak('Please add the quarterly numbers to the report.');
  const ca = fs.readFileSync(CA_PATH);
  const control = (route, body) =>
    new Promise((resolve, reject) => {
      const req = request(`${host.origin}/__control/${route}`, { method: 'POST', ca }, (res) => {
        res.resume();
        res.on('end', resolve);
      });
      req.on('error', reject);
      req.end(JSON.stringify(body ?? {}));
    });
  // A screenshot once the page has drawn what the test just saw.
  const snap = async (name, label) => {
    await app.execAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
    return saveScreenshot(app, name, label);
  };
  const clickButton = (scope, label) =>
    app.exec(
      `const b = [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent.trim() === arguments[1]);
       if (!b || b.disabled) return false; b.click(); return true;`,
      [scope, label],
    );
  const text = (selector) => app.exec('return document.querySelector(arguments[0])?.textContent ?? null', [selector]);
  try {
    await app.waitForFirstScreen();

    // The Voice input tab names this system and finds it compatible.
    await app.exec('document.querySelector(".sidebar-settings").click()');
    await app.waitFor('return !!document.querySelector(".settings-tab[data-tab=voice]")', 'the settings tabs');
    await app.exec('document.querySelector(".settings-tab[data-tab=voice]").click()');
    await app.waitFor('return document.querySelector("[data-testid=voice-device] .settings-badge")?.textContent === "● Compatible"', 'the compatibility badge');
    const summary = await text('[data-testid=voice-device] p.muted');
    assert.equal(summary, `${osRelease()} · ${process.arch === 'arm64' ? 'ARM64' : 'x86-64'}`);
    await snap( 'voice-compatible.png', 'Voice input tab');

    // Download: the host keeps the last bytes back, so the bar stops part-way until released.
    await control('state', { faults: ['hold'], options: { hold_bytes: Math.floor(host.size / 3) } });
    assert.ok(await clickButton('[data-testid=voice-model]', 'Download model'));
    const shown = await app.waitFor(
      'const p = document.querySelector("[data-testid=voice-progress] progress"); return p && p.value > 0 && p.value < 100 && p.value',
      'the progress bar part-way',
    );
    assert.ok(shown > 0 && shown < 100);
    await snap( 'voice-downloading.png', 'Model download');
    await control('release');
    await app.waitFor('return [...document.querySelectorAll("[data-testid=voice-model] .settings-badge")].some((b) => b.textContent === "Verified")', 'the verified model');
    assert.equal(fs.statSync(path.join(stateDir, 'models', 'ggml-base.en.bin')).size, host.size);

    // The microphone test hears the sentence and leaves the tab ready.
    assert.ok(await clickButton('[data-testid=voice-test]', 'Test microphone'));
    await app.waitFor('return !!document.querySelector(".voice-listening")', 'listening');
    await sound.play(sentence);
    await snap( 'voice-listening.png', 'Microphone test listening');
    assert.ok(await clickButton('[data-testid=voice-test]', 'Stop and check'));
    await app.waitFor('return document.querySelector("[data-testid=voice-test] .settings-badge")?.textContent === "● Ready"', 'the test passed');
    const transcript = await text('.voice-transcript');
    assert.match(transcript, /^“\S.*”$/);
    await snap( 'voice-ready.png', 'Microphone test passed');

    // The composer: the microphone's level bars move while the sentence plays, and stopping
    // appends the transcript to what was typed.
    await app.exec('document.querySelector(".sidebar-new").click()');
    await app.waitFor('return !!document.querySelector("[data-testid=composer] .mic-button:not(.dim)")', 'a ready microphone');
    await app.type('[data-testid=composer] textarea', 'Note:');
    await app.exec('document.querySelector("[data-testid=composer] .mic-button").click()');
    await app.waitFor('return !!document.querySelector("[data-testid=level-row]")', 'the level row');
    const heights = new Set();
    const playing = sound.play(sentence);
    let done = false;
    playing.then(() => (done = true));
    while (!done) {
      const bars = await app.exec('return [...document.querySelectorAll("[data-testid=level-row] .level-bar")].map((b) => b.style.height).join(",")');
      heights.add(bars);
      if (heights.size === 3) await snap( 'composer-recording.png', 'Composer recording');
      await new Promise((r) => setTimeout(r, 150));
    }
    assert.ok(heights.size >= 3, `the level bars moved: ${[...heights].join(' | ')}`);
    await app.exec('document.querySelector("[data-testid=composer] .mic-button").click()');
    const typed = await app.waitFor('const v = document.querySelector("[data-testid=composer] textarea").value; return v !== "Note:" && v', 'the transcript in the message');
    assert.equal(typed, `Note: ${transcript.slice(1, -1)}`);
    await snap( 'composer-transcript.png', 'Composer with the transcript');

    // Escape cancels a recording: no transcript, no recording left.
    await app.exec('document.querySelector("[data-testid=composer] .mic-button").click()');
    await app.waitFor('return !!document.querySelector("[data-testid=level-row]")', 'recording again');
    await app.exec('window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }))');
    await app.waitFor('return !document.querySelector("[data-testid=level-row]")', 'the recording cancelled');
    const status = await app.invoke('get_dictation_status', {});
    assert.equal(status.value.recording, false);
    assert.equal(await app.exec('return document.querySelector("[data-testid=composer] textarea").value'), typed);

    // A recording does not outlive the page that showed it: when the web process ends, the
    // microphone closes and the page that comes back finds no recording.
    await app.exec('document.querySelector("[data-testid=composer] .mic-button").click()');
    await app.waitFor('return !!document.querySelector("[data-testid=level-row]")', 'recording before the end');
    assert.equal(sound.recordings(), 1);
    await endWebProcess(app);
    assert.equal(await documentAfterEnd(app), 'tenvora://localhost/index.html');
    await eventually(() => sound.recordings() === 0, 'the microphone closed');
    assert.equal((await app.invoke('get_dictation_status', {})).value.recording, false);
    await app.waitForFirstScreen('the page after the end');

    // Delete, confirmed, returns the tab to the download button. The page came back after the
    // end, so Settings is fetched again on this first use.
    await app.exec('document.querySelector(".sidebar-settings").click()');
    await app.waitFor('return !!document.querySelector(".settings-tab[data-tab=voice]")', 'the settings tabs again');
    await app.exec('document.querySelector(".settings-tab[data-tab=voice]").click()');
    await app.waitFor('return !!document.querySelector("[data-testid=voice-model]")', 'the voice tab');
    // The tab draws before its status arrives; Delete shows once the model is known verified.
    await app.waitFor('return [...document.querySelectorAll("[data-testid=voice-model] button")].some((b) => b.textContent.trim() === "Delete" && !b.disabled)', 'the delete button');
    await app.exec('window.confirm = () => true');
    assert.ok(await clickButton('[data-testid=voice-model]', 'Delete'));
    await app.waitFor('return [...document.querySelectorAll("[data-testid=voice-model] button")].some((b) => b.textContent === "Download model")', 'the download button again');
    assert.ok(!fs.existsSync(path.join(stateDir, 'models', 'ggml-base.en.bin')));
    await snap( 'voice-deleted.png', 'Model deleted');
  } finally {
    await app.quit();
    await host.close();
    sound.stop();
  }
});
