#!/usr/bin/env node
'use strict';
// The maker's runtime and tracking service.
//
//   maker-service.js serve --config FILE [--host H] [--port N] [--database DB]
//                          [--token-file FILE] [--public-base URL]
//                          [--header-timeout MS] [--body-timeout MS] [--max-body BYTES]
//   maker-service.js export --database DB --out DIR     every stored body as report-<id>.xml
//   maker-service.js migrate --database DB              the schema up to date, then exit
//
// DB is a SQLite file (the default: maker-service.db in the working folder) or a
// postgres:// connection string; MAKER_DATABASE and MAKER_TOKEN_FILE stand in for
// --database and --token-file. --port 0 picks a free port; the first line printed names
// the address in use.
const fs = require('node:fs');
const path = require('node:path');
const { ConfigSource, FileFacts } = require('../lib/config');
const { openStore } = require('../lib/store');
const { buildServer } = require('../lib/server');
const { portHolder } = require('../lib/port');

function log(line) {
  process.stdout.write(`${line}\n`);
}

function die(line, code = 2) {
  process.stderr.write(`maker-service: ${line}\n`);
  process.exit(code);
}

function readArgs(argv) {
  const args = { _: [] };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (!a.startsWith('--')) {
      args._.push(a);
      continue;
    }
    const eq = a.indexOf('=');
    if (eq > 0) args[a.slice(2, eq)] = a.slice(eq + 1);
    else if (i + 1 < argv.length) args[a.slice(2)] = argv[++i];
    else die(`${a} needs a value`);
  }
  return args;
}

function whole(args, name, fallback) {
  if (args[name] === undefined) return fallback;
  const n = Number(args[name]);
  if (!Number.isInteger(n) || n < 0) die(`--${name} must be a whole number`);
  return n;
}

function database(args) {
  return args.database || process.env.MAKER_DATABASE || 'maker-service.db';
}

function readToken(args) {
  const file = args['token-file'] || process.env.MAKER_TOKEN_FILE;
  if (!file) return null;
  let token;
  try {
    token = fs.readFileSync(file, 'utf8').trim();
  } catch (e) {
    die(`cannot read the token file ${file}: ${e.code}`);
  }
  if (token.length < 12) die(`the token in ${file} is shorter than 12 characters`);
  return token;
}

async function serve(args) {
  if (!args.config) die('serve needs --config FILE');
  let config;
  try {
    config = new ConfigSource(args.config, log);
  } catch (e) {
    die(`config ${args.config}: ${e.message}`);
  }
  const host = args.host || '127.0.0.1';
  const port = whole(args, 'port', 8080);
  const makerToken = readToken(args);
  const store = openStore(database(args));
  try {
    await store.migrate();
  } catch (e) {
    die(`database ${store.where}: ${e.message}`, 1);
  }
  const app = buildServer({
    store, config, facts: new FileFacts(), log, makerToken,
    publicBase: args['public-base'],
    maxBody: whole(args, 'max-body', undefined),
    headerTimeoutMs: whole(args, 'header-timeout', undefined),
    bodyTimeoutMs: whole(args, 'body-timeout', undefined),
  });
  try {
    await app.listen({ host, port });
  } catch (e) {
    await store.close();
    if (e.code === 'EADDRINUSE') die(`port ${port} on ${host} is in use by ${portHolder(port)}`, 1);
    die(`cannot listen on ${host}:${port}: ${e.message}`, 1);
  }
  config.watch(Number(process.env.MAKER_CONFIG_POLL_MS) || 1000);
  const { port: bound } = app.server.address();
  log(`maker-service: listening on http://${host}:${bound} (database ${store.kind} ${store.where}, config ${config.file}, funnel pages ${makerToken ? 'on' : 'off: no token'})`);
  let stopping = false;
  const stop = async (sig) => {
    if (stopping) return;
    stopping = true;
    log(`maker-service: stopping on ${sig}`);
    config.close();
    await app.close(); // answers in flight are finished first, their reports written
    await store.close();
    log('maker-service: stopped');
  };
  process.on('SIGTERM', () => stop('SIGTERM'));
  process.on('SIGINT', () => stop('SIGINT'));
}

async function exportReports(args) {
  if (!args.out) die('export needs --out DIR');
  const store = openStore(database(args));
  fs.mkdirSync(args.out, { recursive: true });
  const rows = await store.all('SELECT id, raw FROM reports ORDER BY id');
  for (const r of rows) fs.writeFileSync(path.join(args.out, `report-${String(r.id).padStart(6, '0')}.xml`), r.raw);
  await store.close();
  log(`maker-service: ${rows.length} reports written to ${args.out}`);
}

async function migrate(args) {
  const store = openStore(database(args));
  await store.migrate();
  await store.close();
  log(`maker-service: database ${store.kind} ${store.where} is up to date`);
}

const args = readArgs(process.argv.slice(2));
const verbs = { serve, export: exportReports, migrate };
const verb = verbs[args._[0]];
if (!verb) die('usage: maker-service.js serve|export|migrate [options] (see the head of this file)');
verb(args).catch((e) => die(e.stack || String(e), 1));
