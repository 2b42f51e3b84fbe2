'use strict';
// Names the process that listens on a local TCP port, from /proc, for the one line that
// says why the service cannot start.
const fs = require('node:fs');

function listeningInodes(port) {
  const inodes = new Set();
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text;
    try {
      text = fs.readFileSync(table, 'utf8');
    } catch {
      continue;
    }
    for (const line of text.split('\n').slice(1)) {
      const cols = line.trim().split(/\s+/);
      if (cols.length < 10) continue;
      // local address HEX:PORT, state 0A = LISTEN, inode in column 10
      if (parseInt(cols[1].split(':').pop(), 16) === port && cols[3] === '0A') inodes.add(cols[9]);
    }
  }
  return inodes;
}

function portHolder(port) {
  const links = new Set([...listeningInodes(port)].map((i) => `socket:[${i}]`));
  if (links.size === 0) return 'another socket (no listener found; the port may be closing)';
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    let fds;
    try {
      fds = fs.readdirSync(`/proc/${pid}/fd`);
    } catch {
      continue;
    }
    for (const fd of fds) {
      try {
        if (!links.has(fs.readlinkSync(`/proc/${pid}/fd/${fd}`))) continue;
        const cmd = fs.readFileSync(`/proc/${pid}/cmdline`).toString('utf8').split('\0').join(' ').trim();
        return `pid ${pid} (${cmd.slice(0, 200) || '?'})`;
      } catch {
        // the process ended meanwhile
      }
    }
  }
  return 'a process this user cannot see';
}

module.exports = { portHolder };
