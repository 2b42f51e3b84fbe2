'use strict';
// The config file's checks and the roll-out's hash, without a server.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const s = require('./support');

const { ConfigError, bucket, group, parseConfig } = s.serviceRequire('lib/config');

const stable = { version: '1.0.0.0', download_url: 'http://dl.example.com/a.exe' };

test('configs that are refused, with the reason', () => {
  const cases = [
    ['[]', /needs an object "products"/],
    ['{"products": {', /not JSON/],
    [{ products: { abc: { stable } } }, /product id/],
    [{ products: { '0012': { stable } } }, /product id/],
    [{ products: { 12: {} } }, /needs a stable release/],
    [{ products: { 12: { stable: { md5: 'xyz' } } } }, /md5: must be 32 hex digits/],
    [{ products: { 12: { stable: { versoin: '1' } } } }, /versoin: is not a record field/],
    [{ products: { 12: { stable, rollout: { percent: 101 } } } }, /percent: must be 0 to 100/],
    [{ products: { 12: { stable, rollout: { percent: 10 } } } }, /needs a candidate release/],
    [{ products: { 12: { stable, candidate: stable, rollout: { kill_switch: 'yes' } } } }, /kill_switch/],
    [{ products: { 12: { stable, static_names: ['../x'] } } }, /static_names/],
    [{ products: { 12: { stable: { framework_version: { major: '2' } } } } }, /framework_version/],
    [{ products: { 12: { stable, setup_file: 'a.exe' } } }, /setup_file: belongs to a release/],
  ];
  for (const [config, reason] of cases) {
    const text = typeof config === 'string' ? config : JSON.stringify(config);
    assert.throws(() => parseConfig(text, '/tmp'), (e) => e instanceof ConfigError && reason.test(e.message), text);
  }
});

test('a machine keeps its place in the roll-out', () => {
  // The place is part of the contract between copies and releases of the service: a
  // changed hash would move machines between the groups.
  assert.equal(bucket('1234', '{0F6A1C22-5E0B-4c1d-9A8E-2B7C3D4E5F60}'), bucket('1234', ' {0f6a1c22-5e0b-4C1D-9a8e-2b7c3d4e5f60} '));
  assert.equal(bucket('1234', '{0F6A1C22-5E0B-4c1d-9A8E-2B7C3D4E5F60}'), 128);
  const product = parseConfig(JSON.stringify({ products: { 1234: { stable, candidate: stable, rollout: { percent: 1.29 } } } }), '/tmp').products.get('1234');
  assert.equal(group(product, '{0F6A1C22-5E0B-4c1d-9A8E-2B7C3D4E5F60}'), 'candidate');
  product.percent = 1.28;
  assert.equal(group(product, '{0F6A1C22-5E0B-4c1d-9A8E-2B7C3D4E5F60}'), 'stable');
  product.percent = 100;
  assert.equal(group(product, ''), 'stable', 'no client sign, no candidate');
});
