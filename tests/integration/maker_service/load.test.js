'use strict';
// Load on loopback: N distinct reports from C concurrent clients, one connection per
// post as the installer makes them. Every post is answered 200 and stored exactly once;
// the rate is printed. The second run kills the service (SIGKILL) mid-load and starts it
// again on the same port; the clients post again what got no answer, and nothing that
// was answered 200 is missing afterwards, nothing is stored twice.
//   MAKER_LOAD_REPORTS=20000 MAKER_LOAD_CLIENTS=200 node --test load.test.js   (full size)
// The default is the short form that the test run uses: 2,000 reports, 50 clients.
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');
const s = require('./support');

const REPORTS = Number(process.env.MAKER_LOAD_REPORTS) || 2000;
const CLIENTS = Number(process.env.MAKER_LOAD_CLIENTS) || 50;

function config() {
  return { products: { 1234: { name: 'Sample Tool', stable: { version: '1.0.0.0' } } } };
}

// Posts report i for every i in 0..REPORTS-1 from CLIENTS workers. `onAnswer` sees each
// answer; a post without an answer (connection refused or cut) is retried while
// `retry` says so. Resolves the tallies.
async function drive(getPort, { retry = () => false, onAnswer = () => {} } = {}) {
  let next = 0;
  const tally = { ok: 0, errorAnswers: 0, noAnswer: 0, answered: new Set() };
  const worker = async () => {
    while (next < REPORTS) {
      const i = next++;
      const sign = s.clientSign(i);
      const body = s.reportBody(sign, 1234, { qyxstart: 1766100000 + i, downspeed: 1000 + i });
      for (;;) {
        let res;
        try {
          res = await s.postReport(getPort(), sign, body);
        } catch {
          tally.noAnswer += 1;
          if (retry()) {
            await s.sleep(20);
            continue;
          }
          break;
        }
        if (res.status === 200) {
          tally.ok += 1;
          tally.answered.add(sign);
        } else {
          tally.errorAnswers += 1;
        }
        onAnswer(tally);
        break;
      }
    }
  };
  await Promise.all(Array.from({ length: CLIENTS }, worker));
  return tally;
}

async function storedSigns(database) {
  const { openStore } = s.serviceRequire('lib/store');
  const store = openStore(database);
  try {
    return (await store.all('SELECT client_sign FROM reports')).map((r) => r.client_sign);
  } finally {
    await store.close();
  }
}

let list;
before(async () => {
  list = await s.backends('load');
});
after(() => {
  for (const b of list) if (b.server) b.server.stop();
});

for (const kind of ['sqlite', 'postgres']) {
  describe(`load on ${kind}: ${REPORTS} reports from ${CLIENTS} clients`, () => {
    test('every report stored exactly once, no error answers', async (t) => {
      const backend = list.find((b) => b.kind === kind);
      if (backend.skip) return t.skip(backend.skip);
      const dir = s.freshDir(`load-${kind}`);
      const database = await s.databaseFor(backend, dir);
      const svc = await new s.Service(dir, { database, config: config() }).start();
      const t0 = process.hrtime.bigint();
      let tally;
      try {
        tally = await drive(() => svc.port);
      } finally {
        await svc.stop();
      }
      const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
      const rate = Math.round(REPORTS / seconds);
      t.diagnostic(`${kind}: ${REPORTS} reports in ${seconds.toFixed(2)} s, ${rate} reports/s`);
      console.log(`load ${kind}: ${REPORTS} reports, ${CLIENTS} clients: ${seconds.toFixed(2)} s, ${rate} reports/s`);
      assert.equal(tally.errorAnswers, 0);
      assert.equal(tally.noAnswer, 0);
      assert.equal(tally.ok, REPORTS);
      const signs = await storedSigns(database);
      assert.equal(signs.length, REPORTS);
      assert.equal(new Set(signs).size, REPORTS);
    });

    test('killed mid-load and started again: nothing answered 200 is lost', async (t) => {
      const backend = list.find((b) => b.kind === kind);
      if (backend.skip) return t.skip(backend.skip);
      const dir = s.freshDir(`kill-${kind}`);
      const database = await s.databaseFor(backend, dir);
      const port = await s.freePort();
      const svc = await new s.Service(dir, { database, config: config(), port }).start();
      let killed = null;
      let beforeKill = 0;
      const deadline = Date.now() + 120000;
      const tally = await drive(() => port, {
        retry: () => Date.now() < deadline,
        onAnswer: (tt) => {
          if (killed === null && tt.ok >= REPORTS * 0.4) {
            beforeKill = tt.answered.size;
            killed = svc.stop('SIGKILL').then(() => svc.start());
          }
        },
      });
      await killed;
      await svc.stop();
      const signs = await storedSigns(database);
      const stored = new Set(signs);
      const lost = [...tally.answered].filter((sign) => !stored.has(sign));
      const msg = `${kind}: killed after ${beforeKill} answers; ${tally.noAnswer} posts without an answer were sent again; `
        + `${tally.ok} answered 200, ${signs.length} stored, lost ${lost.length}, duplicates ${signs.length - stored.size}`;
      t.diagnostic(msg);
      console.log(`kill ${msg}`);
      assert.ok(killed !== null, 'the service was killed');
      assert.equal(lost.length, 0);
      assert.equal(signs.length, stored.size, 'no report stored twice');
      assert.equal(tally.errorAnswers, 0);
      assert.equal(tally.ok, REPORTS);
    });
  });
}
