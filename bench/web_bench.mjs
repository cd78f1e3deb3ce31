// Runs bench/web_bench.html in headless Chromium and, in the same run and
// alternating with it, the native library through tarvonel-wav as the peer.
// Prints medians as times real time.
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
const url = "http://127.0.0.1:" + server.address().port + "/web_bench.html?seconds=" + SECONDS;
const fresh = [];
const into = [];
const native = [];
try {
  for (let s = 0; s < SESSIONS; s++) {
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.benchResult !== undefined, null, { timeout: 600000 });
    const r = await page.evaluate(() => window.benchResult);
    await page.close();
    if (r.error) throw new Error(r.error);
    fresh.push(...r.fresh.map((t) => r.audioSeconds / t));
    into.push(...r.into.map((t) => r.audioSeconds / t));
    for (let k = 0; k < 3; k++) native.push(SECONDS / nativeRound());
  }
} finally {
  await browser.close();
  server.close();
}

const x = (v) => Math.round(v) + "x";
console.log("dawn.ym looped for " + SECONDS + " s of audio, " + SESSIONS + " page loads of 7 rounds each:");
console.log("  JS interface in Chromium, render(count):       median " + x(median(fresh)) + " real time" +
  " (" + x(Math.min(...fresh)) + " to " + x(Math.max(...fresh)) + ")");
console.log("  JS interface in Chromium, render(count, into): median " + x(median(into)) + " real time" +
  " (" + x(Math.min(...into)) + " to " + x(Math.max(...into)) + ")");
console.log("  peer: native tarvonel-wav --seconds " + SECONDS + " to /dev/null: median " + x(median(native)) +
  " real time (" + x(Math.min(...native)) + " to " + x(Math.max(...native)) + ")");
const worst = Math.min(median(fresh), median(into));
console.log(worst >= 500 ? "at least 500x real time: yes" : "BELOW 500x real time");
process.exit(worst >= 500 ? 0 : 1);
