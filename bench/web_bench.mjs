// Runs bench/web_bench.html in headless Chromium on both modules and, in the
// same run and alternating with them, the native library through tarvonel-wav
// (to /dev/null, the whole process) as the peer. Prints medians as times real
// time.
//
//   node bench/web_bench.mjs BUILD_WEB TARVONEL_WAV
import { execFileSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { launchBrowser, serve } from "../tests/web/browser.mjs";

const [webDir, wavBin] = process.argv.slice(2).map((p) => path.resolve(p));
const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const SECONDS = 120;
const SESSIONS = 3;

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function nativeRound() {
  const start = process.hrtime.bigint();
  execFileSync(wavBin, ["--seconds", String(SECONDS), "-o", "/dev/null", path.join(repo, "examples/dawn.ym")]);
  return Number(process.hrtime.bigint() - start) / 1e9;
}

const server = await serve({ "/": webDir });
const browser = await launchBrowser();
const modules = ["tarvonel.wasm", "tarvonel-simd.wasm"];
const figures = Object.fromEntries(modules.map((m) => [m, { fresh: [], into: [] }]));
const native = [];
try {
  for (let s = 0; s < SESSIONS; s++) {
    for (const module of modules) {
      const page = await browser.newPage();
      await page.goto("http://127.0.0.1:" + server.address().port + "/web_bench.html?seconds=" + SECONDS + "&module=" + module);
      await page.waitForFunction(() => window.benchResult !== undefined, null, { timeout: 600000 });
      const r = await page.evaluate(() => window.benchResult);
      await page.close();
      if (r.error) throw new Error(r.error);
      figures[module].fresh.push(...r.fresh.map((t) => r.audioSeconds / t));
      figures[module].into.push(...r.into.map((t) => r.audioSeconds / t));
    }
    for (let k = 0; k < 3; k++) native.push(SECONDS / nativeRound());
  }
} finally {
  await browser.close();
  server.close();
}

const x = (v) => Math.round(v) + "x";
const line = (what, values) =>
  console.log("  " + what.padEnd(46) + "median " + x(median(values)) + " real time (" + x(Math.min(...values)) +
    " to " + x(Math.max(...values)) + ")");
console.log("dawn.ym looped for " + SECONDS + " s of audio, " + SESSIONS + " page loads of 7 rounds per module:");
for (const module of modules) {
  line(module + ", render(count):", figures[module].fresh);
  line(module + ", render(count, into):", figures[module].into);
}
line("peer: native tarvonel-wav --seconds " + SECONDS + ":", native);
const worst = Math.min(...modules.flatMap((m) => [median(figures[m].fresh), median(figures[m].into)]));
console.log(worst >= 500 ? "every median at least 500x real time: yes" : "BELOW 500x real time");
process.exit(worst >= 500 ? 0 : 1);
