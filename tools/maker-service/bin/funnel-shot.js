#!/usr/bin/env node
'use strict';
// A screenshot of a funnel page in headless Chromium.
//   funnel-shot.js URL TOKEN_FILE OUT.png
const fs = require('node:fs');
const { openBrowser } = require('../lib/browser');

async function main() {
  const [url, tokenFile, out] = process.argv.slice(2);
  if (!out) throw new Error('usage: funnel-shot.js URL TOKEN_FILE OUT.png');
  const browser = await openBrowser({ token: fs.readFileSync(tokenFile, 'utf8').trim() });
  try {
    const page = await browser.context.newPage();
    const res = await page.goto(url, { waitUntil: 'load', timeout: 30000 });
    if (!res || res.status() !== 200) throw new Error(`${url} answered ${res ? res.status() : 'nothing'}`);
    await page.screenshot({ path: out, fullPage: true });
  } finally {
    await browser.close();
  }
}

main().catch((e) => {
  process.stderr.write(`funnel-shot: ${e.message}\n`);
  process.exit(1);
});
