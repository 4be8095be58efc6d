import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import {
  bridgeCalls,
  control,
  launchBrowser,
  openPage,
  pauseClock,
  startAgentServer,
  startStatic,
} from './harness.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

const START = 1_765_000_000;
const OFF = {
  enabled: false,
  relay_url: 'wss://relay.example/v1/connect',
  status: 'disabled',
  desktop_id: 'D',
  devices: [],
  pairing: null,
};
const READY = { ...OFF, enabled: true, status: 'ready' };
const QR = '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>';
const pairing = (expiresAt, mobileKeyId = null) => ({
  ...READY,
  status: mobileKeyId ? 'awaiting_confirmation' : 'pairing',
  pairing: { pairing_id: 'p1', expires_at: expiresAt, qr_svg: QR, mobile_key_id: mobileKeyId },
});
const PHONE = {
  id: 'route-1',
  name: 'Ana’s phone',
  platform: 'ios',
  app_version: '1.4.0',
  paired_at: START,
  last_seen_at: null,
  public_key_fingerprint: 'k',
  status: 'online',
};

async function openRemote(first = OFF) {
  const opened = await openPage(browser, server, {
    bridge: { remote_get_state: { value: first } },
    clock: { time: START * 1000 },
  });
  const { page } = opened;
  await page.goto(`${site.url}/index.html`);
  await page.clock.runFor(2000);
  await page.waitForSelector('[data-testid="first-screen"]');
  await page.click('.sidebar-settings');
  await page.click('.settings-tab[data-tab="remote"]');
  await page.waitForSelector('[data-testid="remote-status"]');
  return opened;
}
const answer = (page, command, reply) => page.evaluate(([c, r]) => window.__setBridgeAnswer(c, r), [command, reply]);
const calls = async (page, name) => (await bridgeCalls(page)).filter((c) => c.command === name);
const pageNow = (page) => page.evaluate(() => Math.floor(Date.now() / 1000));
const text = (page, id) => page.textContent(`[data-testid="${id}"]`);
const tick = async (page, ms) => {
  await page.clock.runFor(ms);
  await page.waitForTimeout(20);
};

describe('remote settings screen', () => {
  it('switches on, pairs with a QR code and countdown, waits for the claim and approves the phone', async () => {
    const { page, context } = await openRemote();
    assert.equal(await text(page, 'remote-status'), 'Off');
    const add = page.getByRole('button', { name: 'Add device' });
    assert.equal(await add.isDisabled(), true);

    await answer(page, 'remote_set_enabled', { value: READY });
    await page.click('[data-testid="remote-switch"]');
    await page.waitForFunction(
      () => document.querySelector('[data-testid="remote-status"]').textContent === 'Ready to pair',
    );
    assert.deepEqual(
      (await calls(page, 'remote_set_enabled')).map((c) => c.args),
      [{ enabled: true }],
    );

    // From here on the page's time moves only when the test says so, from a whole second, so the
    // countdown reads the same however long the page takes to draw it.
    await pauseClock(page, (now) => Math.ceil(now / 1000) * 1000 + 1000);
    const expires = (await pageNow(page)) + 125;
    await answer(page, 'remote_start_pairing', { value: pairing(expires) });
    await answer(page, 'remote_refresh_pairing', { value: pairing(expires) });
    await add.click();
    await page.waitForSelector('[data-testid="remote-pairing"]');
    assert.equal(await text(page, 'remote-countdown'), 'Expires in 02:05');
    assert.equal(await text(page, 'remote-status'), 'Waiting for scan');
    assert.equal(
      await page.getAttribute('img.remote-qr', 'src'),
      `data:image/svg+xml;charset=utf-8,${encodeURIComponent(QR)}`,
    );
    assert.equal(await add.isDisabled(), true, 'no second pairing while one is open');
    assert.equal((await calls(page, 'remote_refresh_pairing')).length, 1);
    await tick(page, 2000);
    assert.equal((await calls(page, 'remote_refresh_pairing')).length, 2);
    assert.equal(await text(page, 'remote-countdown'), 'Expires in 02:03');

    await answer(page, 'remote_refresh_pairing', { value: pairing(expires, 'PhoneKeyId000000000000') });
    await tick(page, 2000);
    await page.waitForSelector('[data-testid="remote-confirm"]');
    assert.match(await text(page, 'remote-confirm'), /Approve this mobile device.*PhoneKeyId000000000000/);
    assert.equal(await text(page, 'remote-status'), 'Approval required');
    const refreshes = (await calls(page, 'remote_refresh_pairing')).length;
    await tick(page, 6000);
    assert.equal((await calls(page, 'remote_refresh_pairing')).length, refreshes, 'the refresh stops once claimed');

    await answer(page, 'remote_confirm_pairing', { value: { ...READY, status: 'online', devices: [PHONE] } });
    await page.getByRole('button', { name: 'Approve device' }).click();
    await page.waitForSelector('[data-testid="remote-device"]');
    assert.equal(await page.locator('[data-testid="remote-pairing"]').count(), 0);
    assert.match(await text(page, 'remote-device'), /Ana’s phone.*Online.*ios 1\.4\.0 · Not seen yet/);
    await context.close();
  });

  it('at expiry shows "Code expired", disables copying, stops refreshing and reloads the state once', async () => {
    const { page, context } = await openRemote(READY);
    const expires = (await pageNow(page)) + 3;
    await answer(page, 'remote_start_pairing', { value: pairing(expires) });
    await answer(page, 'remote_refresh_pairing', { error: 'Relay is unreachable' });
    // The reload at expiry still reports the pairing here, so the expired panel stays in view.
    await answer(page, 'remote_get_state', { value: pairing(expires) });
    await page.getByRole('button', { name: 'Add device' }).click();
    await page.waitForSelector('[data-testid="remote-pairing"]');
    const loads = (await calls(page, 'remote_get_state')).length;
    await tick(page, 3000);
    await page.waitForFunction(
      () => document.querySelector('[data-testid="remote-countdown"]').textContent === 'Code expired',
    );
    assert.equal(await page.getByRole('button', { name: 'Copy pairing code' }).isDisabled(), true);
    assert.equal(await page.locator('[role="alert"]').count(), 0, 'background failures are silent');
    const refreshes = (await calls(page, 'remote_refresh_pairing')).length;
    await tick(page, 6000);
    assert.equal((await calls(page, 'remote_refresh_pairing')).length, refreshes);
    assert.equal((await calls(page, 'remote_get_state')).length, loads + 1);
    await context.close();
  });

  it('revokes after confirmation, shows a failed revoke, and follows pushed snapshots', async () => {
    const { page, context } = await openRemote({ ...READY, status: 'online', devices: [PHONE] });
    const revoke = page.locator('[data-testid="remote-device"] button');
    page.once('dialog', (d) => d.dismiss());
    await revoke.click();
    await page.waitForTimeout(50);
    assert.equal((await calls(page, 'remote_revoke_device')).length, 0, 'declining sends nothing');

    await answer(page, 'remote_revoke_device', { error: 'Relay revocation is unreachable' });
    page.once('dialog', (d) => {
      assert.equal(d.message(), 'Revoke access for Ana’s phone?');
      d.accept();
    });
    await revoke.click();
    await page.waitForSelector('[role="alert"]');
    assert.equal(
      await page.textContent('[role="alert"]'),
      'Couldn’t update Remote settings. Relay revocation is unreachable',
    );
    assert.deepEqual(
      (await calls(page, 'remote_revoke_device')).map((c) => c.args),
      [{ deviceId: 'route-1' }],
    );
    assert.equal(await page.locator('[data-testid="remote-device"]').count(), 1);

    await page.evaluate((s) => window.__emitShellEvent('tenvora-remote-state-changed', s), READY);
    await page.waitForSelector('[data-testid="remote-no-devices"]');
    assert.match(await text(page, 'remote-no-devices'), /No paired devices/);
    await context.close();
  });

  it('speaks the chosen language', async () => {
    const { page, context } = await openRemote(READY);
    await page.click('.settings-tab[data-tab="appearance"]');
    await page.selectOption('[data-testid="locale-picker"]', 'fr');
    assert.equal(await page.textContent('.settings-tab[data-tab="remote"]'), 'À distance');
    await page.click('.settings-tab[data-tab="remote"]');
    await page.waitForSelector('text=Prêt pour l’association');
    assert.equal(await page.getByRole('button', { name: 'Ajouter un appareil' }).isDisabled(), false);
    await context.close();
  });
});
