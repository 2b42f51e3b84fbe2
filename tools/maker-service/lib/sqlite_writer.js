'use strict';
// The SQLite writer thread: it owns the connection that inserts, so a commit's wait for
// the disk never holds up the service's event loop, and reports that arrive meanwhile
// go into the next transaction.
const { parentPort, workerData } = require('node:worker_threads');
const Database = require('better-sqlite3');

const { file, columns } = workerData;
const db = new Database(file, { timeout: 10000 });
db.pragma('journal_mode = WAL');
db.pragma('synchronous = FULL');
const insert = db.prepare(
  `INSERT INTO reports (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')}) ON CONFLICT (digest) DO NOTHING`);
const insertMany = db.transaction((rows) => rows.map((values) => insert.run(values).changes === 1));

parentPort.on('message', ({ id, rows }) => {
  try {
    // Bytes arrive as Uint8Array; the driver binds a Buffer as a BLOB.
    const fresh = insertMany(rows.map((values) => values.map((v) => (v instanceof Uint8Array ? Buffer.from(v.buffer, v.byteOffset, v.length) : v))));
    parentPort.postMessage({ id, fresh });
  } catch (e) {
    parentPort.postMessage({ id, error: String(e && e.message ? e.message : e) });
  }
});
parentPort.postMessage({ ready: true });
