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

import { browserMemory, launchBrowser, serve } from "./browser.mjs";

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

// The left and right channels of a stereo WAV.
function channelsOf(wav) {
  const all = samplesOf(wav);
  return [all.filter((_, i) => i % 2 === 0), all.filter((_, i) => i % 2 === 1)];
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

// The pixels drawn in the voices' canvas.
function litPixels() {
  const c = document.getElementById("voices");
  const pixels = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
  let count = 0;
  for (let i = 3; i < pixels.length; i += 4) if (pixels[i] !== 0) count++;
  return count;
}

// Renders seconds of a song through the player's worklet in stereo in an
// OfflineAudioContext at rate, with the worklet's output options, and gives
// each channel's samples scaled back to 16 bits (with the count of values
// that were not exact multiples of 1/32768). With change, the message
// change.message goes to the worklet at sample frame change.at (a multiple
// of 128), and the rendering waits for its answer.
async function renderInWorklet({ url, seconds, module, rate = 44100, options = {}, change = null }) {
  const wasm = await (await fetch(module)).arrayBuffer();
  const song = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const length = seconds * rate;
  const context = new OfflineAudioContext(2, length, rate);
  await context.audioWorklet.addModule("tarvonel.js");
  await context.audioWorklet.addModule("tarvonel-worklet.js");
  const node = new AudioWorkletNode(context, "tarvonel-player", {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    processorOptions: Object.assign({ wasm, song, loop: true, playing: true, quality: "exact" }, options),
  });
  node.connect(context.destination);
  if (change !== null) {
    context.suspend(change.at / rate).then(async () => {
      const answered = new Promise((resolve) => (node.port.onmessage = resolve));
      node.port.postMessage(change.message);
      await answered;
      context.resume();
    });
  }
  const buffer = await context.startRendering();
  let inexact = 0;
  const channels = [0, 1].map((c) =>
    Array.from(buffer.getChannelData(c), (v) => {
      const value = v * 32768;
      if (!Number.isInteger(value)) inexact++;
      return value;
    }),
  );
  return { left: channels[0], right: channels[1], inexact, rate: context.sampleRate };
}

// The JS interface reading a song in stereo at rate with read calls of
// random sizes, its output changed by change.apply(song) at sample frame
// change.at.
async function readWithInterface({ url, seconds, module, rate, stereo, change, quality = "exact" }) {
  const library = await Tarvonel.create({ wasm: module });
  const song = library.open(new Uint8Array(await (await fetch(url)).arrayBuffer()));
  song.setLoop(true);
  song.setOutput(rate, 2);
  song.setStereo(stereo);
  song.setQuality(quality);
  const total = seconds * rate;
  const out = [[], []];
  let seed = 12345;
  while (out[0].length < total) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    let n = Math.min(1 + (seed % 3000), total - out[0].length);
    if (out[0].length < change.at) n = Math.min(n, change.at - out[0].length);
    const block = song.read(n);
    for (let i = 0; i < block.length; i++) out[i % 2].push(block[i] * 32768);
    if (out[0].length === change.at) {
      song.setStereo(change.layout);
      song.setVoiceMask(change.mask);
    }
  }
  song.close();
  return { left: out[0], right: out[1] };
}

// The JS interface on the page, rendering as tarvonel-wav does: one frame
// period per call, the last one cut; looping for a given time, else once.
async function renderWithInterface({ url, seconds, module }) {
  const library = await Tarvonel.create({ wasm: module });
  const song = library.open(new Uint8Array(await (await fetch(url)).arrayBuffer()));
  song.setLoop(seconds !== null);
  const total = seconds !== null ? seconds * 44100 : song.frameStart(song.frameCount);
  const samples = [];
  for (let k = 0; samples.length < total; k++) {
    const period = song.render(song.frameStart(k + 1) - song.frameStart(k));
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

// Drops files on the page as a file manager would: {name, bytes} or a list
// of them, dropped together.
async function dropFile(files) {
  const transfer = new DataTransfer();
  for (const { name, bytes } of Array.isArray(files) ? files : [files]) {
    transfer.items.add(new File([new Uint8Array(bytes)], name));
  }
  for (const type of ["dragenter", "dragover", "drop"]) {
    document.body.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }
}

// A stand-in for the browser's save picker (the File System Access API):
// each save is recorded in window.__saves with its name, size, an FNV-1a
// hash of its bytes, and whether it was closed or aborted. Also records the
// page's worklet nodes in window.__nodes, each with the options it was made
// with (__options), the messages the page sent it (__sent) and the last
// state it reported (__state).
function standIns() {
  window.__saves = [];
  window.showSaveFilePicker = async (options) => {
    const save = { name: options.suggestedName, size: 0, hash: 0x811c9dc5, closed: false, aborted: false };
    window.__saves.push(save);
    return {
      createWritable: async () => ({
        async write(data) {
          const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
          let h = save.hash;
          for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 16777619);
          save.hash = h >>> 0;
          save.size += bytes.length;
        },
        async close() {
          save.closed = true;
        },
        async abort() {
          save.aborted = true;
        },
      }),
    };
  };
  window.__nodes = [];
  const Node = window.AudioWorkletNode;
  window.AudioWorkletNode = class extends Node {
    constructor(...args) {
      super(...args);
      this.__options = args[2];
      this.__sent = [];
      this.__state = null;
      const post = this.port.postMessage.bind(this.port);
      this.port.postMessage = (message, ...rest) => {
        this.__sent.push(message);
        post(message, ...rest);
      };
      this.port.addEventListener("message", (event) => {
        if (event.data.type === "state") this.__state = event.data;
      });
      window.__nodes.push(this);
    }
  };
  // The Media Session's handlers, so that a test can press the media keys.
  window.__media = {};
  if (navigator.mediaSession) {
    const set = navigator.mediaSession.setActionHandler.bind(navigator.mediaSession);
    navigator.mediaSession.setActionHandler = (action, handler) => {
      window.__media[action] = handler;
      set(action, handler);
    };
  }
  // The last node of the page's own sound (not of an OfflineAudioContext).
  window.__pageNode = () => window.__nodes.filter((n) => !(n.context instanceof OfflineAudioContext)).at(-1);
}

function fnv(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 16777619);
  return h >>> 0;
}

// The FNV-1a hash and size of what tarvonel-wav writes for a song, read as it
// comes, so that a WAV of hundreds of megabytes is never held whole.
function wavDigest(song) {
  const out = path.join(scratch, "digest.wav");
  execFileSync(wavBin, ["-o", out, song], { stdio: ["ignore", "ignore", "inherit"] });
  const fd = fs.openSync(out, "r");
  const chunk = Buffer.alloc(1 << 20);
  let h = 0x811c9dc5;
  let size = 0;
  for (let n; (n = fs.readSync(fd, chunk, 0, chunk.length, null)) > 0; size += n) {
    for (let i = 0; i < n; i++) h = Math.imul(h ^ chunk[i], 16777619);
  }
  fs.closeSync(fd);
  fs.rmSync(out);
  return { hash: h >>> 0, size };
}

// A YM6 song of `frames` frames at `rate` frames a second whose voice A plays
// a tone that moves every frame: at 1 frame a second, a long song in a small
// file.
function ym6Song({ name, frames, rate, period = null }) {
  const head = Buffer.alloc(34);
  head.write("YM6!VoRtIxE!", 0, "latin1");
  head.writeUInt32BE(frames, 12);
  head.writeUInt32BE(1, 16); // interleaved
  head.writeUInt16BE(0, 20);
  head.writeUInt32BE(2000000, 22);
  head.writeUInt16BE(rate, 26);
  head.writeUInt32BE(0, 28);
  head.writeUInt16BE(0, 32);
  const texts = Buffer.from(name + "\0Tester\0\0", "latin1");
  const stream = Buffer.alloc(16 * frames);
  for (let f = 0; f < frames; f++) {
    stream[f] = period === null ? 40 + (f % 50) : period; // register 0
    stream[7 * frames + f] = 0x3e; // tone A only
    stream[8 * frames + f] = 12; // volume A
    stream[13 * frames + f] = 0xff;
  }
  return Buffer.concat([head, texts, stream, Buffer.from("End!", "latin1")]);
}

// --- The run -------------------------------------------------------------------

const server = await serve({ "/": webDir, "/fixtures/": fixtures });
const browser = await launchBrowser();
const base = "http://127.0.0.1:" + server.address().port + "/";
try {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1000, height: 860 } });
  await context.addInitScript(standIns);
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
  await check("tarvonel.wasm and tarvonel-simd.wasm are at most 420 KB", () => {
    for (const module of modules) {
      const size = fs.statSync(path.join(webDir, module)).size;
      if (size > 420 * 1024) throw new Error(module + ": " + size + " bytes");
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

  await check("the banner names the kinds the library's table says it plays", async () => {
    const table = await page.evaluate(async () => {
      const lib = await Tarvonel.create();
      return lib.formats().map((f) => ({ name: f.name, flags: f.flags }));
    });
    const names = (container) =>
      table.filter((f) => f.flags & 1 && Boolean(f.flags & 4) === container).map((f) => f.name);
    const kinds = names(false);
    expectEqual(kinds.includes("YM6") && kinds.includes("PSG") && !kinds.includes("YM4"), true, "the table");
    expectEqual(
      await page.textContent("#song-kinds"),
      kinds.slice(0, -1).join(", ") + " and " + kinds.at(-1),
      "the kinds",
    );
    expectEqual(await page.textContent("#song-containers"), names(true).join(" and "), "the archives");
  });

  for (const [module, song] of modules.flatMap((m) => [
    [m, "dawn.ym"],
    [m, "dawn.lha"],
  ])) {
    await check("10 s of " + song + " through the audio worklet on " + module + " equal tarvonel-wav --seconds 10", async () => {
      const got = await page.evaluate(renderInWorklet, { url: song, seconds: 10, module });
      expectEqual(got.rate, 44100, "the context's rate");
      expectEqual(got.inexact, 0, "values that are not 16-bit samples");
      const want = samplesOf(wavOf(path.join(repo, "examples", song), ["--seconds", "10"]));
      // A YM song's own layout is mono: both channels carry it.
      expectSamples(got.left, want, song + ", left");
      expectSamples(got.right, want, song + ", right");
    });
  }

  // Stereo at the rates sound cards run at, with voices muted and the other
  // chip, as tarvonel-wav writes it with the same options.
  const stereoCases = [
    ["fixtures/play/vtx-ay.vtx", 48000, { layout: "acb", separation: 60, mask: 5, chip: "ym" }],
    ["fixtures/play/psg-all.psg", 96000, {}],
    ["dawn.lha", 22050, { layout: "bca", mask: 6, chip: "ay" }],
  ];
  for (const [url, rate, options] of stereoCases) {
    const args = ["--seconds", "3", "--rate", String(rate), "--stereo", options.layout || "auto"];
    if (options.separation !== undefined) args.push("--separation", String(options.separation));
    if (options.mask !== undefined) args.push("--solo", ["a", "b", "c"].filter((_, v) => options.mask & (1 << v)).join(""));
    if (options.chip !== undefined) args.push("--chip", options.chip);
    await check("the worklet at " + rate + " Hz plays " + url + " as tarvonel-wav " + args.slice(2).join(" ") + " writes", async () => {
      const got = await page.evaluate(renderInWorklet, { url, seconds: 3, module: "tarvonel-simd.wasm", rate, options });
      expectEqual(got.rate, rate, "the context's rate");
      expectEqual(got.inexact, 0, "values that are not 16-bit samples");
      const file = url.startsWith("fixtures/") ? path.join(fixtures, url.slice(9)) : path.join(repo, "examples", url);
      const [left, right] = channelsOf(wavOf(file, args));
      expectSamples(got.left, left, "left");
      expectSamples(got.right, right, "right");
    });
  }

  // A ZX Spectrum AY file: its Z80 program run in the browser's module too
  // (the fixture's first 2 s, before its fade).
  await check("the worklet plays an AY file's song as tarvonel-wav writes it", async () => {
    const url = "fixtures/ay-counter.ay";
    const got = await page.evaluate(renderInWorklet, { url, seconds: 2, module: "tarvonel-simd.wasm", rate: 44100, options: { layout: "abc" } });
    expectEqual(got.inexact, 0, "values that are not 16-bit samples");
    const [left, right] = channelsOf(wavOf(path.join(fixtures, url.slice(9)), ["--seconds", "2", "--stereo", "abc"]));
    expectSamples(got.left, left, "left");
    expectSamples(got.right, right, "right");
  });

  // Song 1 of four, not the file's own first (2): the worklet's subsong.
  await check("the worklet plays the song of an AY file its subsong option names", async () => {
    const url = "fixtures/ay-several.ay";
    const got = await page.evaluate(renderInWorklet, { url, seconds: 1, module: "tarvonel.wasm", rate: 44100, options: { subsong: 0 } });
    const want = samplesOf(wavOf(path.join(fixtures, url.slice(9)), ["--seconds", "1", "--subsong", "1"]));
    expectSamples(got.left, want, "song 1");
    const own = samplesOf(wavOf(path.join(fixtures, url.slice(9)), ["--seconds", "1"]));
    if (want.every((v, i) => v === own[i])) throw new Error("songs 1 and 2 sound the same: the check shows nothing");
  });

  // An Atari ST SNDH file: its 68000 program run in the browser's module.
  await check("the worklet plays an SNDH file's tune as tarvonel-wav writes it", async () => {
    const url = "fixtures/sndh-several.sndh";
    const got = await page.evaluate(renderInWorklet, { url, seconds: 0.4, module: "tarvonel-simd.wasm", rate: 44100, options: { subsong: 2 } });
    const want = samplesOf(wavOf(path.join(fixtures, url.slice(9)), ["--seconds", "0.4", "--subsong", "3"]));
    expectSamples(got.left, want, "tune 3");
  });

  await check("the JS interface takes each song of an AY file of several", async () => {
    const got = await page.evaluate(async () => {
      const library = await Tarvonel.create();
      const song = library.open(new Uint8Array(await (await fetch("fixtures/ay-several.ay")).arrayBuffer()));
      const first = song.subsong;
      const list = song.subsongs();
      song.setSubsong(0);
      const frames = [song.subsong, song.frameCount];
      const refusals = [];
      for (const index of [3, 9, 1.5]) {
        try {
          song.setSubsong(index);
          refusals.push("none");
        } catch (error) {
          refusals.push(error.name + ": " + error.message);
        }
      }
      const after = [song.subsong, song.frameCount];
      song.close();
      return { first, list, frames, refusals, after };
    });
    expectEqual(got.first, 1, "the file's own first song");
    expectEqual(
      JSON.stringify(got.list.map((s) => [s.name, s.lengthMs, s.fadeMs, s.lengthKnown])),
      JSON.stringify([["One", 2000, 1000, true], ["Two", 1000, 500, true], ["Three", 180000, 10000, false], ["Four", 200, 0, true]]),
      "the songs",
    );
    expectEqual(JSON.stringify(got.frames), "[0,150]", "song 0: its length and fade");
    expectEqual(got.refusals[0].startsWith("Error: the AY song's program does not start"), true, got.refusals[0]);
    expectEqual(got.refusals[1].startsWith("RangeError"), true, got.refusals[1]);
    expectEqual(got.refusals[2].startsWith("RangeError"), true, got.refusals[2]);
    expectEqual(JSON.stringify(got.after), "[0,150]", "the song playing stays");
  });

  await check("an output message to the worklet changes the sound from the next block on", async () => {
    const url = "fixtures/play/vtx-ay.vtx";
    const at = 128 * 150;
    const got = await page.evaluate(renderInWorklet, {
      url,
      seconds: 2,
      module: "tarvonel.wasm",
      rate: 48000,
      change: { at, message: { type: "output", layout: "cba", mask: 6 } },
    });
    const want = await page.evaluate(readWithInterface, {
      url,
      seconds: 2,
      module: "tarvonel-simd.wasm",
      rate: 48000,
      stereo: "auto",
      change: { at, layout: "cba", mask: 6 },
    });
    expectSamples(got.left, want.left, "left");
    expectSamples(got.right, want.right, "right");
  });

  for (const url of ["dawn.lha", "fixtures/play/ym6-drums-signed.ym", "fixtures/play/vtx-ay.vtx"]) {
    await check("in the high mode the worklet plays " + url + " as the interface reads it", async () => {
      const at = 128 * 200;
      const got = await page.evaluate(renderInWorklet, {
        url,
        seconds: 2,
        module: "tarvonel-simd.wasm",
        rate: 48000,
        options: { quality: "high" },
        change: { at, message: { type: "output", mask: 5 } },
      });
      const want = await page.evaluate(readWithInterface, {
        url,
        seconds: 2,
        module: "tarvonel.wasm",
        rate: 48000,
        stereo: "auto",
        quality: "high",
        change: { at, layout: "auto", mask: 5 },
      });
      if (got.inexact === 0) throw new Error("the high mode's values are its own floats, not 16-bit samples");
      expectSamples(got.left, want.left, "left");
      expectSamples(got.right, want.right, "right");
    });
  }

  // The example songs, and songs of every kind the play loader adds.
  const songs = [
    ["dawn.ym", path.join(repo, "examples/dawn.ym")],
    ["dawn.lha", path.join(repo, "examples/dawn.lha")],
    ...[
      "ym2-drum.ym",
      "ym3b-loop.ym",
      "ym5-drums.ym",
      "ym6-drums-4bit.ym",
      "ym6-drums-signed.ym",
      "ym6-frame-major.ym",
      "vtx-ay.vtx",
      "vtx-ym-old.vtx",
      "psg-all.psg",
    ].map((n) => ["fixtures/play/" + n, path.join(fixtures, "play", n)]),
  ];
  for (const [module, [url, file]] of modules.flatMap((m) => songs.map((song) => [m, song]))) {
    await check("the JS interface on " + module + " plays " + url + " as tarvonel-wav does", async () => {
      const once = await page.evaluate(renderWithInterface, { url, seconds: null, module });
      expectSamples(once.samples, samplesOf(wavOf(file)), url + " once through");
      // What tarvonel-wav --json gives null for, the interface gives as it is
      // stored and tells apart: texts that are not the song's own (ownTexts),
      // the player of songs that are not YM songs (kind 0 to 4).
      const info = infoOf(file);
      const own = (key) => (once.info.ownTexts && once.info[key] !== "" ? once.info[key] : null);
      for (const key of ["name", "author", "comment"]) expectEqual(own(key), info[key], "info()." + key);
      const ym = once.info.kind >= 0 && once.info.kind <= 4;
      expectEqual(ym ? once.info.player : null, info.player, "info().player");
      for (const key of ["type", "durationMs"]) expectEqual(once.info[key], info[key], "info()." + key);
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
    const reason = refusalOf(noisePath);
    expectEqual(
      await page.textContent("#message-text"),
      "noise.ym: " + reason.charAt(0).toUpperCase() + reason.slice(1) + ".",
      "message: the library's words, as a sentence",
    );
    expectEqual(await page.textContent("#song-name"), example.name, "the song kept");
    const blocks = fs.readFileSync(path.join(fixtures, "blocks.ym.lzh"));
    await page.evaluate(dropFile, { name: "blocks.ym.lzh", bytes: Array.from(blocks) });
    const name = infoOf(path.join(fixtures, "blocks.ym.lzh")).name;
    await page.waitForFunction((n) => document.getElementById("song-name").textContent === n, name);
    expectEqual(await page.isHidden("#message"), true, "the message is gone");
  });

  await check("in high quality Download WAV writes what tarvonel-wav --quality high writes", async () => {
    await page.setInputFiles("#file", path.join(repo, "examples/dawn.lha"));
    await page.waitForFunction((n) => document.getElementById("song-name").textContent === n, example.name);
    expectEqual(await page.isChecked("#quality"), true, "high quality by default");
    await page.click("#download");
    await page.waitForFunction(() => window.__saves.length === 1 && window.__saves[0].closed);
    const save = await page.evaluate(() => window.__saves[0]);
    const want = wavOf(path.join(repo, "examples/dawn.lha"), ["--quality", "high"]);
    expectEqual(save.size, want.length, "bytes");
    expectEqual(save.hash, fnv(want), "the WAV's bytes (their FNV-1a hash): the same bits in WebAssembly");
    // The checks below compare the exact mode.
    await page.uncheck("#quality");
  });

  await check("Download WAV writes into the file the save picker gives what tarvonel-wav writes", async () => {
    await page.click("#download");
    await page.waitForFunction(() => window.__saves.length === 2 && window.__saves[1].closed);
    const save = await page.evaluate(() => window.__saves[1]);
    expectEqual(save.name, "dawn.wav", "file name");
    const want = wavOf(path.join(repo, "examples/dawn.lha"));
    expectEqual(save.size, want.length, "bytes");
    expectEqual(save.hash, fnv(want), "the WAV's bytes (their FNV-1a hash)");
    expectEqual(await page.textContent("#download"), "Download WAV", "the button afterwards");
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
    const lit = await page.evaluate(litPixels);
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
    expectEqual(await small.isHidden("footer"), true, "the keys' footer on a phone");
    expectEqual(await small.isHidden(".drop-hint"), true, "the drop hint on a phone");
    await small.screenshot({ path: path.join(webDir, "screenshot-phone.png"), fullPage: true });
    await phone.close();
  });

  // A 2-hour song in 115 KB: its WAV is 635 MB.
  const longSong = ym6Song({ name: "Two Hours", frames: 7200, rate: 1 });
  const longPath = path.join(scratch, "two-hours.ym");
  fs.writeFileSync(longPath, longSong);

  await check("a long WAV streams into the save picker's file with bounded memory", async () => {
    // Paused, a song added is the song shown.
    if ((await page.getAttribute("#play", "aria-pressed")) === "true") await page.keyboard.press("Space");
    await page.evaluate(dropFile, { name: "two-hours.ym", bytes: Array.from(longSong) });
    await page.waitForFunction(() => document.getElementById("song-name").textContent === "Two Hours");
    expectEqual(await page.textContent("#total"), "2:00:00", "the length, in hours");
    const start = browserMemory();
    let peak = start;
    await page.click("#download");
    const deadline = Date.now() + 120000;
    for (;;) {
      peak = Math.max(peak, browserMemory());
      const done = await page.evaluate(() => window.__saves.length === 3 && window.__saves[2].closed);
      if (done) break;
      if (Date.now() > deadline) throw new Error("the WAV was not written within 120 s");
      await page.waitForTimeout(100);
    }
    const save = await page.evaluate(() => window.__saves[2]);
    const want = wavDigest(longPath);
    expectEqual(save.name, "two-hours.wav", "file name");
    expectEqual(save.size, want.size, "bytes");
    expectEqual(save.hash, want.hash, "the WAV's bytes (their FNV-1a hash)");
    const grown = (peak - start) / (1 << 20);
    console.log("    the browser's memory: " + (start / (1 << 20)).toFixed(0) + " MB at the start, " +
      grown.toFixed(0) + " MB more at most, for a " + (want.size / (1 << 20)).toFixed(0) + " MB WAV");
    if (grown >= 300) throw new Error("the browser's memory grew by " + grown.toFixed(0) + " MB");
  });

  await check("a new song stops the WAV being rendered, and the button waits for its end", async () => {
    await page.click("#download");
    await page.waitForFunction(() => /Rendering… [1-9]/.test(document.getElementById("download").textContent));
    expectEqual(await page.isDisabled("#download"), true, "the button while it renders");
    await page.setInputFiles("#file", path.join(repo, "examples/dawn.lha"));
    await page.waitForFunction((n) => document.getElementById("song-name").textContent === n, example.name);
    expectEqual(await page.textContent("#download"), "Download WAV", "the button once the render stopped");
    const stopped = await page.evaluate(() => window.__saves[3]);
    expectEqual(stopped.aborted, true, "the long song's WAV is dropped");
    expectEqual(stopped.closed, false, "the long song's WAV is not saved");
    await page.click("#download");
    await page.waitForFunction(() => window.__saves.length === 5 && window.__saves[4].closed);
    const save = await page.evaluate(() => window.__saves[4]);
    const want = wavOf(path.join(repo, "examples/dawn.lha"));
    expectEqual(save.name, "dawn.wav", "the new song's name");
    expectEqual(save.hash, fnv(want), "the new song's WAV");
  });

  await check("without a save picker the WAV is a download, and one above 1 GB is refused first", async () => {
    const plain = await browser.newContext({ acceptDownloads: true });
    await plain.addInitScript(() => {
      delete window.showSaveFilePicker;
    });
    const other = await plain.newPage();
    await other.goto(base);
    await other.waitForFunction((n) => document.getElementById("song-name").textContent === n, example.name);
    const [download] = await Promise.all([other.waitForEvent("download"), other.click("#download")]);
    expectEqual(download.suggestedFilename(), "dawn.lha".replace(".lha", ".wav"), "file name");
    const saved = path.join(scratch, "downloaded.wav");
    await download.saveAs(saved);
    // The page's own quality, high.
    const want = wavOf(path.join(repo, "examples/dawn.lha"), ["--quality", "high"]);
    expectEqual(Buffer.compare(fs.readFileSync(saved), want), 0, "the WAV's bytes");
    // Four hours: 1.27 GB.
    const four = ym6Song({ name: "Four Hours", frames: 14400, rate: 1 });
    await other.evaluate(dropFile, { name: "four-hours.ym", bytes: Array.from(four) });
    await other.waitForFunction(() => document.getElementById("song-name").textContent === "Four Hours");
    let downloads = 0;
    other.on("download", () => downloads++);
    await other.click("#download");
    await other.waitForSelector("#message:not([hidden])");
    const message = await other.textContent("#message-text");
    for (const part of ["four-hours.ym: ", "4:00:00", "1.18 GB", "at most 1 GB"]) {
      if (!message.includes(part)) throw new Error("the message lacks " + JSON.stringify(part) + ": " + message);
    }
    await other.waitForTimeout(500);
    expectEqual(downloads, 0, "downloads");
    expectEqual(await other.textContent("#download"), "Download WAV", "the button");
    await plain.close();
  });

  await check("songs dropped together are queued and play through; a click plays one, × removes it", async () => {
    const q = await context.newPage();
    await q.goto(base);
    await q.waitForFunction((n) => document.getElementById("song-name").textContent === n, example.name);
    const first = fs.readFileSync(path.join(fixtures, "play/ym5-drums.ym"));
    const second = fs.readFileSync(path.join(fixtures, "play/ym6-frame-major.ym"));
    const third = fs.readFileSync(path.join(fixtures, "play/ym3b-loop.ym"));
    await q.evaluate(dropFile, [
      { name: "ym5-drums.ym", bytes: Array.from(first) },
      { name: "ym6-frame-major.ym", bytes: Array.from(second) },
      { name: "ym3b-loop.ym", bytes: Array.from(third) },
    ]);
    const entries = () =>
      q.$$eval("#queue li", (items) =>
        items.map((i) => (i.classList.contains("playing") ? "*" : "") + i.querySelector(".entry").innerText.replace(/\n/g, " | ")),
      );
    // The user's songs take the example's place; each entry has its title
    // (the file's name for a song with none of its own), author and length.
    await q.waitForFunction(() => document.querySelectorAll("#queue li").length === 3);
    expectEqual(
      JSON.stringify(await entries()),
      JSON.stringify(["*1. Name | Author · 00:00", "2. Name | Author · 00:00", "3. ym3b-loop.ym | 00:00"]),
      "the queue",
    );
    expectEqual(await q.textContent("#song-details"), "YM 5 (digidrums) · YM-Chip driver. · 00:00 · ym5-drums.ym", "the song shown");
    await q.click("#play");
    // 240 ms, 200 ms, 160 ms: each plays after the one before, then it stops.
    await q.waitForFunction(() => document.querySelector("#queue li.playing").textContent.startsWith("3."), null, { timeout: 15000 });
    await q.waitForFunction(() => document.getElementById("play").getAttribute("aria-pressed") === "false", null, { timeout: 15000 });
    expectEqual(await q.textContent("#song-name"), "ym3b-loop.ym", "the last song, named by its file");
    await q.click("#queue li:nth-child(1) .entry");
    expectEqual(await q.getAttribute("#play", "aria-pressed"), "true", "a click plays");
    expectEqual(await q.textContent("#song-details"), "YM 5 (digidrums) · YM-Chip driver. · 00:00 · ym5-drums.ym", "the song clicked");
    await q.click("#queue li:nth-child(1) .remove");
    expectEqual(
      JSON.stringify(await entries()),
      JSON.stringify(["*1. Name | Author · 00:00", "2. ym3b-loop.ym | 00:00"]),
      "the queue after ×",
    );
    await q.close();
  });

  await check("an AY file of several songs is queued song by song, from its own first, less one that cannot start; each plays and saves as itself", async () => {
    const { p, close } = await freshPage();
    const several = fs.readFileSync(path.join(fixtures, "ay-several.ay"));
    await p.evaluate(dropFile, { name: "several.ay", bytes: Array.from(several) });
    // Song 4's INIT never returns: it is refused, with its reason.
    await p.waitForSelector("#message:not([hidden])");
    expectEqual(
      await p.textContent("#message-text"),
      "several.ay, song 4: The AY song's program does not start: its INIT routine runs for more than 10 seconds.",
      "the refusal",
    );
    const entries = await p.$$eval("#queue li", (items) =>
      items.map((i) => (i.classList.contains("playing") ? "*" : "") + i.querySelector(".entry").innerText.replace(/\n/g, " | ")),
    );
    expectEqual(
      JSON.stringify(entries),
      JSON.stringify([
        "1. One | Tarvonel tests · 00:03 · song 1/4",
        "*2. Two | Tarvonel tests · 00:01 · song 2/4",
        "3. Three | Tarvonel tests · 03:10 · song 3/4",
      ]),
      "the queue",
    );
    expectEqual(await p.textContent("#song-name"), "Two", "the file's own first song shown");
    await p.click("#queue li:nth-child(3) .entry");
    expectEqual(await p.textContent("#song-name"), "Three", "a click plays that song");
    if (!(await p.textContent("#song-details")).includes("song 3/4")) throw new Error("the details lack the song's number");
    await p.waitForFunction(() => window.__pageNode() !== undefined);
    expectEqual(await p.evaluate(() => window.__pageNode().__options.processorOptions.subsong), 2, "the worklet's song");
    await p.click("#play");
    await p.click("#queue li:nth-child(1) .entry");
    expectEqual(await p.textContent("#song-name"), "One", "song 1");
    const saves = await p.evaluate(() => window.__saves.length);
    await p.click("#download");
    await p.waitForFunction((n) => window.__saves.length === n + 1 && window.__saves[n].closed, saves, { timeout: 30000 });
    const save = await p.evaluate((n) => window.__saves[n], saves);
    expectEqual(save.name, "several_1.wav", "the WAV's name");
    expectEqual(save.hash, fnv(wavOf(path.join(fixtures, "ay-several.ay"), ["--subsong", "1", "--quality", "high"])), "song 1's WAV");
    await close();
  });

  await check("the volume slider sets the worklet's volume, which scales its samples", async () => {
    const before = await page.evaluate(() => window.__nodes.length);
    await page.keyboard.press("Space");
    await page.waitForFunction(() => document.getElementById("play").getAttribute("aria-pressed") === "true");
    await page.waitForFunction((n) => window.__nodes.length > n, before);
    await page.$eval("#volume", (slider) => {
      slider.value = "50";
      slider.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await page.waitForFunction(() => Math.abs(window.__nodes.at(-1).parameters.get("volume").value - 0.25) < 1e-6);
    await page.keyboard.press("Space");
    const got = await page.evaluate(async () => {
      const wasm = await (await fetch("tarvonel-simd.wasm")).arrayBuffer();
      const song = new Uint8Array(await (await fetch("dawn.ym")).arrayBuffer());
      const context = new OfflineAudioContext(1, 44100, 44100);
      await context.audioWorklet.addModule("tarvonel.js");
      await context.audioWorklet.addModule("tarvonel-worklet.js");
      const node = new AudioWorkletNode(context, "tarvonel-player", {
        numberOfInputs: 0,
        outputChannelCount: [1],
        parameterData: { volume: 0.5 },
        processorOptions: { wasm, song, loop: true, playing: true, quality: "exact" },
      });
      node.connect(context.destination);
      return Array.from((await context.startRendering()).getChannelData(0), (v) => v * 65536);
    });
    expectSamples(got, samplesOf(wavOf(path.join(repo, "examples/dawn.ym"), ["--seconds", "1"])), "at half volume, twice");
  });

  await check("the page plays in stereo at its context's own rate; the mute toggles, keys and selectors reach the worklet", async () => {
    await page.keyboard.press("Space");
    await page.waitForFunction(() => document.getElementById("play").getAttribute("aria-pressed") === "true");
    await page.waitForFunction(() => window.__pageNode() !== undefined && window.__pageNode().__state !== null);
    const shown = await page.evaluate(() => {
      const node = window.__pageNode();
      const own = new AudioContext();
      const ownRate = own.sampleRate;
      own.close();
      return {
        rate: node.context.sampleRate,
        ownRate,
        reported: node.__state.rate,
        channels: node.__options.outputChannelCount[0],
        options: node.__options.processorOptions.channels,
      };
    });
    console.log("    the page's AudioContext runs at " + shown.rate + " Hz");
    expectEqual(shown.rate, shown.ownRate, "the page's rate, as a context left to choose runs at");
    expectEqual(shown.reported, shown.rate, "the rate the worklet renders at");
    expectEqual(shown.channels, 2, "the node's output channels");
    expectEqual(shown.options, 2, "the channels the worklet reads");
    const lastOutput = () =>
      page.evaluate(() => {
        const sent = window.__pageNode().__sent.filter((m) => m.type === "output");
        return sent.length > 0 ? sent.at(-1) : null;
      });
    await page.click("#mute-b");
    expectEqual(await page.getAttribute("#mute-b", "aria-pressed"), "true", "B's toggle");
    expectEqual((await lastOutput()).mask, 5, "the voices heard after muting B");
    await page.keyboard.press("1");
    expectEqual(await page.getAttribute("#mute-a", "aria-pressed"), "true", "A's toggle after the key 1");
    expectEqual((await lastOutput()).mask, 4, "the voices heard after the key 1");
    await page.selectOption("#layout", "cba");
    await page.selectOption("#chip", "ay");
    const output = await lastOutput();
    expectEqual(output.layout + " " + output.chip, "cba ay", "layout and chip");
    await page.click("#mute-b");
    await page.keyboard.press("1");
    expectEqual((await lastOutput()).mask, 7, "every voice heard again");
    // Space on the focused Mute button would press it: the player's Space
    // is for the page.
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press("Space");
  });

  await check("Download WAV takes the layout, the mutes and the chip", async () => {
    await page.selectOption("#layout", "cba");
    await page.selectOption("#chip", "ay");
    await page.click("#mute-c");
    await page.click("#download");
    await page.waitForFunction(() => window.__saves.at(-1).closed);
    const save = await page.evaluate(() => window.__saves.at(-1));
    const want = wavOf(path.join(repo, "examples/dawn.lha"), ["--stereo", "cba", "--mute", "c", "--chip", "ay"]);
    expectEqual(save.size, want.length, "bytes");
    expectEqual(save.hash, fnv(want), "the WAV's bytes (their FNV-1a hash)");
    await page.click("#mute-c");
    await page.selectOption("#layout", "auto");
    await page.selectOption("#chip", "auto");
  });

  await check("?song= opens a song of the page's own site, and no other", async () => {
    const own = await context.newPage();
    await own.goto(base + "?song=fixtures/play/ym3b-loop.ym");
    await own.waitForFunction(() => document.getElementById("song-details").textContent.endsWith("ym3b-loop.ym"));
    expectEqual(await own.textContent("#song-name"), "ym3b-loop.ym", "the name: the file's, a YM3b song having none");
    const elsewhere = "http://localhost:" + server.address().port + "/dawn.lha";
    const requested = [];
    own.on("request", (r) => requested.push(r.url()));
    await own.goto(base + "?song=" + encodeURIComponent(elsewhere));
    await own.waitForSelector("#message:not([hidden])");
    const message = await own.textContent("#message-text");
    if (!message.startsWith(elsewhere + ": not opened") || !message.includes("own site (" + base.slice(0, -1) + ")")) {
      throw new Error("message: " + message);
    }
    if (requested.some((url) => url.startsWith("http://localhost"))) throw new Error("fetched " + elsewhere);
    expectEqual(await own.textContent("#song-name"), "No song", "no song");
    await own.close();
  });


  // --- The page as a listener uses it ----------------------------------------

  // A page of its own, in a context of its own (its storage is its own too),
  // once the example song is shown.
  async function freshPage(url = base, options = {}) {
    const own = await browser.newContext(Object.assign({ viewport: { width: 1000, height: 860 } }, options));
    await own.addInitScript(standIns);
    const p = await own.newPage();
    p.on("pageerror", (error) => pageErrors.push(error.message));
    await p.goto(url);
    if (url === base) {
      await p.waitForFunction((n) => document.getElementById("song-name").textContent === n, example.name);
    }
    return { p, close: () => own.close() };
  }
  const songBytes = (name, extra = {}) => Array.from(ym6Song(Object.assign({ name, frames: 600, rate: 50 }, extra)));
  const playing = (p) => p.getAttribute("#play", "aria-pressed");

  await check("a focused control keeps its keys: arrows move a focused slider, Space and Enter press a focused button", async () => {
    const { p, close } = await freshPage();
    await p.focus("#volume");
    await p.keyboard.press("ArrowLeft");
    await p.keyboard.press("ArrowLeft");
    expectEqual(await p.inputValue("#volume"), "98", "the volume, moved by its arrows");
    expectEqual(await p.inputValue("#seek"), "0", "the song did not seek");
    await p.focus("#mute-a");
    await p.keyboard.press("Space");
    expectEqual(await p.getAttribute("#mute-a", "aria-pressed"), "true", "Space pressed the Mute button");
    expectEqual(await playing(p), "false", "and did not play");
    await p.keyboard.press("Enter");
    expectEqual(await p.getAttribute("#mute-a", "aria-pressed"), "false", "Enter pressed it again");
    await p.focus("#play");
    await p.keyboard.press("Space");
    expectEqual(await playing(p), "true", "Space on the play button plays");
    await p.evaluate(() => document.activeElement.blur());
    await p.keyboard.press("Space");
    expectEqual(await playing(p), "false", "Space elsewhere pauses");
    await close();
  });

  await check("removing the last song leaves a clean empty page that says what to do", async () => {
    const { p, close } = await freshPage();
    await p.click("#play");
    await p.waitForTimeout(600);
    await p.click("#queue li:nth-child(1) .remove");
    expectEqual(await p.textContent("#song-name"), "No song", "title");
    expectEqual(await p.textContent("#elapsed") + " / " + (await p.textContent("#total")), "00:00 / 00:00", "times");
    expectEqual(await p.title(), "Tarvonel", "the tab's title");
    expectEqual(await p.textContent("#song-comment"), "Open a song, or drop one on the page, to play it.", "the hint");
    expectEqual(await playing(p), "false", "nothing plays");
    const lit = await p.evaluate(litPixels);
    expectEqual(lit, 0, "pixels left in the voice strips");
    expectEqual(await p.isDisabled("#play"), true, "play");
    await close();
  });

  fs.writeFileSync(path.join(webDir, "refused.ym"), noise);
  await check("?song= to a refused file leaves no loading text; the error box closes and clears on the next load", async () => {
    const { p, close } = await freshPage(base + "?song=refused.ym");
    await p.waitForSelector("#message:not([hidden])");
    expectEqual(await p.textContent("#song-name"), "No song", "title");
    expectEqual(
      await p.textContent("#message-text"),
      "refused.ym: This is not a song of a kind Tarvonel plays.",
      "the reason",
    );
    await p.click("#message-close");
    expectEqual(await p.isHidden("#message"), true, "closed");
    await p.evaluate(dropFile, { name: "noise.ym", bytes: Array.from(noise) });
    await p.waitForSelector("#message:not([hidden])");
    await p.evaluate(dropFile, { name: "a.ym", bytes: songBytes("Alpha") });
    await p.waitForFunction(() => document.getElementById("song-name").textContent === "Alpha");
    expectEqual(await p.isHidden("#message"), true, "cleared by the next song");
    await close();
  });

  await check("next and previous, n and p, shuffle and repeat, and the Media Session", async () => {
    const { p, close } = await freshPage();
    await p.evaluate(dropFile, [
      { name: "a.ym", bytes: songBytes("Alpha") },
      { name: "b.ym", bytes: songBytes("Beta") },
      { name: "c.ym", bytes: songBytes("Gamma") },
    ]);
    const current = () => p.textContent("#song-name");
    await p.waitForFunction(() => document.getElementById("song-name").textContent === "Alpha");
    expectEqual(await p.locator("#queue li").count(), 3, "the example gave way to the songs opened");
    await p.click("#next");
    expectEqual(await current(), "Beta", "next");
    await p.evaluate(() => document.activeElement.blur());
    await p.keyboard.press("n");
    expectEqual(await current(), "Gamma", "n");
    expectEqual(await p.isDisabled("#next"), true, "next at the last song");
    await p.check("#repeat");
    await p.click("#next");
    expectEqual(await current(), "Alpha", "next with repeat: the first again");
    await p.evaluate(() => document.activeElement.blur());
    await p.keyboard.press("p");
    expectEqual(await current(), "Gamma", "p from the first with repeat: the last");
    await p.click("#previous");
    expectEqual(await current(), "Beta", "previous");
    await p.uncheck("#repeat");
    await p.check("#shuffle");
    const seen = new Set([await current()]);
    for (let i = 0; i < 2; i++) {
      await p.click("#next");
      seen.add(await current());
    }
    expectEqual(seen.size, 3, "shuffle: every song once in a round");
    expectEqual(await p.isDisabled("#next"), true, "shuffle without repeat: the round ends");
    await p.uncheck("#shuffle");
    // The Media Session: the song, and the media keys.
    const meta = await p.evaluate(() => [navigator.mediaSession.metadata.title, navigator.mediaSession.metadata.artist]);
    expectEqual(meta.join(" / "), (await current()) + " / Tester", "the song the system shows");
    await p.evaluate(() => window.__media.play());
    expectEqual(await playing(p), "true", "the play key");
    await p.evaluate(() => window.__media.pause());
    expectEqual(await playing(p), "false", "the pause key");
    await p.evaluate(() => window.__media.seekto({ seekTime: 7 }));
    expectEqual(await p.textContent("#elapsed"), "00:07", "seeking from the lock screen");
    await p.click("#queue li:nth-child(1) .entry");
    await p.evaluate(() => window.__media.nexttrack());
    expectEqual(await current(), "Beta", "the next track key");
    await p.evaluate(() => window.__media.previoustrack());
    expectEqual(await current(), "Alpha", "the previous track key");
    await close();
  });

  await check("the volume, quality, layout, chip and looping are kept across reloads", async () => {
    const { p, close } = await freshPage();
    await p.$eval("#volume", (slider) => {
      slider.value = "40";
      slider.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await p.uncheck("#quality");
    await p.selectOption("#layout", "bca");
    await p.selectOption("#chip", "ay");
    await p.check("#loop");
    await p.reload();
    await p.waitForFunction((n) => document.getElementById("song-name").textContent === n, example.name);
    const kept = await p.evaluate(() => [
      document.getElementById("volume").value,
      document.getElementById("quality").checked,
      document.getElementById("layout").value,
      document.getElementById("chip").value,
      document.getElementById("loop").checked,
    ]);
    expectEqual(JSON.stringify(kept), JSON.stringify(["40", false, "bca", "ay", true]), "the settings after a reload");
    await close();
  });

  await check("the details name the year, program and tracker, and what the song's own layout and chip are", async () => {
    const { p, close } = await freshPage(base + "?song=fixtures/play/vtx-ay.vtx");
    await p.waitForFunction(() => document.getElementById("song-name").textContent === "Title");
    expectEqual(
      await p.textContent("#song-details"),
      "VTX (AY-3-8910) · 1999 · Program · Tracker · 00:01 · vtx-ay.vtx",
      "details: no player for a VTX song",
    );
    expectEqual(await p.textContent("#layout option[value=auto]"), "the song's own (ABC)", "the layout's own");
    expectEqual(await p.textContent("#chip option[value=auto]"), "the song's own (AY-3-8910)", "the chip's own");
    await close();
  });

  await check("the drop overlay says what a drop does; a tone too short for a note shows its frequency", async () => {
    const { p, close } = await freshPage();
    const dragText = async () => {
      await p.evaluate(() => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(4)], "x.ym"));
        document.body.dispatchEvent(new DragEvent("dragenter", { dataTransfer: transfer, bubbles: true, cancelable: true }));
      });
      const text = await p.textContent("#drop-text");
      await p.evaluate(() => document.body.dispatchEvent(new DragEvent("dragleave", { bubbles: true })));
      return text;
    };
    expectEqual(await dragText(), "Drop songs to play them", "paused");
    await p.evaluate(dropFile, { name: "high.ym", bytes: songBytes("High", { period: 1 }) });
    await p.waitForFunction(() => document.getElementById("song-name").textContent === "High");
    await p.click("#play");
    expectEqual(await dragText(), "Drop songs to add them to the queue; this one plays on", "playing");
    // A period of 1 at 2 MHz is 125 kHz: no note.
    await p.waitForFunction(() => document.getElementById("voices-now").textContent.startsWith("A: "), null, {
      timeout: 15000,
    });
    expectEqual(
      await p.textContent("#voices-now"),
      "A: 125.0 kHz, volume 12; B: off; C: off",
      "the voices in words",
    );
    await close();
  });

  for (const [name, options] of [
    ["a desktop window", {}],
    ["a phone", { viewport: { width: 360, height: 780 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true }],
  ]) {
    await check("on " + name + " the voices' labels never touch the Mute buttons", async () => {
      const { p, close } = await freshPage(base, options);
      // The widest label: a frequency, the envelope.
      await p.evaluate(dropFile, { name: "high.ym", bytes: songBytes("High", { period: 1 }) });
      await p.waitForFunction(() => document.getElementById("song-name").textContent === "High");
      await p.click("#play");
      await p.waitForFunction(() => document.getElementById("voices-now").textContent.startsWith("A: 125"), null, {
        timeout: 15000,
      });
      await p.waitForTimeout(300);
      const touched = await p.evaluate(() => {
        const canvas = document.getElementById("voices");
        const c = canvas.getBoundingClientRect();
        const scale = canvas.width / canvas.clientWidth;
        const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
        const out = [];
        for (const id of ["mute-a", "mute-b", "mute-c"]) {
          const b = document.getElementById(id).getBoundingClientRect();
          let lit = 0;
          // The button and 2 px around it: nothing of a label there.
          for (let y = Math.floor((b.top - c.top - 2) * scale); y < (b.bottom - c.top + 2) * scale; y++) {
            for (let x = Math.floor((b.left - c.left - 2) * scale); x < (b.right - c.left + 2) * scale; x++) {
              if (x < 0 || y < 0 || x >= pixels.width || y >= pixels.height) continue;
              if (pixels.data[4 * (y * pixels.width + x) + 3] !== 0) lit++;
            }
          }
          if (lit > 0) out.push(id + ": " + lit + " pixels");
        }
        return out.join(", ");
      });
      expectEqual(touched, "", "label pixels under or beside a Mute button");
      await close();
    });
  }

  await check("a .vgz dropped is unpacked by the browser and plays as its .vgm does", async () => {
    const { p, close } = await freshPage();
    const vgz = fs.readFileSync(path.join(fixtures, "vgm-ay.vgz"));
    await p.evaluate(dropFile, { name: "vgm-ay.vgz", bytes: Array.from(vgz) });
    await p.waitForFunction(() => document.getElementById("song-name").textContent === "Fixture");
    expectEqual(await p.textContent("#song-author"), "Tarvonel tests", "the GD3 author");
    await p.click("#download");
    await p.waitForFunction(() => window.__saves.length === 1 && window.__saves[0].closed, null, { timeout: 30000 });
    const save = await p.evaluate(() => window.__saves[0]);
    expectEqual(save.hash, fnv(wavOf(path.join(fixtures, "vgm-ay.vgm"), ["--quality", "high"])), "the WAV of the .vgm");
    await close();
  });

  await check("a playlist dropped with its songs queues them in its order, says what it names that is not there, and the queue saves as one", async () => {
    const { p, close } = await freshPage();
    const list = "#EXTM3U\r\n#EXTINF:0,Third\r\nsongs/ym3b-loop.ym\r\nfile:///music/YM5-DRUMS.ym\r\nmissing.ym\r\nhttp://example.com/a.ym\r\n";
    await p.evaluate(dropFile, [
      { name: "ym6-frame-major.ym", bytes: Array.from(fs.readFileSync(path.join(fixtures, "play/ym6-frame-major.ym"))) },
      { name: "list.m3u", bytes: Array.from(Buffer.from(list)) },
      { name: "ym5-drums.ym", bytes: Array.from(fs.readFileSync(path.join(fixtures, "play/ym5-drums.ym"))) },
      { name: "ym3b-loop.ym", bytes: Array.from(fs.readFileSync(path.join(fixtures, "play/ym3b-loop.ym"))) },
    ]);
    await p.waitForFunction(() => document.querySelectorAll("#queue li").length === 3);
    const said = await p.textContent("#message-text");
    for (const part of ["list.m3u: missing.ym", "list.m3u: http://example.com/a.ym (a URL)"]) {
      if (!said.includes(part)) throw new Error("the message lacks " + JSON.stringify(part) + ": " + said);
    }
    await p.click("#save-queue");
    await p.waitForFunction(() => window.__saves.length === 1 && window.__saves[0].closed);
    const save = await p.evaluate(() => window.__saves[0]);
    expectEqual(save.name, "queue.m3u8", "the playlist's name");
    const want =
      "#EXTM3U\n#EXTINF:0,ym3b-loop.ym\nym3b-loop.ym\n#EXTINF:0,Author - Name\nym5-drums.ym\n" +
      "#EXTINF:0,Author - Name\nym6-frame-major.ym\n";
    // The files in the playlist's order, then the one it does not name.
    expectEqual(save.hash, fnv(Buffer.from(want)), "the playlist's bytes");
    await close();
  });

  await check("a listening slot plays whole passes and the fade, in the worklet and in the WAV", async () => {
    const { p, close } = await freshPage();
    await p.fill("#slot", "20");
    await p.fill("#slot-fade", "2");
    await p.dispatchEvent("#slot-fade", "change");
    await p.click("#play");
    await p.waitForFunction(() => window.__nodes.length > 0);
    const slot = await p.evaluate(() => window.__nodes.at(-1).__options.processorOptions.slot);
    expectEqual(JSON.stringify(slot), JSON.stringify({ seconds: 20, fade: 2 }), "the worklet's slot");
    await p.click("#play");
    await p.click("#download");
    await p.waitForFunction(() => window.__saves.length === 1 && window.__saves[0].closed, null, { timeout: 30000 });
    const save = await p.evaluate(() => window.__saves[0]);
    const want = wavOf(path.join(repo, "examples/dawn.lha"), ["--quality", "high", "--min-seconds", "20", "--fade", "2"]);
    expectEqual(save.size, want.length, "the WAV's bytes: two passes and the fade");
    expectEqual(save.hash, fnv(want), "the WAV's bytes (their FNV-1a hash)");
    await close();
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
