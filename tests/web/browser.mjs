// What the web tests and the browser benchmark share: a static file server
// on 127.0.0.1, and Debian's Chromium, headless, driven by playwright-core.
// No browser is ever downloaded: only /usr/bin/chromium is started.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";

import { chromium } from "playwright-core";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
  ".png": "image/png",
};

// Serves each URL prefix from its folder, on a free port of 127.0.0.1. Only
// files inside the folders are served.
export function serve(roots) {
  const prefixes = Object.keys(roots).sort((a, b) => b.length - a.length);
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    let pathname = decodeURIComponent(url.pathname);
    if (pathname.endsWith("/")) pathname += "index.html";
    const prefix = prefixes.find((p) => pathname.startsWith(p));
    const root = prefix && path.resolve(roots[prefix]);
    const file = root && path.resolve(root, "." + pathname.slice(prefix.length - 1));
    if (request.method !== "GET" || !file || !file.startsWith(root + path.sep)) {
      response.writeHead(404).end();
      return;
    }
    fs.readFile(file, (error, body) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, {
        "Content-Type": TYPES[path.extname(file)] || "application/octet-stream",
        "Cache-Control": "no-store",
      });
      response.end(body);
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

export function launchBrowser() {
  const args = ["--headless=new", "--mute-audio", "--no-first-run", "--disable-gpu"];
  // Chromium's sandbox cannot run as root, which CI machines are.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  return chromium.launch({ executablePath: "/usr/bin/chromium", headless: false, args });
}

// The resident memory of the browser's processes, in bytes: every process
// below this one (the browser and its renderers, GPU and utility processes).
export function browserMemory() {
  const parents = new Map();
  for (const pid of fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = fs.readFileSync("/proc/" + pid + "/stat", "utf8");
      // The command may hold spaces and brackets: the fields follow the last ")".
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(pid), Number(fields[1]));
    } catch {
      // The process has gone.
    }
  }
  const below = (pid) => {
    for (let p = parents.get(pid); p !== undefined && p > 1; p = parents.get(p)) {
      if (p === process.pid) return true;
    }
    return false;
  };
  let total = 0;
  for (const pid of parents.keys()) {
    if (!below(pid)) continue;
    try {
      const status = fs.readFileSync("/proc/" + pid + "/status", "utf8");
      const rss = /^VmRSS:\s+(\d+) kB/m.exec(status);
      if (rss) total += Number(rss[1]) * 1024;
    } catch {
      // The process has gone.
    }
  }
  return total;
}
