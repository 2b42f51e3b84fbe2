'use strict';
// A usage report's body read into the columns the store keeps. The body is in the
// sending machine's ANSI code page; it is read byte for byte as Latin-1, so no byte is
// lost or replaced, and the raw bytes are kept beside the columns anyway.
const crypto = require('node:crypto');
const { XMLParser, XMLValidator } = require('fast-xml-parser');

// Columns filled from elements of the same name, as whole numbers.
const NUMBER_FIELDS = [
  'qyxstart', 'qyxend', 'packagesize', 'resumedown', 'downstart', 'downend', 'installstart',
  'installend', 'downstate', 'installstate', 'prodstarttime', 'prodstartcode', 'downtime',
  'installtime', 'downspeed', 'crash', 'crashcode', 'firstuiaction', 'seconduiaction',
  'thirduiaction',
];
// Columns filled from elements as text: column -> element.
const TEXT_FIELDS = { version: 'prodcutver', language: 'selectlang', channel: 'channel', winver: 'winver' };

const parser = new XMLParser({
  ignoreAttributes: false,
  attributeNamePrefix: '@',
  parseTagValue: false,
  parseAttributeValue: false,
  trimValues: true,
  processEntities: true,
  htmlEntities: false,
});

// Leading-integer reading, as the installer writes and reads numbers; null when none.
function leadingInteger(text) {
  const m = /^\s*(-?\d+)/.exec(String(text ?? ''));
  if (!m) return null;
  const n = Number(m[1]);
  return Number.isSafeInteger(n) ? n : null;
}

function scalar(value) {
  if (value === undefined || value === null) return '';
  if (typeof value === 'object') return ''; // an element with children where text belongs
  return String(value);
}

// The row for one posted body: always the raw bytes, the digest that makes a repeat of
// the same post recognisable, and `parsed` 1 with the columns when the body is a report.
function readReport(body, clientSign, receivedAt) {
  const row = {
    received_at: receivedAt,
    digest: crypto.createHash('sha256').update(clientSign).update('\0').update(body).digest('hex'),
    client_sign: clientSign,
    product_id: null,
    parsed: 0,
    raw: body,
  };
  for (const key of NUMBER_FIELDS) row[key] = null;
  for (const key of Object.keys(TEXT_FIELDS)) row[key] = null;
  const text = body.toString('latin1');
  if (XMLValidator.validate(text) !== true) return row;
  let doc;
  try {
    doc = parser.parse(text);
  } catch {
    return row;
  }
  const top = doc.qyx_tracker;
  if (typeof top !== 'object' || top === null) return row;
  const productId = leadingInteger(top['@product_id']);
  if (productId === null) return row;
  row.product_id = productId;
  row.parsed = 1;
  for (const key of NUMBER_FIELDS) row[key] = leadingInteger(scalar(top[key]));
  for (const [column, element] of Object.entries(TEXT_FIELDS)) row[column] = scalar(top[element]);
  return row;
}

module.exports = { NUMBER_FIELDS, TEXT_FIELDS, leadingInteger, readReport };
