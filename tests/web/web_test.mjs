// The web player in a real browser: Debian's Chromium, headless, driven
// through the DevTools protocol, on a page served from 127.0.0.1. What the
// page, its audio worklet, its WAV worker and the JS interface play is
// compared with tarvonel-wav's samples.
//
//   node tests/web/web_test.mjs BUILD_WEB TARVONEL_WAV
//
// Prints one line per check and exits with 1 when any fails. Saves
// screenshot.png and screenshot-phone.png into BUILD_WEB.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { launchBrowser, serve } from "./browser.mjs";

const [webDir, wavBin] = process.argv.slice(2).map((p) => path.resolve(p));
if (!webDir || !wavBin) {
  console.error("usage: node web_test.mjs BUILD_WEB TARVONEL_WAV");
  process.exit(2);
}
const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const fixtures = path.join(repo, "tests/fixtures");
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "tarvonel-web-"));

// --- tarvonel-wav, the reference ---------------------------------------------

function wavOf(song, args = []) {
  const out = path.join(scratch, "reference.wav");
  execFileSync(wavBin, [...args, "-o", out, song], { stdio: ["ignore", "ignore", "inherit"] });
  return fs.readFileSync(out);
}

function samplesOf(wav) {
  const data = wav.subarray(44);
  return Array.from(new Int16Array(data.buffer, data.byteOffset, data.length / 2));
}

function infoOf(song) {
  return JSON.parse(execFileSync(wavBin, ["--info", "--json", song], { encoding: "utf8" }));
}

// The reason tarvonel-wav gives for refusing a song.
function refusalOf(song) {
  const run = spawnSync(wavBin, ["-o", path.join(scratch, "refused.wav"), song], { encoding: "latin1" });
  const prefix = "tarvonel-wav: " + song + ": ";
  const line = run.stderr.split("\n").find((l) => l.startsWith(prefix));
  if (run.status !== 1 || !line) throw new Error("tarvonel-wav did not refuse " + song + ": " + run.stderr);
  return line.slice(prefix.length);
}

// --- Checks ----------------------------------------------------------------

let failures = 0;
async function check(name, body) {
  try {
    await body();
    console.log("ok - " + name);
  } catch (error) {
    failures++;
    console.log("FAILED - " + name + "\n    " + String(error.stack || error).replace(/\n/g, "\n    "));
  }
}

function expectEqual(got, want, what) {
  if (got !== want) throw new Error(what + ": got " + JSON.stringify(got) + ", want " + JSON.stringify(want));
}

function expectSamples(got, want, what) {
  expectEqual(got.length, want.length, what + ": sample count");
  for (let i = 0; i < want.length; i++) {
    if (got[i] !== want[i]) {
      throw new Error(what + ": sample " + i + " is " + got[i] + ", tarvonel-wav has " + want[i]);
    }
  }
}

// --- In the page -------------------------------------------------------------

// Renders seconds of a song through the player's worklet in an
// OfflineAudioContext at 44100 Hz, and gives the samples scaled back to 16
// bits (with the count of values that were not exact multiples of 1/32768).
async function renderInWorklet({ url, seconds, module }) {
  const wasm = await (await fetch(module)).arrayBuffer();
  const song = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const length = seconds * 44100;
  const context = new OfflineAudioContext(1, length, 44100);
  await context.audioWorklet.addModule("tarvonel.js");
  await context.audioWorklet.addModule("tarvonel-worklet.js");
  const node = new AudioWorkletNode(context, "tarvonel-player", {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [1],
    processorOptions: { wasm, song, loop: true, playing: true },
  });
  node.connect(context.destination);
  const data = (await context.startRendering()).getChannelData(0);
  const samples = new Array(length);
  let inexact = 0;
  for (let i = 0; i < length; i++) {
    const value = data[i] * 32768;
    if (!Number.isInteger(value)) inexact++;
    samples[i] = value;
  }
  return { samples, inexact, rate: context.sampleRate };
}

// The JS interface on the page, rendering as tarvonel-wav does: one frame
// period per call, the last one cut; looping for a given time, else once.
async function renderWithInterface({ url, seconds, module }) {
  const library = await Tarvonel.create({ wasm: module });
  const song = library.open(new Uint8Array(await (await fetch(url)).arrayBuffer()));
  song.setLoop(seconds !== null);
  const total = seconds !== null ? seconds * 44100 : song.frameCount * song.samplesPerFrame;
  const samples = [];
  while (samples.length < total) {
    const period = song.render(song.samplesPerFrame);
    for (let i = 0; i < period.length && samples.length < total; i++) samples.push(period[i]);
  }
  const info = song.info();
  song.close();
  let closed = "";
  try {
    song.render(1);
  } catch (error) {
    closed = error.message;
  }
  return { samples, info, closed, version: library.version };
}

async function refusalInInterface(bytes) {
  const library = await Tarvonel.create();
  try {
    library.open(new Uint8Array(bytes));
    return null;
  } catch (error) {
    return error.message;
  }
}

// Drops a file on the page as a file manager would.
async function dropFile({ name, bytes }) {
  const transfer = new DataTransfer();
  transfer.items.add(new File([new Uint8Array(bytes)], name));
  for (const type of ["dragenter", "dragover", "drop"]) {
    document.body.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }
}

// --- The run -------------------------------------------------------------------

const server = await serve({ "/": webDir, "/fixtures/": fixtures });
const browser = await launchBrowser();
const base = "http://127.0.0.1:" + server.address().port + "/";
try {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1000, height: 860 } });
  const page = await context.newPage();
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));
  page.on("console", (m) => {
    if (m.type() === "error") pageErrors.push(m.text());
  });
  page.on("response", (r) => {
    if (r.status() >= 400) pageErrors.push(r.url() + ": HTTP " + r.status());
  });
  await page.goto(base);
  const example = infoOf(path.join(repo, "examples/dawn.lha"));

  const modules = ["tarvonel.wasm", "tarvonel-simd.wasm"];
  await check("tarvonel.wasm and tarvonel-simd.wasm are at most 400 KB", () => {
    for (const module of modules) {
      const size = fs.statSync(path.join(webDir, module)).size;
      if (size > 400 * 1024) throw new Error(module + ": " + size + " bytes");
    }
  });

  await check("Chromium, which has wasm SIMD, is given tarvonel-simd.wasm", async () => {
    expectEqual(await page.evaluate(() => Tarvonel.wasmUrl), base + "tarvonel-simd.wasm", "Tarvonel.wasmUrl");
  });

  await check("the page opens with the example song's name and author", async () => {
    await page.waitForFunction((name) => document.getElementById("song-name").textContent === name, example.name, {
      timeout: 20000,
    });
    expectEqual(await page.textContent("#song-author"), example.author, "author");
    expectEqual(await page.textContent("#total"), "00:15", "length");
  });

  for (const [module, song] of modules.flatMap((m) => [
    [m, "dawn.ym"],
    [m, "dawn.lha"],
  ])) {
    await check("10 s of " + song + " through the audio worklet on " + module + " equal tarvonel-wav --seconds 10", async () => {
      const got = await page.evaluate(renderInWorklet, { url: song, seconds: 10, module });
      expectEqual(got.rate, 44100, "the context's rate");
      expectEqual(got.inexact, 0, "values that are not 16-bit samples");
      expectSamples(got.samples, samplesOf(wavOf(path.join(repo, "examples", song), ["--seconds", "10"])), song);
    });
  }

  // The example songs, and songs of every kind the play loader adds.
  const songs = [
    ["dawn.ym", path.join(repo, "examples/dawn.ym")],
    ["dawn.lha", path.join(repo, "examples/dawn.lha")],
    ...["ym2-drum", "ym3b-loop", "ym5-drums", "ym6-drums-4bit", "ym6-drums-signed", "ym6-frame-major"].map((n) => [
      "fixtures/play/" + n + ".ym",
      path.join(fixtures, "play", n + ".ym"),
    ]),
  ];
  for (const [module, [url, file]] of modules.flatMap((m) => songs.map((song) => [m, song]))) {
    await check("the JS interface on " + module + " plays " + url + " as tarvonel-wav does", async () => {
      const once = await page.evaluate(renderWithInterface, { url, seconds: null, module });
      expectSamples(once.samples, samplesOf(wavOf(file)), url + " once through");
      const info = infoOf(file);
      for (const key of ["name", "author", "comment", "type", "player", "durationMs"]) {
        expectEqual(once.info[key], info[key], "info()." + key);
      }
      expectEqual(once.closed, "the song is closed", "render after close");
      const looped = await page.evaluate(renderWithInterface, { url, seconds: 3, module });
      expectSamples(looped.samples, samplesOf(wavOf(file, ["--seconds", "3"])), url + " for 3 s");
    });
  }

  const noise = Buffer.alloc(300);
  for (let i = 0; i < noise.length; i++) noise[i] = (i * 151 + 7) & 255;
  const noisePath = path.join(scratch, "noise.ym");
  fs.writeFileSync(noisePath, noise);
  const truncated = fs.readFileSync(path.join(repo, "examples/dawn.lha")).subarray(0, 200);
  const truncatedPath = path.join(scratch, "cut.lha");
  fs.writeFileSync(truncatedPath, truncated);

  await check("lib.open refuses what tarvonel-wav refuses, with the same reason", async () => {
    for (const [bytes, file] of [
      [noise, noisePath],
      [truncated, truncatedPath],
    ]) {
      expectEqual(await page.evaluate(refusalInInterface, Array.from(bytes)), refusalOf(file), path.basename(file));
    }
  });

  await check("a refused file shows its reason, and the page keeps working", async () => {
    await page.setInputFiles("#file", { name: "noise.ym", mimeType: "application/octet-stream", buffer: noise });
    await page.waitForSelector("#message:not([hidden])");
    expectEqual(await page.textContent("#message"), "noise.ym: " + refusalOf(noisePath), "message");
    expectEqual(await page.textContent("#song-name"), example.name, "the song kept");
    const blocks = fs.readFileSync(path.join(fixtures, "blocks.ym.lzh"));
    await page.evaluate(dropFile, { name: "blocks.ym.lzh", bytes: Array.from(blocks) });
    const name = infoOf(path.join(fixtures, "blocks.ym.lzh")).name;
    await page.waitForFunction((n) => document.getElementById("song-name").textContent === n, name);
    expectEqual(await page.isHidden("#message"), true, "the message is gone");
  });

  await check("Download WAV renders in a worker what tarvonel-wav writes", async () => {
    await page.setInputFiles("#file", path.join(repo, "examples/dawn.lha"));
    await page.waitForFunction((n) => document.getElementById("song-name").textContent === n, example.name);
    const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
    expectEqual(download.suggestedFilename(), "dawn.wav", "file name");
    const saved = path.join(scratch, "downloaded.wav");
    await download.saveAs(saved);
    const got = fs.readFileSync(saved);
    const want = wavOf(path.join(repo, "examples/dawn.lha"));
    expectEqual(got.length, want.length, "bytes");
    expectEqual(Buffer.compare(got, want), 0, "the WAV's bytes");
  });

  await check("space plays and pauses, the arrows move 5 s, L loops", async () => {
    await page.keyboard.press("Space");
    await page.waitForFunction(() => document.getElementById("elapsed").textContent >= "00:01", null, {
      timeout: 15000,
    });
    expectEqual(await page.getAttribute("#play", "aria-pressed"), "true", "playing");
    await page.keyboard.press("Space");
    expectEqual(await page.getAttribute("#play", "aria-pressed"), "false", "paused");
    const before = Number(await page.inputValue("#seek"));
    await page.keyboard.press("ArrowRight");
    const after = Number(await page.inputValue("#seek"));
    if (Math.abs(after - before - 5000) > 40) throw new Error("→ moved from " + before + " to " + after);
    await page.keyboard.press("ArrowLeft");
    const back = Number(await page.inputValue("#seek"));
    if (Math.abs(back - before) > 40) throw new Error("← moved from " + after + " to " + back);
    await page.keyboard.press("l");
    expectEqual(await page.isChecked("#loop"), true, "loop after L");
    await page.keyboard.press("l");
    expectEqual(await page.isChecked("#loop"), false, "loop after L again");
  });

  await check("at its end the song stops, and play starts it again", async () => {
    for (let i = 0; i < 4; i++) await page.keyboard.press("ArrowRight");
    expectEqual(Number(await page.inputValue("#seek")), example.durationMs - 20, "→ at the end: the last frame");
    await page.keyboard.press("Space");
    await page.waitForFunction(() => document.getElementById("play").getAttribute("aria-pressed") === "false");
    expectEqual(await page.textContent("#elapsed"), "00:15", "elapsed at the end");
    await page.keyboard.press("Space");
    await page.waitForFunction(() => document.getElementById("elapsed").textContent === "00:01", null, {
      timeout: 15000,
    });
    await page.keyboard.press("Space");
  });

  await check("the voices are drawn while the song plays", async () => {
    await page.keyboard.press("Space");
    await page.waitForTimeout(1500);
    const lit = await page.evaluate(() => {
      const c = document.getElementById("voices");
      const pixels = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      let count = 0;
      for (let i = 3; i < pixels.length; i += 4) if (pixels[i] !== 0) count++;
      return count;
    });
    if (lit < 2000) throw new Error("only " + lit + " pixels drawn");
    await page.screenshot({ path: path.join(webDir, "screenshot.png"), fullPage: true });
  });

  await check("the page fits a phone-width screen", async () => {
    const phone = await browser.newContext({
      viewport: { width: 360, height: 780 },
      deviceScaleFactor: 2,
      isMobile: true,
      hasTouch: true,
    });
    const small = await phone.newPage();
    await small.goto(base);
    await small.waitForFunction((n) => document.getElementById("song-name").textContent === n, example.name);
    await small.tap("#play");
    await small.waitForTimeout(1500);
    const overflow = await small.evaluate(() => {
      const width = document.documentElement.clientWidth;
      const wide = [...document.querySelectorAll("body *")].filter((e) => e.getBoundingClientRect().right > width + 0.5);
      return wide.map((e) => e.tagName.toLowerCase() + (e.id ? "#" + e.id : "")).join(", ");
    });
    if (overflow !== "") throw new Error("wider than the screen: " + overflow);
    await small.screenshot({ path: path.join(webDir, "screenshot-phone.png"), fullPage: true });
    await phone.close();
  });

  await check("nothing went wrong on the page", () => {
    if (pageErrors.length > 0) throw new Error(pageErrors.join("\n"));
  });
} finally {
  await browser.close();
  server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}

console.log(failures === 0 ? "all web checks passed" : failures + " web check(s) failed");
process.exit(failures === 0 ? 0 : 1);
