'use strict';
// The maker service as the installer and the maker meet it, on SQLite and on a private
// PostgreSQL server: runtime records and their roll-out, downloads, reports stored once
// and durably, refusals of bad posts, the funnel's numbers and its token.
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const s = require('./support');

const SETUP = crypto.randomBytes(300 * 1024 + 7);
const MD5 = crypto.createHash('md5').update(SETUP).digest('hex').toUpperCase();

function configFor(dir, rollout = {}, extra = {}) {
  fs.writeFileSync(path.join(dir, 'SampleToolSetup.exe'), SETUP);
  fs.writeFileSync(path.join(dir, 'Next.exe'), SETUP.subarray(0, 1000));
  return {
    pages_dir: path.join(s.SERVICE_DIR, 'pages'),
    products: {
      1234: {
        name: 'Sample Tool', languages: 'English,Deutsch', oiap_url: '{base}/license.html',
        framework_version: { major: 2, minor: 0 },
        stable: { version: '1.0.0.0', setup_file: 'SampleToolSetup.exe' },
        candidate: { version: '2.0.0.0', setup_file: 'Next.exe' },
        rollout,
        static_names: ['a1_web'],
        ...extra,
      },
    },
  };
}

function runtime(svc, sign, product = 1234) {
  return s.request(svc.port, 'GET', `/rest/v2/downloader/runtime/?client_sign=${sign}&product_id=${product}`);
}

function field(xml, name) {
  const m = new RegExp(`<${name}>([^<]*)</${name}>`).exec(xml.toString());
  return m ? m[1] : null;
}

async function rows(svc, sql = 'SELECT * FROM reports ORDER BY id') {
  const { openStore } = s.serviceRequire('lib/store');
  const store = openStore(svc.database);
  try {
    return await store.all(sql);
  } finally {
    await store.close();
  }
}

// Sends raw bytes on one connection and returns what came back before the close.
function rawExchange(port, chunks, gapMs) {
  return new Promise((resolve) => {
    const sock = net.connect(port, '127.0.0.1');
    const got = [];
    let timer;
    sock.on('data', (d) => got.push(d));
    sock.on('close', () => {
      clearTimeout(timer);
      resolve(Buffer.concat(got).toString('latin1'));
    });
    sock.on('error', () => {});
    let i = 0;
    const next = () => {
      if (i < chunks.length && !sock.destroyed) {
        sock.write(chunks[i++]);
        timer = setTimeout(next, gapMs);
      }
    };
    sock.on('connect', next);
  });
}

let list;
before(async () => {
  list = await s.backends('service');
});
after(() => {
  for (const b of list) if (b.server) b.server.stop();
});

// node:test needs the suites at load time; the backends come in `before`, so each suite
// looks its backend up by kind.
for (const kind of ['sqlite', 'postgres']) {
  describe(`maker service on ${kind}`, () => {
    let backend;
    let dir;
    let svc;
    const start = async (name, opts = {}) => {
      backend = list.find((b) => b.kind === kind);
      if (backend.skip) return null;
      dir = s.freshDir(`${kind}-${name}`);
      const database = await s.databaseFor(backend, dir);
      svc = new s.Service(dir, { database, config: configFor(dir, opts.rollout, opts.extra), ...opts.service });
      return svc.start();
    };
    const skipped = (t) => {
      backend = list.find((b) => b.kind === kind);
      if (backend.skip) {
        t.skip(backend.skip);
        return true;
      }
      return false;
    };

    test('runtime record, static form, downloads and pages', async (t) => {
      if (skipped(t)) return;
      await start('runtime');
      try {
        const res = await runtime(svc, '{0F6A1C22-5E0B-4c1d-9A8E-2B7C3D4E5F60}');
        assert.equal(res.status, 200);
        assert.equal(res.headers['content-type'], 'text/xml; charset=utf-8');
        assert.equal(res.headers.connection, 'close');
        assert.equal(res.headers['transfer-encoding'], undefined);
        const xml = res.body.toString();
        assert.match(xml, /^<\?xml version="1.0" encoding="UTF-8"\?>\n<kmzt>\n {2}<downloader>\n {4}<runtime>\n/);
        assert.equal(field(xml, 'version'), '1.0.0.0');
        assert.equal(field(xml, 'md5'), MD5);
        assert.equal(field(xml, 'filesize'), String(SETUP.length));
        const url = `http://127.0.0.1:${svc.port}/download/SampleToolSetup.exe`;
        for (const k of ['download_url', 'download_url_with_framework', 'download_url_net', 'download_url_net_with_framework']) {
          assert.equal(field(xml, k), url, k);
        }
        assert.equal(field(xml, 'oiap_url'), `http://127.0.0.1:${svc.port}/license.html`);
        assert.ok(xml.indexOf('<languages>') > xml.indexOf('<filesize>'));

        assert.equal((await runtime(svc, '{x}', 999)).status, 404);
        assert.equal(field((await s.request(svc.port, 'GET', '/download/xml/a1_web.xml')).body, 'version'), '1.0.0.0');
        assert.equal((await s.request(svc.port, 'GET', '/download/xml/zz_web.xml')).status, 404);

        const cases = [
          { range: 'bytes=0-', status: 206, start: 0, end: SETUP.length - 1 },
          { range: 'bytes=100-199', status: 206, start: 100, end: 199 },
          { range: `bytes=${SETUP.length - 5}-${SETUP.length + 100}`, status: 206, start: SETUP.length - 5, end: SETUP.length - 1 },
          { range: `bytes=${SETUP.length}-`, status: 416 },
          { range: undefined, status: 200, start: 0, end: SETUP.length - 1 },
        ];
        for (const c of cases) {
          const r = await s.request(svc.port, 'GET', '/download/SampleToolSetup.exe', { headers: c.range ? { Range: c.range } : {} });
          assert.equal(r.status, c.status, c.range);
          if (c.status === 416) {
            assert.equal(r.headers['content-range'], `bytes */${SETUP.length}`);
          } else {
            assert.ok(r.body.equals(SETUP.subarray(c.start, c.end + 1)), c.range);
            assert.equal(r.headers['content-length'], String(c.end - c.start + 1));
            if (c.status === 206) assert.equal(r.headers['content-range'], `bytes ${c.start}-${c.end}/${SETUP.length}`);
          }
        }
        const head = await s.request(svc.port, 'HEAD', '/download/SampleToolSetup.exe');
        assert.equal(head.headers['content-length'], String(SETUP.length));
        // Only files the config names: not the config, not a path out of the folder.
        for (const p of ['/download/config.json', '/download/..%2Fconfig.json', '/download/%2E%2E/token']) {
          assert.equal((await s.request(svc.port, 'GET', p)).status, 404, p);
        }
        const licence = await s.request(svc.port, 'GET', '/license.html');
        assert.equal(licence.status, 200);
        assert.match(licence.body.toString(), /Licence agreement of Sample Tool/);
      } finally {
        await svc.stop();
      }
    });

    test('reports: stored once with their columns, durable across a kill', async (t) => {
      if (skipped(t)) return;
      await start('reports');
      try {
        const sign = '{0F6A1C22-5E0B-4c1d-9A8E-2B7C3D4E5F61}';
        // A Latin-1 folder name, as an ANSI code page sends it.
        const body = Buffer.from(reportBody(sign, { installpath: 'C:\\Programme\\Br\u00e4ndname\\', downstate: 1011 }), 'latin1');
        assert.equal((await s.postReport(svc.port, sign, body)).status, 200);
        assert.equal((await s.postReport(svc.port, sign, body)).status, 200); // a repeat of the same post
        // Killed right after its answer: what was answered 200 is there after a restart.
        const second = reportBody('{B}', { downstate: 1005 });
        assert.equal((await s.postReport(svc.port, '{B}', second)).status, 200);
        await svc.stop('SIGKILL');
        const stored = await rows(svc);
        assert.equal(stored.length, 2);
        assert.ok(Buffer.from(stored[0].raw).equals(body));
        assert.deepEqual(
          [stored[0].client_sign, Number(stored[0].product_id), stored[0].parsed, stored[0].version, stored[0].language,
            Number(stored[0].downstate), Number(stored[0].installstate), Number(stored[0].installpageopencode === undefined ? 0 : 0),
            Number(stored[0].downspeed), Number(stored[0].qyxstart)],
          [sign, 1234, 1, '1.0.0.0', 'English', 1011, 2000, 0, 285818, 1766100000]);
        assert.ok(stored[0].received_at > Date.now() - 60000);
        assert.equal(Number(stored[1].downstate), 1005);
        await svc.start();
        assert.equal((await s.postReport(svc.port, sign, body)).status, 200);
        assert.equal((await rows(svc)).length, 2);
      } finally {
        await svc.stop();
      }
    });

    test('bad posts are refused with 4xx and nothing is stored twice', async (t) => {
      if (skipped(t)) return;
      await start('refusals', { service: { args: ['--header-timeout', '600', '--body-timeout', '1200'] } });
      try {
        const good = reportBody('{C}');
        const track = '/rest/v2/downloader/track?client_sign={C}';
        const cases = [
          { what: 'oversized body', status: 413, headers: { 'Content-Type': 'text/xml' }, body: 'x'.repeat(1024 * 1024 + 1) },
          { what: 'wrong content type', status: 415, headers: { 'Content-Type': 'application/json' }, body: good },
          { what: 'no content type', status: 415, headers: {}, body: good },
          { what: 'no client sign', status: 400, path: '/rest/v2/downloader/track', headers: { 'Content-Type': 'text/xml' }, body: good },
          { what: 'empty body', status: 400, headers: { 'Content-Type': 'text/xml', 'Content-Length': '0' }, body: '' },
          { what: 'chunked, no length', status: 411, headers: { 'Content-Type': 'text/xml', 'Transfer-Encoding': 'chunked' }, body: good },
        ];
        for (const c of cases) {
          const r = await s.request(svc.port, 'POST', c.path || track, { headers: c.headers, body: c.body });
          assert.equal(r.status, c.status, c.what);
        }
        // Broken XML, twice: refused, but kept raw once and counted.
        for (let i = 0; i < 2; i++) {
          assert.equal((await s.postReport(svc.port, '{C}', '<qyx_tracker client_sign="{C}" product_id="1234"><downstate>10')).status, 400);
        }
        // XML that is no report: also kept raw.
        assert.equal((await s.postReport(svc.port, '{C}', '<?xml version="1.0"?><other/>')).status, 400);
        // Slow clients: a head that never ends, and a body that stops halfway.
        const head = `POST ${track} HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\n`;
        const slowHead = await rawExchange(svc.port, [head, 'X-A: 1\r\n', 'X-B: 2\r\n', 'X-C: 3\r\n', 'X-D: 4\r\n'], 300);
        assert.match(slowHead, /^HTTP\/1\.1 408 /);
        const slowBody = await rawExchange(svc.port,
          [`${head}Content-Length: ${good.length}\r\n\r\n${good.slice(0, 100)}`, good.slice(100, 200), good.slice(200, 300), good.slice(300, 400), good.slice(400, 500)], 400);
        assert.match(slowBody, /^HTTP\/1\.1 408 /);
        assert.equal((await s.postReport(svc.port, '{C}', good)).status, 200);
        const stored = await rows(svc, 'SELECT parsed, client_sign FROM reports ORDER BY id');
        assert.deepEqual(stored.map((r) => r.parsed), [0, 0, 1]);
      } finally {
        await svc.stop();
      }
    });

    test('roll-out: a stable share by client sign, the kill switch, reloads', async (t) => {
      if (skipped(t)) return;
      await start('rollout', { rollout: { percent: 25 } });
      try {
        const signs = Array.from({ length: 400 }, (_, i) => s.clientSign(i));
        const versions = async () => {
          const out = [];
          for (const sign of signs) out.push(field((await runtime(svc, sign)).body, 'version'));
          return out;
        };
        const first = await versions();
        const share = first.filter((v) => v === '2.0.0.0').length / signs.length;
        assert.ok(share > 0.18 && share < 0.32, `candidate share ${share}`);
        const cand = first.findIndex((v) => v === '2.0.0.0');
        assert.equal(field((await runtime(svc, signs[cand])).body, 'md5'),
          crypto.createHash('md5').update(SETUP.subarray(0, 1000)).digest('hex').toUpperCase());
        // The same sign lands in the same group in another process (and upper or lower case alike).
        await svc.stop();
        await svc.start();
        assert.deepEqual(await versions(), first);
        assert.equal(field((await runtime(svc, signs[cand].toLowerCase())).body, 'version'), '2.0.0.0');

        // A wider share keeps everyone who had the candidate.
        s.writeConfig(svc.configFile, configFor(dir, { percent: 50 }));
        assert.ok(await s.poll(async () => field((await runtime(svc, signs[0])).body, 'version') !== null
          && svc.lines.some((l) => l.includes('reloaded')), 5000));
        const wider = await versions();
        first.forEach((v, i) => { if (v === '2.0.0.0') assert.equal(wider[i], '2.0.0.0'); });

        // A config that does not check keeps the one in force.
        fs.writeFileSync(svc.configFile, '{"products": {"1234": {"stable": {"md5": "nope"}}}}');
        assert.ok(await s.poll(() => svc.lines.some((l) => l.includes('not taken')), 5000));
        assert.deepEqual(await versions(), wider);

        s.writeConfig(svc.configFile, configFor(dir, { percent: 50, kill_switch: true }));
        assert.ok(await s.poll(async () => field((await runtime(svc, signs[cand])).body, 'version') === '1.0.0.0', 5000));
        assert.ok((await versions()).every((v) => v === '1.0.0.0'));
      } finally {
        await svc.stop();
      }
    });

    test('funnel numbers of a known set of reports, behind the token', async (t) => {
      if (skipped(t)) return;
      await start('funnel');
      try {
        const posts = [
          ...Array.from({ length: 4 }, () => ({ prodstarttime: 1766100030 })), // installed and started
          ...Array.from({ length: 2 }, () => ({})), // installed
          { installstate: 2003, thirduiaction: 0 }, // setup failed
          { installstate: 2002, thirduiaction: 0, prodcutver: '2.0.0.0' }, // setup exit code 5
          ...[
            { downstate: 1011 }, // MD5 mismatch
            { downstate: 1005, crash: 1, selectlang: 'Deutsch' },
            { downstate: 1017, firstuiaction: 2, downspeed: 0 }, // closed on the first page
            { downstate: 1015, seconduiaction: 8, prodcutver: '2.0.0.0' }, // tray exit while downloading
          ].map((f) => ({ installstart: 0, installstate: 2005, thirduiaction: 0, ...f })),
        ];
        const speeds = [100, 200, 300, 400, 500, 600, 700, 800];
        for (const [i, fields] of posts.entries()) {
          const sign = s.clientSign(1000 + i);
          const extra = i < 8 ? { downspeed: speeds[i], downtime: i + 1 } : {};
          assert.equal((await s.postReport(svc.port, sign, reportBody(sign, { ...extra, ...fields }))).status, 200);
        }
        await s.postReport(svc.port, '{D}', '<broken');
        // Another product's report is not counted.
        await s.postReport(svc.port, '{E}', reportBody('{E}', {}, 4711));

        const page = '/maker/funnel/1234';
        assert.equal((await s.request(svc.port, 'GET', page)).status, 401);
        assert.equal((await s.request(svc.port, 'GET', page, { auth: s.basic('wrong-token-wrong-token') })).status, 401);
        assert.equal((await s.request(svc.port, 'GET', page, { auth: `Bearer ${s.TOKEN}` })).status, 200);
        const data = JSON.parse((await s.request(svc.port, 'GET', `${page}/data.json`, { auth: s.basic(s.TOKEN) })).body);
        assert.deepEqual(data.stages.map((x) => [x.key, x.count]), [
          ['started', 12], ['downloaded', 9], ['verified', 8], ['setup_ran', 8], ['installed', 6], ['product_started', 4]]);
        const lost = data.losses.map((l) => [l.stage, l.code, l.count]).sort();
        assert.deepEqual(lost, [['download', 1005, 1], ['download', 1015, 1], ['download', 1017, 1],
          ['setup', 2002, 1], ['setup', 2003, 1], ['verification', 1011, 1]]);
        assert.deepEqual(data.closed.map((c) => c.count), [1, 1, 0]);
        assert.equal(data.crashes, 1);
        assert.equal(data.unparsed, 1);
        assert.equal(data.medianSpeed, 450); // of the eight verified downloads
        assert.equal(data.medianTime, 4.5);
        assert.deepEqual(data.versions.map((v) => [v.version, v.started, v.installed]), [['1.0.0.0', 10, 6], ['2.0.0.0', 2, 0]]);
        const today = new Date().toISOString().slice(0, 10);
        assert.deepEqual(data.daily.at(-1), { day: today, started: 12, installed: 6 });
        assert.equal(data.daily.length, 30);

        const filtered = async (q) => JSON.parse((await s.request(svc.port, 'GET', `${page}/data.json?${q}`, { auth: s.basic(s.TOKEN) })).body).stages[0].count;
        assert.equal(await filtered('version=2.0.0.0'), 2);
        assert.equal(await filtered('language=Deutsch'), 1);
        assert.equal(await filtered('from=2000-01-01&to=2000-01-31'), 0);
        assert.equal(await filtered(`from=${today}&to=${today}&language=English`), 11);
        // Filter text is data, never SQL.
        assert.equal(await filtered("version=1.0.0.0'%20OR%20'1'='1"), 0);
        assert.ok(!svc.lines.some((l) => l.includes(s.TOKEN)), 'the token is never printed');
      } finally {
        await svc.stop();
      }
    });
  });
}

describe('two copies of the service on one PostgreSQL database', () => {
  test('both migrate and write, a post retried through the other copy is stored once', async (t) => {
    const backend = list.find((b) => b.kind === 'postgres');
    if (backend.skip) return t.skip(backend.skip);
    const dirA = s.freshDir('copy-a');
    const dirB = s.freshDir('copy-b');
    const database = await s.databaseFor(backend, dirA);
    const copies = [new s.Service(dirA, { database, config: configFor(dirA) }), new s.Service(dirB, { database, config: configFor(dirB) })];
    await Promise.all(copies.map((c) => c.start())); // both migrate at once
    try {
      for (let i = 0; i < 20; i++) {
        const sign = s.clientSign(7000 + i);
        assert.equal((await s.postReport(copies[i % 2].port, sign, reportBody(sign, {}))).status, 200);
      }
      const again = s.clientSign(7000);
      assert.equal((await s.postReport(copies[1].port, again, reportBody(again, {}))).status, 200);
      const { openStore } = s.serviceRequire('lib/store');
      const store = openStore(database);
      const [{ n }] = await store.all('SELECT COUNT(*) AS n FROM reports');
      const migrations = await store.all('SELECT version FROM schema_migrations');
      await store.close();
      assert.equal(Number(n), 20);
      assert.equal(migrations.length, 3);
      // Both copies answer the same machine with the same record.
      const a = await runtime(copies[0], again);
      const b = await runtime(copies[1], again);
      assert.equal(field(a.body, 'version'), field(b.body, 'version'));
    } finally {
      await Promise.all(copies.map((c) => c.stop()));
    }
    return undefined;
  });
});

function reportBody(sign, fields, product = 1234) {
  return s.reportBody(sign, product, fields);
}

describe('maker service without a token', () => {
  test('the funnel pages are off', async () => {
    const dir = s.freshDir('no-token');
    const svc = await new s.Service(dir, { database: path.join(dir, 'r.db'), config: configFor(dir), token: null }).start();
    try {
      assert.equal((await s.request(svc.port, 'GET', '/maker/funnel/1234', { auth: s.basic('') })).status, 404);
      assert.match(svc.lines[0], /funnel pages off/);
    } finally {
      await svc.stop();
    }
  });
});

describe('maker service stopping', () => {
  test('a post in flight at SIGTERM is answered and stored; a stalled one does not hold the stop', async () => {
    const dir = s.freshDir('stop');
    const database = path.join(dir, 'r.db');
    const svc = await new s.Service(dir, { database, config: configFor(dir), args: ['--header-timeout', '2000', '--body-timeout', '3000'] }).start();
    const body = reportBody('{S}', {});
    const head = `POST /rest/v2/downloader/track?client_sign={S} HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: ${body.length}\r\n\r\n`;
    const answered = new Promise((resolve) => {
      const sock = net.connect(svc.port, '127.0.0.1', () => sock.write(head + body.slice(0, 50)));
      const got = [];
      sock.on('data', (d) => got.push(d));
      sock.on('close', () => resolve(Buffer.concat(got).toString()));
      sock.on('error', () => {});
      // The rest comes after the stop has begun.
      setTimeout(() => sock.write(body.slice(50)), 400);
    });
    // A client that sends half a head and then nothing.
    const stalled = net.connect(svc.port, '127.0.0.1', () => stalled.write('POST /rest/v2/downloader/track?client_sign={T} HTTP/1.1\r\n'));
    stalled.on('error', () => {});
    await s.sleep(150);
    const t0 = Date.now();
    const exit = svc.stop('SIGTERM', 10000);
    assert.match(await answered, /^HTTP\/1\.1 200 /);
    assert.equal((await exit).code, 0);
    assert.ok(Date.now() - t0 < 8000, `stop took ${Date.now() - t0} ms`);
    stalled.destroy();
    assert.equal((await rows({ database })).length, 1);
  });
});
