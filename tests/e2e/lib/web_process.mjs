// Ending the window's web process as a crash would, in an application started by
// startAttachedApp: WebDriver deletes a session whose page crashed, so a new one is taken.
import assert from 'node:assert/strict';
import { eventually } from './desktop.mjs';
import { webProcessPids } from './processes.mjs';
import { START_LIMIT_MS } from './webdriver.mjs';

// The application's lines about an end of its web process.
export const endLines = (app) => app.output().split('\n').filter((l) => l.startsWith("[tenvora] the window's web process "));

// Marks the page's document, kills the web process and waits for the application's line about it.
export async function endWebProcess(app) {
  await app.exec('window.__beforeEnd = true; return true;');
  const seen = endLines(app).length;
  const pids = webProcessPids(app.pid);
  assert.ok(pids.length > 0, 'the window has a web process');
  for (const pid of pids) process.kill(Number(pid), 'SIGKILL');
  await eventually(() => endLines(app).length === seen + 1, 'the line about the end');
  await app.reattach();
}

// The address of the document loaded after the end, once it has loaded. The new web process
// shows an empty document until the window loads its page again after a pause: not that one.
export const documentAfterEnd = (app) =>
  app.waitFor(
    'return !window.__beforeEnd && document.readyState === "complete" && location.href !== "about:blank" && location.href',
    'a document after the end',
    START_LIMIT_MS,
  );
