'use strict';
// The funnel page: plain HTML with the daily chart drawn here as inline SVG, so the page
// needs no script, no outside file and nothing from the network to show its numbers.
const { escapeXml: esc } = require('./record');
const { isoDay } = require('./funnel');

const STYLE = `
body{font-family:sans-serif;margin:16px 24px;color:#1d2733;background:#f6f8fa}
h1{font-size:22px;margin:0 0 4px} h2{font-size:16px;margin:22px 0 8px}
table{border-collapse:collapse;background:#fff} td,th{padding:4px 10px;border:1px solid #d5dbe1;text-align:left}
td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}
.bar{display:inline-block;height:12px;background:#1398f0;vertical-align:middle}
form{margin:10px 0;padding:8px;background:#fff;border:1px solid #d5dbe1;display:inline-block}
form label{margin-right:10px} .facts span{display:inline-block;margin-right:24px}
.note{color:#5a6570;font-size:13px}`;

function number(n) {
  return n === null || n === undefined ? '-' : Math.round(n).toLocaleString('en-US');
}

function percentOf(n, total) {
  return total > 0 ? `${((100 * n) / total).toFixed(1)}%` : '-';
}

// Bars per day: started (light) and installed (dark), with the day under every 7th bar.
function dailyChart(daily) {
  const w = 760;
  const h = 200;
  const left = 40;
  const bottom = 24;
  const max = Math.max(1, ...daily.map((d) => d.started));
  const step = (w - left - 10) / Math.max(1, daily.length);
  const bar = Math.max(2, step * 0.8);
  const y = (v) => h - bottom - ((h - bottom - 10) * v) / max;
  let out = `<svg id="daily-chart" xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}" role="img" aria-label="reports per day">`;
  out += `<rect x="0" y="0" width="${w}" height="${h}" fill="#fff"/>`;
  out += `<line x1="${left}" y1="${h - bottom}" x2="${w - 10}" y2="${h - bottom}" stroke="#8896a4"/>`;
  out += `<text x="${left - 6}" y="${y(max) + 4}" font-size="11" text-anchor="end">${max}</text>`;
  out += `<text x="${left - 6}" y="${h - bottom + 4}" font-size="11" text-anchor="end">0</text>`;
  daily.forEach((d, i) => {
    const x = left + i * step + (step - bar) / 2;
    out += `<rect class="started" x="${x.toFixed(1)}" y="${y(d.started).toFixed(1)}" width="${bar.toFixed(1)}" height="${(h - bottom - y(d.started)).toFixed(1)}" fill="#a9d6f7"><title>${d.day}: ${d.started} started</title></rect>`;
    out += `<rect class="installed" x="${x.toFixed(1)}" y="${y(d.installed).toFixed(1)}" width="${bar.toFixed(1)}" height="${(h - bottom - y(d.installed)).toFixed(1)}" fill="#1466a8"><title>${d.day}: ${d.installed} installed</title></rect>`;
    if ((i % 7 === 0 && i < daily.length - 4) || i === daily.length - 1) {
      out += `<text x="${(x + bar / 2).toFixed(1)}" y="${h - 8}" font-size="10" text-anchor="middle">${d.day.slice(5)}</text>`;
    }
  });
  out += '</svg>';
  return out;
}

function options(values, chosen, all) {
  return [`<option value="">${all}</option>`]
    .concat(values.map((v) => `<option value="${esc(v)}"${v === chosen ? ' selected' : ''}>${esc(v === '' ? '(empty)' : v)}</option>`))
    .join('');
}

function rolloutText(product, answers) {
  if (!product) return 'not in the config';
  const stable = product.stable.version || '(no version)';
  if (!product.candidate) return `everyone gets ${esc(stable)}`;
  const cand = product.candidate.version || '(no version)';
  const counts = answers ? ` &middot; runtime answers since start: stable ${number(answers.stable)}, candidate ${number(answers.candidate)}` : '';
  if (product.killSwitch) {
    return `<b>kill switch on</b>: everyone gets ${esc(stable)} (candidate ${esc(cand)} held back)${counts}`;
  }
  return `candidate ${esc(cand)} for <b id="rollout-percent">${product.percent}%</b> of machines, stable ${esc(stable)} for the rest${counts}`;
}

function funnelPage({ productId, product, filter, data, answers }) {
  const started = data.stages[0].count;
  const name = product && product.common.name ? product.common.name : `product ${productId}`;
  const rows = data.stages.map((s, i) => {
    const prev = i === 0 ? s.count : data.stages[i - 1].count;
    const width = started > 0 ? Math.round((300 * s.count) / started) : 0;
    return `<tr id="stage-${s.key}"><td>${esc(s.label)}</td><td class="n count">${s.count}</td><td class="n">${percentOf(s.count, started)}</td>`
      + `<td class="n">${i === 0 ? '' : percentOf(s.count, prev)}</td><td><span class="bar" style="width:${width}px"></span></td></tr>`;
  }).join('');
  const losses = data.losses.length === 0 ? '<tr><td colspan="4">nobody lost</td></tr>' : data.losses.map((l) =>
    `<tr class="loss"><td>${esc(l.stage)}</td><td class="n code">${l.code ?? '-'}</td><td>${esc(l.meaning)}</td><td class="n count">${l.count}</td></tr>`).join('');
  const closed = data.closed.map((c) => `<tr class="closed"><td>${esc(c.page)}</td><td class="n count">${c.count}</td></tr>`).join('');
  const versions = data.versions.map((v) => {
    const role = product && product.candidate && v.version === product.candidate.version ? 'candidate'
      : product && v.version === product.stable.version ? 'stable' : '';
    return `<tr class="version" data-version="${esc(v.version ?? '')}"><td>${esc(v.version ?? '-')}</td><td>${role}</td><td class="n count">${v.started}</td>`
      + `<td class="n">${percentOf(v.started, started)}</td><td class="n">${v.installed}</td><td class="n">${percentOf(v.installed, v.started)}</td></tr>`;
  }).join('');
  const speed = data.medianSpeed === null ? '-' : `${number(data.medianSpeed / 1024)} KiB/s`;
  const time = data.medianTime === null ? '-' : `${number(data.medianTime)} s`;
  return `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Install funnel: ${esc(name)}</title><style>${STYLE}</style></head><body>
<h1>Install funnel: ${esc(name)} (${esc(productId)})</h1>
<div class="note">reports received ${isoDay(filter.from)} to ${isoDay(filter.to)} (UTC)${filter.version ? `, version ${esc(filter.version)}` : ''}${filter.language ? `, language ${esc(filter.language)}` : ''}</div>
<form method="get">
<label>from <input type="date" name="from" value="${isoDay(filter.from)}"></label>
<label>to <input type="date" name="to" value="${isoDay(filter.to)}"></label>
<label>version <select name="version">${options(data.versionChoices, filter.version, 'all')}</select></label>
<label>language <select name="language">${options(data.languageChoices, filter.language, 'all')}</select></label>
<button type="submit">show</button></form>
<h2>Roll-out</h2><div id="rollout">${rolloutText(product, answers)}</div>
<h2>Funnel</h2>
<table id="funnel"><tr><th>stage</th><th class="n">runs</th><th class="n">of started</th><th class="n">of previous</th><th></th></tr>${rows}</table>
<h2>Facts</h2><div class="facts">
<span>median download speed: <b id="median-speed">${speed}</b></span>
<span>median download time: <b id="median-time">${time}</b></span>
<span>crashes: <b id="crashes">${data.crashes}</b></span>
<span>unparsable reports (all products): <b id="unparsed">${data.unparsed}</b></span></div>
<h2>Where users were lost</h2>
<table id="losses"><tr><th>at</th><th class="n">code</th><th>meaning</th><th class="n">runs</th></tr>${losses}</table>
<h2>Closed the window on (runs that did not install)</h2>
<table id="closed"><tr><th>page</th><th class="n">runs</th></tr>${closed}</table>
<h2>By version</h2>
<table id="versions"><tr><th>version</th><th>role</th><th class="n">started</th><th class="n">share</th><th class="n">installed</th><th class="n">rate</th></tr>${versions}</table>
<h2>Per day</h2>
<div class="note">light: started, dark: installed</div>
${dailyChart(data.daily)}
</body></html>
`;
}

function indexPage(products) {
  const items = products.map((p) => `<li><a href="/maker/funnel/${esc(p.id)}">${esc(p.common.name || p.id)} (${esc(p.id)})</a></li>`).join('');
  return `<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>Install funnels</title><style>${STYLE}</style></head><body><h1>Install funnels</h1><ul>${items}</ul></body></html>\n`;
}

module.exports = { funnelPage, indexPage };
