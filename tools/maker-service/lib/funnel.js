'use strict';
// The numbers of one product's funnel page, for a time range (by time received) and
// optionally one version and one language. Every query is parameterised.

// Each stage includes the ones before it, so the funnel only narrows.
const DOWNLOADED = 'downstate IN (1000, 1011)';
const VERIFIED = 'downstate = 1000';
const SETUP_RAN = `${VERIFIED} AND installstart > 0`;
const INSTALLED = `${SETUP_RAN} AND installstate = 2000`;
const PRODUCT_STARTED = `${INSTALLED} AND prodstarttime > 0`;

const STAGES = [
  { key: 'started', label: 'started', where: '1 = 1' },
  { key: 'downloaded', label: 'downloaded', where: DOWNLOADED },
  { key: 'verified', label: 'verified', where: VERIFIED },
  { key: 'setup_ran', label: 'setup ran', where: SETUP_RAN },
  { key: 'installed', label: 'installed', where: INSTALLED },
  { key: 'product_started', label: 'started the product', where: PRODUCT_STARTED },
];

// Where the users who did not reach the next stage stopped, by the code that says why.
const LOSSES = [
  { stage: 'download', where: `NOT (${DOWNLOADED})`, code: 'downstate' },
  { stage: 'verification', where: `${DOWNLOADED} AND NOT (${VERIFIED})`, code: 'downstate' },
  { stage: 'setup start', where: `${VERIFIED} AND NOT (installstart > 0)`, code: 'installstate' },
  { stage: 'setup', where: `${SETUP_RAN} AND NOT (installstate = 2000)`, code: 'installstate' },
];

const CODE_MEANING = {
  1000: 'downloaded', 1003: 'download incomplete', 1005: 'server unreachable or refused',
  1006: 'segments failed', 1009: 'file error', 1010: 'disk full', 1011: 'MD5 mismatch',
  1012: 'more bytes than announced', 1013: 'download stopped', 1014: 'worker failed',
  1015: 'closed by the user while downloading', 1016: 'crashed while downloading',
  1017: 'download never started', 1099: 'other download end',
  2000: 'setup succeeded', 2001: 'setup exit code 1', 2002: 'setup exit code 5',
  2003: 'setup failed or could not run', 2004: 'setup still running', 2005: 'setup never started',
};

// The close bits of the user-action fields: close button, system close, tray exit,
// a cancelled error question.
const CLOSE_BITS = 0x2 | 0x4 | 0x8 | 0x10;
const PAGES = [
  { page: 'first page', column: 'firstuiaction' },
  { page: 'progress page', column: 'seconduiaction' },
  { page: 'last page', column: 'thirduiaction' },
];

const DAY_MS = 86400000;

function dayStart(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text || '');
  if (!m) return null;
  const t = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return Number.isFinite(t) ? t : null;
}

function isoDay(ms) {
  return new Date(ms).toISOString().slice(0, 10);
}

// The filter from the page's query: from/to are days (UTC, both included); the default
// is the last 30 days up to today.
function readFilter(query, now = Date.now()) {
  const to = dayStart(query.to) ?? Math.floor(now / DAY_MS) * DAY_MS;
  let from = dayStart(query.from) ?? to - 29 * DAY_MS;
  if (from > to) from = to;
  const text = (v) => (typeof v === 'string' && v !== '' && v.length <= 100 ? v : null);
  return { from, to, version: text(query.version), language: text(query.language) };
}

function whereOf(productId, filter) {
  const parts = ['parsed = 1', 'product_id = ?', 'received_at >= ?', 'received_at < ?'];
  const params = [Number(productId), filter.from, filter.to + DAY_MS];
  if (filter.version !== null) {
    parts.push('version = ?');
    params.push(filter.version);
  }
  if (filter.language !== null) {
    parts.push('language = ?');
    params.push(filter.language);
  }
  return { sql: parts.join(' AND '), params };
}

async function median(store, base, column, extra) {
  const where = `${base.sql} AND ${extra}`;
  const [{ n }] = await store.all(`SELECT COUNT(*) AS n FROM reports WHERE ${where}`, base.params);
  if (Number(n) === 0) return null;
  const half = Math.floor((Number(n) - 1) / 2);
  const rows = await store.all(
    `SELECT ${column} AS v FROM reports WHERE ${where} ORDER BY ${column} LIMIT ? OFFSET ?`,
    [...base.params, Number(n) % 2 === 1 ? 1 : 2, half]);
  const values = rows.map((r) => Number(r.v));
  return values.reduce((a, b) => a + b, 0) / values.length;
}

async function funnel(store, productId, filter) {
  const base = whereOf(productId, filter);
  const sums = STAGES.map((s) => `SUM(CASE WHEN ${s.where} THEN 1 ELSE 0 END) AS ${s.key}`).join(', ');
  const [totals] = await store.all(
    `SELECT ${sums}, SUM(CASE WHEN crash = 1 THEN 1 ELSE 0 END) AS crashes FROM reports WHERE ${base.sql}`, base.params);
  const stages = STAGES.map((s) => ({ key: s.key, label: s.label, count: Number(totals[s.key] || 0) }));

  const losses = [];
  for (const loss of LOSSES) {
    const rows = await store.all(
      `SELECT ${loss.code} AS code, COUNT(*) AS n FROM reports WHERE ${base.sql} AND ${loss.where} GROUP BY ${loss.code} ORDER BY n DESC, code`,
      base.params);
    for (const r of rows) {
      const code = r.code === null ? null : Number(r.code);
      losses.push({ stage: loss.stage, code, meaning: CODE_MEANING[code] || 'unknown code', count: Number(r.n) });
    }
  }

  // Closed on which page, among those who did not install.
  const closed = [];
  for (const p of PAGES) {
    const [{ n }] = await store.all(
      `SELECT COUNT(*) AS n FROM reports WHERE ${base.sql} AND NOT (${INSTALLED}) AND ${p.column} IS NOT NULL AND (${p.column} & ${CLOSE_BITS}) <> 0`,
      base.params);
    closed.push({ page: p.page, count: Number(n) });
  }

  // received_at is in ms; the day index is computed in SQL the same way by both.
  const dailyRows = await store.all(
    `SELECT (received_at / ${DAY_MS}) AS day, COUNT(*) AS started, SUM(CASE WHEN ${INSTALLED} THEN 1 ELSE 0 END) AS installed
       FROM reports WHERE ${base.sql} GROUP BY (received_at / ${DAY_MS}) ORDER BY day`,
    base.params);
  const byDay = new Map(dailyRows.map((r) => [Number(r.day), r]));
  const daily = [];
  for (let t = filter.from; t <= filter.to; t += DAY_MS) {
    const r = byDay.get(Math.floor(t / DAY_MS));
    daily.push({ day: isoDay(t), started: r ? Number(r.started) : 0, installed: r ? Number(r.installed) : 0 });
  }

  const versions = (await store.all(
    `SELECT version, COUNT(*) AS started, SUM(CASE WHEN ${INSTALLED} THEN 1 ELSE 0 END) AS installed
       FROM reports WHERE ${base.sql} GROUP BY version ORDER BY version`, base.params))
    .map((r) => ({ version: r.version, started: Number(r.started), installed: Number(r.installed) }));

  const optionsBase = whereOf(productId, { ...filter, version: null, language: null });
  const choices = async (column) => (await store.all(
    `SELECT DISTINCT ${column} AS v FROM reports WHERE ${optionsBase.sql} AND ${column} IS NOT NULL ORDER BY ${column}`,
    optionsBase.params)).map((r) => r.v);

  const [{ n: unparsed }] = await store.all(
    'SELECT COUNT(*) AS n FROM reports WHERE parsed = 0 AND received_at >= ? AND received_at < ?',
    [filter.from, filter.to + DAY_MS]);

  return {
    stages,
    losses,
    closed,
    daily,
    versions,
    crashes: Number(totals.crashes || 0),
    medianSpeed: await median(store, base, 'downspeed', `${VERIFIED} AND downspeed IS NOT NULL`),
    medianTime: await median(store, base, 'downtime', `${VERIFIED} AND downtime IS NOT NULL`),
    unparsed: Number(unparsed),
    versionChoices: await choices('version'),
    languageChoices: await choices('language'),
  };
}

module.exports = { CODE_MEANING, DAY_MS, funnel, isoDay, readFilter };
