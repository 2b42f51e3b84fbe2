'use strict';
// The runtime records: one JSON file, read at start and again whenever it changes. A file
// that does not read or check keeps the records in force (the error is logged).
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

// Record fields that are copied as text when a release or product sets them.
const TEXT_FIELDS = [
  'name', 'version', 'install_url', 'download_url', 'download_url_with_framework',
  'download_url_net', 'download_url_net_with_framework', 'download_url_x64', 'banner_url',
  'oiap_url', 'md5', 'filesize', 'languages',
];

class ConfigError extends Error {}

function fail(where, what) {
  throw new ConfigError(`${where}: ${what}`);
}

function checkRelease(where, release, dir) {
  if (typeof release !== 'object' || release === null || Array.isArray(release)) {
    fail(where, 'must be an object');
  }
  const out = {};
  for (const key of Object.keys(release)) {
    const value = release[key];
    if (key === 'setup_file') {
      if (typeof value !== 'string' || value === '') fail(`${where}.setup_file`, 'must be a path');
      out.setupFile = path.resolve(dir, value);
    } else if (key === 'framework_version') {
      if (!value || !Number.isInteger(value.major) || !Number.isInteger(value.minor)) {
        fail(`${where}.framework_version`, 'needs whole numbers major and minor');
      }
      out.framework_version = { major: value.major, minor: value.minor };
    } else if (TEXT_FIELDS.includes(key)) {
      if (typeof value !== 'string' && typeof value !== 'number') {
        fail(`${where}.${key}`, 'must be text');
      }
      out[key] = String(value);
    } else {
      fail(`${where}.${key}`, 'is not a record field');
    }
  }
  if (out.md5 !== undefined && !/^[0-9a-fA-F]{32}$/.test(out.md5)) {
    fail(`${where}.md5`, 'must be 32 hex digits');
  }
  return out;
}

function checkProduct(id, product, dir) {
  const where = `products.${id}`;
  if (!/^[1-9][0-9]{0,9}$/.test(id)) fail(where, 'the key must be a product id in decimal');
  if (typeof product !== 'object' || product === null) fail(where, 'must be an object');
  const { stable, candidate, rollout = {}, static_names: staticNames = [], ...common } = product;
  if (common.setup_file !== undefined) fail(`${where}.setup_file`, 'belongs to a release (stable or candidate)');
  const out = {
    id,
    common: checkRelease(where, common, dir),
    stable: checkRelease(`${where}.stable`, stable ?? fail(where, 'needs a stable release'), dir),
    candidate: candidate === undefined ? null : checkRelease(`${where}.candidate`, candidate, dir),
    percent: 0,
    killSwitch: false,
    staticNames: [],
  };
  if (rollout.percent !== undefined) {
    const p = rollout.percent;
    if (typeof p !== 'number' || !(p >= 0 && p <= 100)) fail(`${where}.rollout.percent`, 'must be 0 to 100');
    out.percent = p;
  }
  if (rollout.kill_switch !== undefined) {
    if (typeof rollout.kill_switch !== 'boolean') fail(`${where}.rollout.kill_switch`, 'must be true or false');
    out.killSwitch = rollout.kill_switch;
  }
  if (out.percent > 0 && !out.candidate) fail(`${where}.rollout`, 'a share for the candidate needs a candidate release');
  if (!Array.isArray(staticNames) || staticNames.some((n) => !/^[^/\\]+_[^/\\]+$/.test(n))) {
    fail(`${where}.static_names`, 'must be a list of <AppID>_<Channel> names');
  }
  out.staticNames = staticNames;
  return out;
}

// Parses and checks the text of a config file; paths in it are taken from `dir`.
function parseConfig(text, dir) {
  let doc;
  try {
    doc = JSON.parse(text);
  } catch (e) {
    throw new ConfigError(`not JSON: ${e.message}`);
  }
  if (typeof doc !== 'object' || doc === null || typeof doc.products !== 'object' || doc.products === null) {
    throw new ConfigError('needs an object "products"');
  }
  const products = new Map();
  for (const [id, product] of Object.entries(doc.products)) products.set(id, checkProduct(id, product, dir));
  const pagesDir = doc.pages_dir === undefined ? null : path.resolve(dir, String(doc.pages_dir));
  return { products, pagesDir };
}

// Where in 0..9999 a machine falls for a product: the same sign always lands in the same
// place, and the places of different products are independent.
function bucket(productId, clientSign) {
  const digest = crypto.createHash('sha256').update(`${productId}:${clientSign.trim().toUpperCase()}`).digest();
  return digest.readUInt32BE(0) % 10000;
}

// "candidate" or "stable" for one machine.
function group(product, clientSign) {
  if (!product.candidate || product.killSwitch || product.percent <= 0 || !clientSign) return 'stable';
  return bucket(product.id, clientSign) < Math.round(product.percent * 100) ? 'candidate' : 'stable';
}

// Size and MD5 of a setup file, computed again when the file changes.
class FileFacts {
  constructor() {
    this.cache = new Map();
  }

  get(file) {
    const st = fs.statSync(file);
    const key = `${st.size}:${st.mtimeMs}:${st.ino}`;
    const known = this.cache.get(file);
    if (known && known.key === key) return known;
    const md5 = crypto.createHash('md5').update(fs.readFileSync(file)).digest('hex').toUpperCase();
    const facts = { key, size: st.size, md5 };
    this.cache.set(file, facts);
    return facts;
  }
}

// The config file with its reloads: `current` is always a checked config.
class ConfigSource {
  constructor(file, log) {
    this.file = path.resolve(file);
    this.log = log;
    this.current = this.read();
    this.stamp = this.statKey();
    this.timer = null;
  }

  read() {
    return parseConfig(fs.readFileSync(this.file, 'utf8'), path.dirname(this.file));
  }

  statKey() {
    try {
      const st = fs.statSync(this.file);
      return `${st.size}:${st.mtimeMs}:${st.ino}`;
    } catch {
      return 'missing';
    }
  }

  // Checks the file now; true when a changed file was taken.
  poll() {
    const key = this.statKey();
    if (key === this.stamp) return false;
    this.stamp = key;
    try {
      this.current = this.read();
      this.log(`maker-service: config ${this.file} reloaded (${this.current.products.size} products)`);
      return true;
    } catch (e) {
      this.log(`maker-service: config ${this.file} not taken, the previous one stays: ${e.message}`);
      return false;
    }
  }

  watch(intervalMs) {
    this.timer = setInterval(() => this.poll(), intervalMs);
    this.timer.unref();
  }

  close() {
    if (this.timer) clearInterval(this.timer);
  }
}

module.exports = { ConfigError, ConfigSource, FileFacts, TEXT_FIELDS, bucket, group, parseConfig };
