'use strict';
// The HTTP side: runtime records, downloads of configured setup files, the installer's
// pages, usage reports, and the maker's funnel pages behind a token. Every answer closes
// its connection (the installer reads each answer until the peer closes).
const crypto = require('node:crypto');
const http = require('node:http');
const path = require('node:path');
const Fastify = require('fastify');
const { answerFor } = require('./record');
const { readReport } = require('./report');
const { funnel, readFilter } = require('./funnel');
const { funnelPage, indexPage } = require('./page');

const MiB = 1024 * 1024;

const DEFAULTS = {
  maxBody: MiB,
  headerTimeoutMs: 10000,
  bodyTimeoutMs: 30000,
};

function sameSecret(given, secret) {
  const a = crypto.createHash('sha256').update(given).digest();
  const b = crypto.createHash('sha256').update(secret).digest();
  return crypto.timingSafeEqual(a, b);
}

// The token from "Authorization: Bearer T" or Basic with any user and T as the password.
function presentedToken(header) {
  if (typeof header !== 'string') return null;
  const bearer = /^Bearer\s+(\S+)\s*$/i.exec(header);
  if (bearer) return bearer[1];
  const basic = /^Basic\s+([A-Za-z0-9+/=]+)\s*$/i.exec(header);
  if (!basic) return null;
  const text = Buffer.from(basic[1], 'base64').toString('utf8');
  const colon = text.indexOf(':');
  return colon < 0 ? null : text.slice(colon + 1);
}

function buildServer(opts) {
  const o = { ...DEFAULTS };
  for (const [k, v] of Object.entries(opts)) if (v !== undefined) o[k] = v;
  const { store, config, facts, log } = o;
  const answers = new Map(); // product id -> { stable, candidate } runtime answers since start

  const app = Fastify({
    logger: false,
    bodyLimit: o.maxBody,
    routerOptions: { ignoreTrailingSlash: true },
    forceCloseConnections: 'idle', // a stop lets the answers in flight finish (bounded by the request limit)
    return503OnClosing: true,
    serverFactory: (handler) => http.createServer({
      // Slow clients: the head must arrive within the header limit, the whole request
      // within the body limit; past either the server answers 408 and closes.
      headersTimeout: o.headerTimeoutMs,
      requestTimeout: o.bodyTimeoutMs,
      connectionsCheckingInterval: Math.min(1000, Math.max(100, Math.floor(o.headerTimeoutMs / 4))),
      keepAliveTimeout: 1000,
    }, handler),
  });

  // A stop stops Node's checks of the time limits too, so a client that stalls would
  // hold the stop for ever: past the longest time a request may take, every connection
  // still open is cut.
  app.addHook('preClose', (done) => {
    setTimeout(() => app.server.closeAllConnections(), o.bodyTimeoutMs).unref();
    done();
  });
  app.addHook('onSend', async (req, reply, payload) => {
    reply.header('Connection', 'close');
    return payload;
  });
  // One line per answer; the token, when one came, is in a header and never printed.
  app.addHook('onResponse', async (req, reply) => {
    const note = reply.note ? ` ${reply.note}` : '';
    log(`${req.ip} "${req.method} ${req.url.replace(/"/g, '%22')} HTTP/${req.raw.httpVersion}" ${reply.statusCode} ${reply.getHeader('content-length') ?? 0}${note}`);
  });
  app.setErrorHandler((err, req, reply) => {
    const code = err.statusCode && err.statusCode >= 400 && err.statusCode < 600 ? err.statusCode : 500;
    if (code === 500) log(`maker-service: ${req.method} ${req.url}: ${err.stack || err}`);
    reply.note = err.code || undefined;
    // A range beyond the end keeps the header that names the file's size.
    if (err.headers && err.headers['Content-Range']) reply.header('Content-Range', err.headers['Content-Range']);
    reply.code(code).type('text/plain; charset=utf-8').send(`${code === 500 ? 'internal error' : err.message}\n`);
  });
  app.setNotFoundHandler((req, reply) => {
    reply.code(404).type('text/plain; charset=utf-8').send('not found\n');
  });

  app.register(require('@fastify/static'), { root: path.join(__dirname, '..', 'pages'), serve: false });

  // Report bodies are XML; anything else is refused (415) before a byte of it is kept.
  app.removeAllContentTypeParsers();
  app.addContentTypeParser(['text/xml', 'application/xml'], { parseAs: 'buffer', bodyLimit: o.maxBody },
    (req, body, done) => done(null, body));

  const base = () => o.publicBase || `http://127.0.0.1:${app.server.address().port}`;

  async function sendRecord(reply, product, clientSign) {
    let answer;
    try {
      answer = answerFor(product, clientSign, base(), facts);
    } catch (e) {
      reply.note = `setup unreadable: ${e.code || e.message}`;
      return reply.code(503).type('text/plain; charset=utf-8').send('setup file unavailable\n');
    }
    const counts = answers.get(product.id) || { stable: 0, candidate: 0 };
    counts[answer.group] += 1;
    answers.set(product.id, counts);
    reply.note = answer.group;
    return reply.type('text/xml; charset=utf-8').send(answer.body);
  }

  app.get('/rest/v2/downloader/runtime', async (req, reply) => {
    const product = config.current.products.get(String(req.query.product_id ?? ''));
    if (!product) {
      reply.note = 'unknown product';
      return reply.code(404).type('text/plain; charset=utf-8').send('not found\n');
    }
    return sendRecord(reply, product, String(req.query.client_sign ?? ''));
  });

  // The static form <AppID>_<Channel>.xml: the stable record of the product that names it.
  app.get('/download/xml/:name', async (req, reply) => {
    const m = /^(.+)\.xml$/.exec(req.params.name);
    const product = m && [...config.current.products.values()].find((p) => p.staticNames.includes(m[1]));
    if (!product) return reply.code(404).type('text/plain; charset=utf-8').send('not found\n');
    return sendRecord(reply, product, '');
  });

  // Only the setup files the config names, by their file name.
  app.get('/download/:name', async (req, reply) => {
    for (const p of config.current.products.values()) {
      for (const release of [p.stable, p.candidate]) {
        if (release && release.setupFile && path.basename(release.setupFile) === req.params.name) {
          return reply.sendFile(path.basename(release.setupFile), path.dirname(release.setupFile),
            { acceptRanges: true, cacheControl: false, etag: false, dotfiles: 'deny' });
        }
      }
    }
    return reply.code(404).type('text/plain; charset=utf-8').send('not found\n');
  });

  for (const page of ['license.html', 'installed.html', 'banner.html', 'banner.png']) {
    app.get(`/${page}`, async (req, reply) => {
      const dir = config.current.pagesDir;
      if (!dir) return reply.code(404).type('text/plain; charset=utf-8').send('not found\n');
      return reply.sendFile(page, dir, { cacheControl: false, etag: false });
    });
  }

  app.post('/rest/v2/downloader/track', {
    onRequest: async (req, reply) => {
      if (!req.query.client_sign) {
        return reply.code(400).type('text/plain; charset=utf-8').send('client_sign missing\n');
      }
      if (req.headers['content-length'] === undefined) {
        return reply.code(411).type('text/plain; charset=utf-8').send('length required\n');
      }
      return undefined;
    },
  }, async (req, reply) => {
    const body = req.body;
    if (!Buffer.isBuffer(body) || body.length === 0) {
      return reply.code(400).type('text/plain; charset=utf-8').send('empty report\n');
    }
    const row = readReport(body, String(req.query.client_sign), Date.now());
    const fresh = await store.save(row);
    reply.note = `${fresh ? 'stored' : 'already stored'}${row.parsed ? '' : ' unparsable'}`;
    // A body that is no report is kept raw (and counted on the funnel page) but refused.
    if (!row.parsed) return reply.code(400).type('text/plain; charset=utf-8').send('not a usage report\n');
    return reply.type('text/plain; charset=utf-8').send('ok\n');
  });

  // The maker's pages: only with the token; without a configured token they are off.
  app.register(async (maker) => {
    maker.addHook('onRequest', async (req, reply) => {
      const secret = o.makerToken;
      if (!secret) return reply.code(404).type('text/plain; charset=utf-8').send('not found\n');
      const given = presentedToken(req.headers.authorization);
      if (given === null || !sameSecret(given, secret)) {
        return reply.code(401).header('WWW-Authenticate', 'Basic realm="maker", charset="UTF-8"')
          .type('text/plain; charset=utf-8').send('maker token required\n');
      }
      return undefined;
    });
    maker.get('/', async (req, reply) =>
      reply.type('text/html; charset=utf-8').send(indexPage([...config.current.products.values()])));
    maker.get('/funnel/:product', async (req, reply) => {
      const productId = req.params.product;
      if (!/^[1-9][0-9]{0,9}$/.test(productId)) return reply.code(404).type('text/plain; charset=utf-8').send('not found\n');
      const filter = readFilter(req.query);
      const data = await funnel(store, productId, filter);
      const html = funnelPage({ productId, product: config.current.products.get(productId), filter, data, answers: answers.get(productId) });
      return reply.type('text/html; charset=utf-8').send(html);
    });
    maker.get('/funnel/:product/data.json', async (req, reply) => {
      if (!/^[1-9][0-9]{0,9}$/.test(req.params.product)) return reply.code(404).type('text/plain; charset=utf-8').send('not found\n');
      const filter = readFilter(req.query);
      return funnel(store, req.params.product, filter);
    });
  }, { prefix: '/maker' });

  return app;
}

module.exports = { buildServer, presentedToken };
