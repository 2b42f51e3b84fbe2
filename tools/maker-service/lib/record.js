'use strict';
// The runtime record answered to one machine: the product's common fields, then its
// release's, in the order the installer reads them (languages before any bound list).
const path = require('node:path');
const { group } = require('./config');

const ORDER = [
  'name', 'version', 'install_url', 'download_url', 'download_url_with_framework',
  'download_url_net', 'download_url_net_with_framework', 'download_url_x64',
  'framework_version', 'banner_url', 'oiap_url', 'md5', 'filesize', 'languages',
];

function escapeXml(text) {
  return String(text).replace(/[<>&"']/g, (c) => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;', '"': '&quot;', "'": '&apos;' })[c]);
}

// The fields of a release with {base} replaced by the service's public address; a
// setup_file gives the download addresses, size and MD5 that the release leaves out.
function releaseFields(product, release, base, facts) {
  const fields = { ...product.common, ...release };
  delete fields.setupFile;
  if (release.setupFile) {
    const file = facts.get(release.setupFile);
    const url = `{base}/download/${encodeURIComponent(path.basename(release.setupFile))}`;
    for (const key of ['download_url', 'download_url_with_framework', 'download_url_net', 'download_url_net_with_framework']) {
      if (fields[key] === undefined) fields[key] = url;
    }
    if (fields.md5 === undefined) fields.md5 = file.md5;
    if (fields.filesize === undefined) fields.filesize = String(file.size);
  }
  for (const key of Object.keys(fields)) {
    if (typeof fields[key] === 'string') fields[key] = fields[key].split('{base}').join(base);
  }
  return fields;
}

function recordXml(fields) {
  let inner = '';
  for (const key of ORDER) {
    const value = fields[key];
    if (value === undefined) continue;
    if (key === 'framework_version') {
      inner += `      <framework_version><major>${value.major}</major><minor>${value.minor}</minor></framework_version>\n`;
    } else {
      inner += `      <${key}>${escapeXml(value)}</${key}>\n`;
    }
  }
  return `<?xml version="1.0" encoding="UTF-8"?>\n<kmzt>\n  <downloader>\n    <runtime>\n${inner}    </runtime>\n  </downloader>\n</kmzt>\n`;
}

// { group, body } for one machine of a product.
function answerFor(product, clientSign, base, facts) {
  const which = group(product, clientSign);
  const release = which === 'candidate' ? product.candidate : product.stable;
  return { group: which, body: recordXml(releaseFields(product, release, base, facts)) };
}

module.exports = { answerFor, escapeXml, recordXml, releaseFields };
