'use strict';
// What the maker service's tests share: the service as a child process with its own
// folder, plain HTTP requests (one connection each, as the installer makes them), a
// private PostgreSQL server, and report bodies as the installer writes them.
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '../../..');
const SERVICE_DIR = path.join(ROOT, 'tools/maker-service');
const SERVICE = path.join(SERVICE_DIR, 'bin/maker-service.js');
const WORK = process.env.MAKER_TEST_WORK || path.join(os.tmpdir(), 'maker-service-tests');
const TOKEN = 'test-maker-token-0123456789';

function serviceRequire(name) {
  return require(path.join(SERVICE_DIR, name));
}

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

async function poll(condition, ms, step = 25) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await condition();
    if (value || Date.now() > end) return value;
    await sleep(step);
  }
}

function freshDir(name) {
  const dir = path.join(WORK, name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// One request on a connection of its own; resolves { status, headers, body (Buffer) }.
function request(port, method, target, { headers = {}, body, auth } = {}) {
  return new Promise((resolve, reject) => {
    const h = { ...headers };
    if (auth) h.Authorization = auth;
    if (body !== undefined && h['Content-Length'] === undefined && h['Transfer-Encoding'] === undefined) {
      h['Content-Length'] = Buffer.byteLength(body);
    }
    const req = http.request({ host: '127.0.0.1', port, method, path: target, headers: h, agent: false, timeout: 20000 }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }));
      res.on('error', reject);
    });
    req.on('timeout', () => req.destroy(new Error('timed out')));
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

function postReport(port, sign, body, contentType = 'text/xml') {
  return request(port, 'POST', `/rest/v2/downloader/track?client_sign=${sign}`, {
    headers: { 'Content-Type': contentType, 'Content-Length': Buffer.byteLength(body) }, body,
  });
}

function basic(token) {
  return `Basic ${Buffer.from(`maker:${token}`).toString('base64')}`;
}

// A report body laid out as the installer writes it (CR LF lines, the keys in order).
const REPORT_KEYS = [
  'qyxver', 'prodcutver', 'winver', 'winbits', 'iever', 'channel', 'qyxstart', 'qyxend',
  'packagesize', 'resumedown', 'downstart', 'downend', 'installstart', 'installend',
  'downstate', 'installstate', 'prodstarttime', 'prodstartcode', 'downtime', 'installtime',
  'downspeed', 'cdniplist', 'crash', 'crashcode', 'crashattr', 'crashoffset',
  'crashfilename', 'crashsection', 'timezone', 'firstuiaction', 'seconduiaction',
  'thirduiaction', 'installpath', 'preinstalled', 'installpageopentime',
  'installpageopencode', 'syslcid', 'srceensize', 'qyxclose', 'isselectlang', 'isjoinexp',
  'selectlang', 'ischangepath', 'defchannel', 'channelflag',
];
const REPORT_DEFAULTS = {
  qyxver: 130, prodcutver: '1.0.0.0', winver: '6.1.7601', winbits: 32, iever: '8.0', channel: 'web',
  qyxstart: 1766100000, qyxend: 1766100100, packagesize: 857456, resumedown: 0, downstart: 1766100010,
  downend: 1766100013, installstart: 1766100014, installend: 1766100020, downstate: 1000,
  installstate: 2000, prodstarttime: 0, prodstartcode: 0, downtime: 3, installtime: 6,
  downspeed: 285818, cdniplist: '-', crash: 0, crashcode: 0, crashattr: '0x00000000', crashoffset: 0,
  crashfilename: '-', crashsection: '-', timezone: 1, firstuiaction: 128, seconduiaction: 0,
  thirduiaction: 2, installpath: 'C:\\Program Files\\Brandname\\', preinstalled: 0,
  installpageopentime: 0, installpageopencode: 4294967295, syslcid: 1033, srceensize: '1920*1080',
  qyxclose: 1766100100, isselectlang: 0, isjoinexp: 1, selectlang: 'English', ischangepath: 0,
  defchannel: 'web', channelflag: '',
};

function reportBody(sign, productId, fields = {}) {
  const values = { ...REPORT_DEFAULTS, ...fields };
  let out = `<?xml version="1.0" encoding="UTF-8"?>\n<qyx_tracker client_sign="${sign}" product_id="${productId}">\r\n`;
  for (const key of REPORT_KEYS) {
    const v = values[key];
    out += v === '' ? `<${key}/>\r\n` : `<${key}>${v}</${key}>\r\n`;
  }
  return `${out}</qyx_tracker>\r\n`;
}

function clientSign(n) {
  const hex = n.toString(16).toUpperCase().padStart(12, '0');
  return `{0F6A1C22-5E0B-4c1d-9A8E-${hex}}`;
}

function writeConfig(file, config) {
  // Written aside and renamed, as an editor or a deploy would.
  fs.writeFileSync(`${file}.tmp`, JSON.stringify(config, null, 2));
  fs.renameSync(`${file}.tmp`, file);
}

// The service in its own process; `lines` collects what it prints.
class Service {
  constructor(dir, { database, config, port = 0, token = TOKEN, args = [], env = {} }) {
    this.dir = dir;
    this.database = database;
    this.configFile = path.join(dir, 'config.json');
    if (config) writeConfig(this.configFile, config);
    this.tokenFile = path.join(dir, 'token');
    if (token) fs.writeFileSync(this.tokenFile, `${token}\n`);
    this.argv = [SERVICE, 'serve', '--config', this.configFile, '--port', String(port), '--database', database,
      ...(token ? ['--token-file', this.tokenFile] : []), ...args];
    this.env = env;
    this.lines = [];
  }

  async start() {
    this.lines = [];
    this.proc = spawn(process.execPath, this.argv, { env: { ...process.env, MAKER_CONFIG_POLL_MS: '100', ...this.env }, stdio: ['ignore', 'pipe', 'pipe'] });
    this.exited = new Promise((resolve) => this.proc.on('exit', (code, signal) => resolve({ code, signal })));
    let buffered = '';
    const take = (d) => {
      buffered += d.toString();
      let nl;
      while ((nl = buffered.indexOf('\n')) >= 0) {
        this.lines.push(buffered.slice(0, nl));
        buffered = buffered.slice(nl + 1);
      }
    };
    this.proc.stdout.on('data', take);
    this.proc.stderr.on('data', take);
    const line = await poll(() => this.lines.find((l) => l.includes('listening on') || l.startsWith('maker-service: ') && this.proc.exitCode !== null) || this.proc.exitCode !== null, 20000);
    const m = /listening on http:\/\/127\.0\.0\.1:(\d+) /.exec(typeof line === 'string' ? line : '');
    if (!m) {
      this.proc.kill('SIGKILL');
      throw new Error(`service did not start:\n${this.lines.join('\n')}`);
    }
    this.port = Number(m[1]);
    return this;
  }

  // SIGTERM (or the given signal); resolves the exit within the limit.
  async stop(signal = 'SIGTERM', ms = 15000) {
    if (!this.proc || this.proc.exitCode !== null || this.proc.signalCode !== null) return this.exited;
    this.proc.kill(signal);
    let timer;
    const limit = new Promise((resolve) => { timer = setTimeout(() => resolve(null), ms); });
    const result = await Promise.race([this.exited, limit]);
    clearTimeout(timer);
    if (result === null) {
      this.proc.kill('SIGKILL');
      await this.exited;
      throw new Error(`service outlived ${signal} by ${ms} ms`);
    }
    return result;
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

function pgBin(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    if (fs.existsSync(path.join(dir, name))) return path.join(dir, name);
  }
  const versions = fs.existsSync('/usr/lib/postgresql') ? fs.readdirSync('/usr/lib/postgresql').sort().reverse() : [];
  for (const v of versions) {
    const p = `/usr/lib/postgresql/${v}/bin/${name}`;
    if (fs.existsSync(p)) return p;
  }
  return null;
}

// A PostgreSQL server of the tests' own: initdb into a temporary folder, its own port,
// loopback only. The server refuses to run as root, so as root it runs as `postgres`.
// Resolves { url, stop } or { skip: reason } when no server can start here.
async function startPostgres(name) {
  const initdb = pgBin('initdb');
  const pgCtl = pgBin('pg_ctl');
  if (!initdb || !pgCtl) return { skip: 'no initdb/pg_ctl (Debian package postgresql)' };
  const asRoot = process.getuid && process.getuid() === 0;
  let wrap = (argv) => argv;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `maker-pg-${name}-`));
  if (asRoot) {
    const who = spawnSync('id', ['-u', 'postgres']);
    if (who.status !== 0) return { skip: 'running as root and there is no postgres user to run the server' };
    const uid = Number(who.stdout.toString().trim());
    fs.chownSync(dir, uid, Number(spawnSync('id', ['-g', 'postgres']).stdout.toString().trim()));
    wrap = (argv) => ['runuser', '-u', 'postgres', '--', ...argv];
  }
  const run = (argv) => {
    const full = wrap(argv);
    return spawnSync(full[0], full.slice(1), { encoding: 'utf8', cwd: dir });
  };
  const data = path.join(dir, 'data');
  const init = run([initdb, '-D', data, '-A', 'trust', '-U', 'postgres', '--no-sync', '-E', 'UTF8']);
  if (init.status !== 0) return { skip: `initdb failed: ${(init.stderr || init.stdout || '').trim().split('\n').pop()}` };
  const port = await freePort();
  const opts = `-p ${port} -k ${dir} -c listen_addresses=127.0.0.1 -c max_connections=60`;
  const start = run([pgCtl, '-D', data, '-o', opts, '-l', path.join(dir, 'server.log'), '-w', '-t', '30', 'start']);
  if (start.status !== 0) {
    let log = '';
    try {
      log = fs.readFileSync(path.join(dir, 'server.log'), 'utf8').trim().split('\n').pop();
    } catch { /* no log */ }
    return { skip: `the server did not start: ${log || start.stderr.trim()}` };
  }
  return {
    url: `postgres://postgres@127.0.0.1:${port}/postgres`,
    dir,
    stop: () => {
      run([pgCtl, '-D', data, '-m', 'fast', '-w', 'stop']);
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The databases every storage test runs on: SQLite always, PostgreSQL where a private
// server starts (otherwise the test says why it is skipped).
async function backends(name) {
  const list = [{ kind: 'sqlite', database: (dir) => path.join(dir, 'reports.db') }];
  const pg = await startPostgres(name);
  if (pg.skip) {
    list.push({ kind: 'postgres', skip: `PostgreSQL: ${pg.skip}` });
  } else {
    let n = 0;
    list.push({
      kind: 'postgres',
      server: pg,
      // A database of its own for every test, so the tests do not see each other's rows.
      database: () => {
        const db = `t${process.pid}_${++n}`;
        const { Client } = serviceRequire('node_modules/pg');
        return { create: async () => {
          const c = new Client({ connectionString: pg.url });
          await c.connect();
          await c.query(`CREATE DATABASE ${db}`);
          await c.end();
        }, url: pg.url.replace(/\/postgres$/, `/${db}`) };
      },
    });
  }
  return list;
}

// The database string for one test on a backend, created where it has to be.
async function databaseFor(backend, dir) {
  const d = backend.database(dir);
  if (typeof d === 'string') return d;
  await d.create();
  return d.url;
}

module.exports = {
  ROOT, SERVICE, SERVICE_DIR, TOKEN, WORK, Service, backends, basic, clientSign, databaseFor, freePort,
  freshDir, poll, postReport, reportBody, request, serviceRequire, sleep, startPostgres, writeConfig,
};
