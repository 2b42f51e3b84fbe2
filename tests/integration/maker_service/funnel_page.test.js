'use strict';
// The funnel page in headless Chromium: it asks for the token, then shows the numbers of
// a known set of reports and the roll-out split, with nothing loaded from elsewhere.
// The screenshot stays in MAKER_SHOTS (the build tree's screenshots folder).
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const s = require('./support');

const SHOTS = process.env.MAKER_SHOTS || s.WORK;

test('funnel page in Chromium', async (t) => {
  const { CHROMIUM, openBrowser } = s.serviceRequire('lib/browser');
  if (!fs.existsSync(CHROMIUM)) {
    t.skip(`no Chromium at ${CHROMIUM} (Debian package chromium)`);
    return;
  }
  const dir = s.freshDir('page');
  fs.writeFileSync(path.join(dir, 'A.exe'), 'a');
  fs.writeFileSync(path.join(dir, 'B.exe'), 'bb');
  const svc = await new s.Service(dir, {
    database: path.join(dir, 'reports.db'),
    config: {
      products: {
        1234: {
          name: 'Sample Tool',
          stable: { version: '1.0.0.0', setup_file: 'A.exe' },
          candidate: { version: '2.0.0.0', setup_file: 'B.exe' },
          rollout: { percent: 30 },
        },
      },
    },
  }).start();
  const browser = await openBrowser({ token: s.TOKEN });
  try {
    // Machines ask for their record; each reports the version it got, half of them install.
    const split = { '1.0.0.0': 0, '2.0.0.0': 0 };
    for (let i = 0; i < 60; i++) {
      const sign = s.clientSign(5000 + i);
      const res = await s.request(svc.port, 'GET', `/rest/v2/downloader/runtime/?client_sign=${sign}&product_id=1234`);
      const version = /<version>([^<]*)</.exec(res.body.toString())[1];
      split[version] += 1;
      const fields = i % 2 === 0 ? { prodcutver: version }
        : { prodcutver: version, downstate: 1005, installstart: 0, installstate: 2005, thirduiaction: 0 };
      assert.equal((await s.postReport(svc.port, sign, s.reportBody(sign, 1234, fields))).status, 200);
    }
    assert.ok(split['2.0.0.0'] > 0 && split['1.0.0.0'] > split['2.0.0.0'], JSON.stringify(split));

    const origin = `http://127.0.0.1:${svc.port}`;
    const page = await browser.context.newPage();
    const asked = [];
    page.on('request', (r) => asked.push(r.url()));
    const res = await page.goto(`${origin}/maker/funnel/1234`, { waitUntil: 'load' });
    assert.equal(res.status(), 200);
    const text = async (sel) => (await page.locator(sel).innerText()).trim();
    assert.equal(await text('h1'), 'Install funnel: Sample Tool (1234)');
    assert.equal(await text('#stage-started .count'), '60');
    assert.equal(await text('#stage-downloaded .count'), '30');
    assert.equal(await text('#stage-installed .count'), '30');
    assert.equal(await text('#stage-product_started .count'), '0');
    assert.equal(await text('#crashes'), '0');
    assert.match(await text('#losses'), /1005\s+server unreachable or refused\s+30/);
    // The split: the configured share, the answers since start and the reports per version.
    const rollout = await text('#rollout');
    assert.match(rollout, /candidate 2\.0\.0\.0 for 30% of machines, stable 1\.0\.0\.0 for the rest/);
    assert.match(rollout, new RegExp(`stable ${split['1.0.0.0']}, candidate ${split['2.0.0.0']}`));
    for (const [version, role] of [['1.0.0.0', 'stable'], ['2.0.0.0', 'candidate']]) {
      const row = page.locator(`#versions tr[data-version="${version}"]`);
      assert.equal((await row.locator('td').nth(1).innerText()).trim(), role);
      assert.equal((await row.locator('.count').innerText()).trim(), String(split[version]));
    }
    assert.equal(await page.locator('#daily-chart rect.started').count(), 30);
    assert.ok(asked.every((u) => u.startsWith(origin)), asked.join(' '));
    fs.mkdirSync(SHOTS, { recursive: true });
    const shot = path.join(SHOTS, 'funnel.png');
    await page.screenshot({ path: shot, fullPage: true });
    t.diagnostic(`screenshot: ${shot}`);

    // The filter form narrows to one version.
    await page.selectOption('select[name=version]', '2.0.0.0');
    await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
    assert.equal(await text('#stage-started .count'), String(split['2.0.0.0']));

    // Without the token the browser is asked for it, which headless
    // Chromium cannot answer.
    const bare = await openBrowser();
    try {
      const p = await bare.context.newPage();
      const status = await p.goto(`${origin}/maker/funnel/1234`).then((r) => r.status(), (e) => e.message);
      assert.match(String(status), /^401$|ERR_INVALID_AUTH_CREDENTIALS/);
    } finally {
      await bare.close();
    }
  } finally {
    await browser.close();
    await svc.stop();
  }
});
