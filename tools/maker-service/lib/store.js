'use strict';
// Where the reports live: one SQLite file by default, PostgreSQL when the database is a
// postgres:// connection string. Both run the same migrations and the same queries
// (written with ? placeholders; PostgreSQL gets $1, $2, ...). Saving is a group commit:
// reports that arrive while a transaction is being written wait for the next one, and a
// save resolves only once its transaction is committed (synchronous on disk), so an
// answer sent after it never names a report that a crash could lose.
const { NUMBER_FIELDS, TEXT_FIELDS } = require('./report');

const COLUMNS = ['received_at', 'digest', 'client_sign', 'product_id', 'parsed', ...Object.keys(TEXT_FIELDS), ...NUMBER_FIELDS, 'raw'];

// {id} and {blob} are the two types the dialects spell differently.
const MIGRATIONS = [
  `CREATE TABLE reports (
     id {id},
     received_at BIGINT NOT NULL,
     digest TEXT NOT NULL UNIQUE,
     client_sign TEXT NOT NULL,
     product_id BIGINT,
     parsed INTEGER NOT NULL,
     version TEXT, language TEXT, channel TEXT, winver TEXT,
     ${NUMBER_FIELDS.map((f) => `${f} BIGINT`).join(', ')},
     raw {blob} NOT NULL)`,
  'CREATE INDEX reports_product_received ON reports (product_id, received_at)',
  'CREATE INDEX reports_parsed ON reports (parsed)',
];

const BATCH = 400;

class Batcher {
  // `writeBatch` (rows) -> promise of an array of booleans (stored anew); up to
  // `parallel` batches are written at a time.
  constructor(writeBatch, parallel = 1) {
    this.writeBatch = writeBatch;
    this.parallel = parallel;
    this.queue = [];
    this.inflight = 0;
    this.scheduled = false;
    this.idle = [];
  }

  save(row) {
    return new Promise((resolve, reject) => {
      this.queue.push({ row, resolve, reject });
      this.schedule();
    });
  }

  // Once per turn of the event loop, so the posts that arrived together go together.
  schedule() {
    if (this.scheduled) return;
    this.scheduled = true;
    setImmediate(() => {
      this.scheduled = false;
      this.pump();
    });
  }

  pump() {
    while (this.inflight < this.parallel && this.queue.length > 0) {
      const items = this.queue.splice(0, BATCH);
      this.inflight += 1;
      this.writeBatch(items.map((i) => i.row)).then(
        (fresh) => items.forEach((item, n) => item.resolve(fresh[n])),
        (e) => items.forEach((item) => item.reject(e)),
      ).finally(() => {
        this.inflight -= 1;
        if (this.queue.length > 0) this.pump();
        else if (this.inflight === 0) for (const done of this.idle.splice(0)) done();
      });
    }
  }

  // Resolves when every save made so far is written.
  flushed() {
    if (this.inflight === 0 && this.queue.length === 0) return Promise.resolve();
    return new Promise((resolve) => this.idle.push(resolve));
  }
}

function rowValues(row) {
  return COLUMNS.map((c) => (row[c] === undefined ? null : row[c]));
}

class SqliteStore {
  constructor(file) {
    const Database = require('better-sqlite3');
    this.kind = 'sqlite';
    this.where = file;
    this.file = file;
    // This connection migrates and reads; the writer thread (started after the
    // migration) inserts.
    this.db = new Database(file, { timeout: 10000 });
    this.db.pragma('journal_mode = WAL');
    this.db.pragma('synchronous = FULL');
    this.writer = null;
    this.pending = new Map();
    this.nextId = 0;
    this.batcher = new Batcher((rows) => this.write(rows));
  }

  startWriter() {
    const { Worker } = require('node:worker_threads');
    const path = require('node:path');
    this.writer = new Worker(path.join(__dirname, 'sqlite_writer.js'), { workerData: { file: this.file, columns: COLUMNS } });
    const ready = new Promise((resolve, reject) => {
      this.writer.once('error', reject);
      this.writer.on('message', (m) => {
        if (m.ready) return resolve();
        const p = this.pending.get(m.id);
        this.pending.delete(m.id);
        if (m.error) p.reject(new Error(m.error));
        else p.resolve(m.fresh);
      });
    });
    this.writer.on('error', (e) => {
      for (const p of this.pending.values()) p.reject(e);
      this.pending.clear();
    });
    return ready;
  }

  write(rows) {
    return new Promise((resolve, reject) => {
      const id = ++this.nextId;
      this.pending.set(id, { resolve, reject });
      this.writer.postMessage({ id, rows: rows.map(rowValues) });
    });
  }

  async migrate() {
    const db = this.db;
    const run = db.transaction(() => {
      db.exec('CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)');
      const have = new Set(db.prepare('SELECT version FROM schema_migrations').all().map((r) => r.version));
      MIGRATIONS.forEach((sql, n) => {
        if (have.has(n + 1)) return;
        db.exec(sql.replace('{id}', 'INTEGER PRIMARY KEY').replace('{blob}', 'BLOB'));
        db.prepare('INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)').run(n + 1, Date.now());
      });
    });
    run.immediate();
    await this.startWriter();
  }

  save(row) {
    return this.batcher.save(row);
  }

  async all(sql, params = []) {
    return this.db.prepare(sql).all(...params);
  }

  async close() {
    await this.batcher.flushed();
    if (this.writer) await this.writer.terminate();
    this.db.close();
  }
}

function pgText(sql) {
  let n = 0;
  return sql.replace(/\?/g, () => `$${++n}`);
}

class PgStore {
  constructor(url) {
    const { Pool, types } = require('pg');
    // BIGINT and NUMERIC (counts, sums): every value here fits a double.
    types.setTypeParser(20, (v) => Number(v));
    types.setTypeParser(1700, (v) => Number(v));
    this.kind = 'postgres';
    this.where = url.replace(/\/\/[^@/]*@/, '//');  // without the user and password
    this.pool = new Pool({ connectionString: url, max: 8 });
    this.pool.on('error', () => {}); // an idle client's broken connection; the next query reconnects
    this.batcher = new Batcher((rows) => this.insertBatch(rows), 4);
  }

  async migrate() {
    const client = await this.pool.connect();
    try {
      // Copies of the service that start together take turns.
      await client.query('SELECT pg_advisory_lock(4711001)');
      await client.query('CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)');
      const have = new Set((await client.query('SELECT version FROM schema_migrations')).rows.map((r) => r.version));
      for (const [n, sql] of MIGRATIONS.entries()) {
        if (have.has(n + 1)) continue;
        await client.query('BEGIN');
        await client.query(sql.replace('{id}', 'BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY').replace('{blob}', 'BYTEA'));
        await client.query('INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)', [n + 1, Date.now()]);
        await client.query('COMMIT');
      }
    } catch (e) {
      await client.query('ROLLBACK').catch(() => {});
      throw e;
    } finally {
      await client.query('SELECT pg_advisory_unlock(4711001)').catch(() => {});
      client.release();
    }
  }

  async insertBatch(rows) {
    const values = [];
    const tuples = rows.map((row) => {
      const start = values.length;
      values.push(...rowValues(row));
      return `(${COLUMNS.map((_, i) => `$${start + i + 1}`).join(', ')})`;
    });
    // One statement, one transaction: committed with the server's synchronous commit.
    const res = await this.pool.query(
      `INSERT INTO reports (${COLUMNS.join(', ')}) VALUES ${tuples.join(', ')} ON CONFLICT (digest) DO NOTHING RETURNING digest`,
      values);
    const fresh = new Set(res.rows.map((r) => r.digest));
    // Two equal posts in one batch: the first is the one stored.
    return rows.map((r) => fresh.delete(r.digest));
  }

  save(row) {
    return this.batcher.save(row);
  }

  async all(sql, params = []) {
    return (await this.pool.query(pgText(sql), params)).rows;
  }

  async close() {
    await this.batcher.flushed();
    await this.pool.end();
  }
}

function openStore(database) {
  if (/^postgres(ql)?:\/\//.test(database)) return new PgStore(database);
  return new SqliteStore(database.replace(/^sqlite:/, ''));
}

module.exports = { COLUMNS, MIGRATIONS, openStore };
