'use strict';
// Debian's Chromium, headless, on a new empty profile, with nothing of its own on the
// network; the sandbox is off only where Chromium cannot have it (as root).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const CHROMIUM = process.env.MAKER_CHROMIUM || '/usr/bin/chromium';
const FLAGS = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// Resolves { context, close } for pages that may ask with the maker token.
async function openBrowser({ token, viewport = { width: 1100, height: 900 } } = {}) {
  const { chromium } = require('playwright-core');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'maker-chromium-'));
  const asRoot = typeof process.geteuid === 'function' && process.geteuid() === 0;
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    chromiumSandbox: !asRoot,
    args: FLAGS,
    viewport,
    httpCredentials: token ? { username: 'maker', password: token, send: 'always' } : undefined,
  });
  return {
    context,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

module.exports = { CHROMIUM, openBrowser };
