/*
 * How fast the JS interface renders the example song, as times real time:
 * the song looped for SECONDS of audio, one frame period per render call as
 * the player's worklet renders it, ROUNDS times, on the module asked for
 * (?module=tarvonel.wasm or tarvonel-simd.wasm; by default the one the page
 * would take). window.benchResult holds
 * each round's seconds of rendering, for the driver (bench/web_bench.mjs).
 */
/* global Tarvonel */
(async function () {
  "use strict";
  const params = new URLSearchParams(location.search);
  const SECONDS = Number(params.get("seconds") || 120);
  const ROUNDS = Number(params.get("rounds") || 7);
  const SONG = params.get("song") || "dawn.ym";
  const MODULE = params.get("module") || Tarvonel.wasmUrl;

  const library = await Tarvonel.create({ wasm: MODULE });
  const bytes = new Uint8Array(await (await fetch(SONG)).arrayBuffer());

  function round(into) {
    const song = library.open(bytes);
    song.setLoop(true);
    const periods = Math.ceil((SECONDS * Tarvonel.REPLAY_RATE) / song.samplesPerFrame);
    const target = into ? new Int16Array(song.samplesPerFrame) : undefined;
    let check = 0;
    const start = performance.now();
    for (let p = 0; p < periods; p++) check += song.render(song.samplesPerFrame, target)[p % 7];
    const seconds = (performance.now() - start) / 1000;
    song.close();
    return { seconds, audio: (periods * song.samplesPerFrame) / Tarvonel.REPLAY_RATE, check };
  }

  const result = { song: SONG, module: MODULE, audioSeconds: 0, fresh: [], into: [] };
  round(true); // warms the compiler up
  for (let r = 0; r < ROUNDS; r++) {
    const a = round(false);
    const b = round(true);
    result.audioSeconds = a.audio;
    result.fresh.push(a.seconds);
    result.into.push(b.seconds);
  }
  window.benchResult = result;
  document.getElementById("result").textContent = JSON.stringify(result, null, 2);
})().catch((error) => {
  window.benchResult = { error: String(error) };
});
