/*
 * The song playing and its sound: loading a song into the page's mirror,
 * the audio worklet node that plays it, the transport (play, pause, seek,
 * volume, output, loop), and following the sound as it is heard.
 */
/* global Tarvonel */
import {
  clearMessage,
  clock,
  outputSettings,
  plainWords,
  player,
  saveSettings,
  showMessage,
  slotSettings,
  titleOf,
  ui,
} from "./state.js";
import { nextEntry, playEntry } from "./queue.js";
import { showMedia, showMediaPosition } from "./media.js";
import { describeVoices, history } from "./voices.js";
import { cancelWav } from "./wav.js";

// Periods the mirror may render in one animation frame to catch up (after
// the page was hidden, say); the rest follows in the next ones.
const MAX_CATCH_UP = 250;

// Opens bytes as the song to play (song `subsong` of its `songs`, for a
// file of several; undefined: the file's own first); a refusal leaves the
// current song as it was and shows the library's reason.
export function load(bytes, fileName, subsong, songs) {
  let song;
  try {
    song = openSong(bytes, subsong);
  } catch (error) {
    showMessage(fileName + ": " + plainWords(error.message));
    return false;
  }
  clearMessage();
  cancelWav();
  if (player.mirror !== null) player.mirror.close();
  player.mirror = song;
  player.bytes = bytes;
  player.subsong = song.subsong;
  player.songs = songs || 1;
  player.fileName = fileName;
  const info = song.info();
  const details = song.details();
  player.durationMs = info.durationMs;
  const title = titleOf(info, fileName);
  ui.name.textContent = title;
  ui.author.textContent = info.ownTexts ? info.author : "";
  ui.comment.textContent = info.ownTexts ? info.comment : "";
  ui.details.textContent = [
    info.type,
    // The replay routine, for the kinds whose songs name one.
    info.namesPlayer ? info.player : "",
    details.year ? String(details.year) : "",
    details.program,
    details.tracker,
    clock(info.durationMs),
    player.songs > 1 ? "song " + (player.subsong + 1) + "/" + player.songs : "",
    fileName,
  ]
    .filter((part) => part)
    .join(" · ");
  document.title = title + " · Tarvonel";
  nameOwnSettings(details);
  ui.seek.max = String(info.durationMs);
  ui.total.textContent = clock(info.durationMs);
  ui.play.disabled = false;
  ui.seek.disabled = false;
  ui.download.disabled = false;
  showMedia(title, info.ownTexts ? info.author : "", details.program);
  begin(0);
  return true;
}

// The file's song `subsong` (undefined: its own first), which throws as
// the library refuses.
function openSong(bytes, subsong) {
  const song = player.library.open(bytes);
  if (subsong === undefined || subsong === song.subsong) return song;
  try {
    song.setSubsong(subsong);
  } catch (error) {
    song.close();
    throw error;
  }
  return song;
}

// The selectors' "the song's own" say what that is for this song.
function nameOwnSettings(details) {
  const layouts = ["mono", "mono", "ABC", "ACB", "BAC", "BCA", "CAB", "CBA"];
  const chips = ["YM2149", "YM2149", "AY-3-8910"];
  ui.layout.options[0].textContent = "the song's own (" + (layouts[details.layout] || "mono") + ")";
  ui.chip.options[0].textContent = "the song's own (" + (chips[details.chip] || "YM2149") + ")";
}

// Puts the mirror at ms, with nothing of the picture kept: with a
// listening slot, from the sample frame it then stands at.
function moveMirror(ms) {
  player.mirror.seek(ms);
  player.mirrorRenders = 0;
  player.slotFrom = Math.floor((player.mirror.currentFrame() * Tarvonel.REPLAY_RATE) / player.mirror.playerRate);
  history.reset(player.mirror);
  showPosition(positionMs());
}

// Plays the mirror's song from ms, in a new worklet node once there is
// sound.
function begin(ms) {
  player.mirror.setLoop(ui.loop.checked);
  moveMirror(ms);
  // The slot from where the song starts to play, as the worklet sets it.
  const slot = slotSettings();
  player.slotEnd = player.mirror.fillSlot(slot.seconds, slot.fade);
  dropNode();
  if (player.playing) startNode(positionMs());
}

// Plays the current song again from ms after its end: an ended song stays
// silent, so this takes a fresh copy.
function restart(ms) {
  player.mirror.close();
  player.mirror = openSong(player.bytes, player.subsong);
  begin(ms);
}

// The audio context is made on the first play, inside the click or key
// that asks for it, as browsers require.
function ensureContext() {
  if (player.context === null) {
    // At the rate the sound card runs at: the worklet renders at it.
    player.context = new AudioContext({ latencyHint: "playback" });
    const worklet = player.context.audioWorklet;
    player.workletLoaded = worklet
      .addModule("tarvonel.js")
      .then(() => worklet.addModule("tarvonel-worklet.js"));
  }
  if (player.context.state !== "running") player.context.resume();
  return player.workletLoaded;
}

export function dropNode() {
  if (player.node !== null) {
    player.node.port.onmessage = null;
    player.node.disconnect();
    player.node = null;
  }
  player.report = null;
}

async function startNode(fromMs) {
  const bytes = player.bytes;
  const subsong = player.subsong;
  try {
    await ensureContext();
  } catch (error) {
    showMessage("The sound cannot start: " + error.message);
    setPlaying(false);
    return;
  }
  // Another song, a seek or a pause may have come while the worklet loaded.
  if (bytes !== player.bytes || subsong !== player.subsong || player.node !== null || !player.playing) return;
  const node = new AudioWorkletNode(player.context, "tarvonel-player", {
    parameterData: { volume: volumeGain() },
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    processorOptions: Object.assign(
      {
        wasm: player.wasm,
        song: bytes,
        subsong,
        loop: ui.loop.checked,
        playing: true,
        startMs: fromMs,
        slot: slotSettings(),
        channels: 2,
      },
      outputSettings(),
    ),
  });
  node.port.onmessage = (event) => {
    if (node !== player.node) return;
    const m = event.data;
    if (m.type === "state") player.report = m;
    else if (m.type === "error") showMessage(player.fileName + ": " + m.message);
  };
  node.connect(player.context.destination);
  player.node = node;
  player.report = null;
}

function send(message) {
  if (player.node === null) return;
  player.report = null; // the answer gives the new state
  player.node.port.postMessage(message);
}

export function setPlaying(on) {
  player.playing = on;
  ui.play.setAttribute("aria-pressed", on ? "true" : "false");
  ui.play.setAttribute("aria-label", on ? "Pause" : "Play");
  if ("mediaSession" in navigator) navigator.mediaSession.playbackState = on ? "playing" : "paused";
  // While a song plays, a drop joins the queue; else it plays.
  ui.dropText.textContent = on
    ? "Drop songs to add them to the queue; this one plays on"
    : "Drop songs to play them";
}

export function togglePlay() {
  if (player.mirror === null) return;
  if (player.playing) {
    setPlaying(false);
    send({ type: "pause" });
    return;
  }
  setPlaying(true);
  if (mirrorEnded()) {
    restart(0);
  } else if (player.node === null) {
    startNode(positionMs());
  } else {
    ensureContext();
    send({ type: "play" });
  }
}

export function seekTo(ms) {
  if (player.mirror === null) return;
  const last = Math.max(player.durationMs - 1, 0);
  const to = Math.min(Math.max(Math.round(ms), 0), last);
  if (mirrorEnded()) {
    restart(to);
    return;
  }
  moveMirror(to);
  send({ type: "seek", ms: to });
}

// The slider's percentage as a gain, squared so that its middle sounds
// about half as loud.
function volumeGain() {
  const share = Number(ui.volume.value) / 100;
  return share * share;
}

export function setVolume() {
  if (player.node !== null) {
    player.node.parameters.get("volume").setValueAtTime(volumeGain(), player.context.currentTime);
  }
  ui.volume.setAttribute("aria-valuetext", ui.volume.value + "%");
  saveSettings();
}

// The layout, the chip or the voices changed: the sound follows at once.
export function setOutput() {
  send(Object.assign({ type: "output" }, outputSettings()));
  saveSettings();
}

export function toggleVoice(v) {
  player.mask ^= 1 << v;
  const muted = !(player.mask & (1 << v));
  ui.mutes[v].setAttribute("aria-pressed", muted ? "true" : "false");
  ui.mutes[v].textContent = muted ? "Muted" : "Mute";
  setOutput();
}

// The listening slot changed: the song plays again from where it is, in
// it.
export function setSlot() {
  saveSettings();
  if (player.mirror !== null) restart(Math.min(positionMs(), Math.max(player.durationMs - 1, 0)));
}

// Whether the mirror has played the song to its end: its own, or the
// listening slot's.
function mirrorEnded() {
  const m = player.mirror;
  if (m.ended()) return true;
  return player.slotEnd > 0 && player.slotFrom + player.mirrorRenders * m.samplesPerFrame >= player.slotEnd;
}

export function setLoop(on) {
  ui.loop.checked = on;
  if (player.mirror !== null) player.mirror.setLoop(on);
  send({ type: "loop", on });
  saveSettings();
}

// How many frames of the worklet have begun to be heard: each lasts
// floor(rate / player rate) sample frames, from the start or the last seek.
function heardRenders() {
  const r = player.report;
  if (r === null || player.context === null) return player.mirrorRenders;
  let heard = r.read;
  if (r.playing) {
    const c = player.context;
    const latency = (c.outputLatency || 0) + (c.baseLatency || 0);
    const now = Math.floor((c.currentTime - latency) * r.rate);
    heard += Math.max(now - r.at, 0);
  }
  const period = Math.max(Math.floor(r.rate / player.mirror.playerRate), 1);
  return Math.ceil(heard / period);
}

// The start of the frame heard, in ms.
export function positionMs() {
  const m = player.mirror;
  if (mirrorEnded()) return player.durationMs;
  if (player.mirrorRenders === 0) return m.position();
  return Math.floor((Math.max(m.currentFrame() - 1, 0) * 1000) / m.playerRate);
}

function showPosition(ms) {
  ui.elapsed.textContent = clock(ms);
  if (!player.dragging) ui.seek.value = String(ms);
}

const scratch = { period: new Int16Array(0), registers: new Uint8Array(14) };

export function follow() {
  const m = player.mirror;
  if (m === null) return;
  const target = Math.min(heardRenders(), player.mirrorRenders + MAX_CATCH_UP);
  if (scratch.period.length !== m.samplesPerFrame) scratch.period = new Int16Array(m.samplesPerFrame);
  while (player.mirrorRenders < target && !mirrorEnded()) {
    m.render(m.samplesPerFrame, scratch.period);
    player.mirrorRenders++;
    history.push(m.registers(scratch.registers), m.chipClock(), m.specialVoices());
  }
  if (mirrorEnded() && player.playing) {
    // The queue plays through; after its last song the sound stops.
    const next = player.current >= 0 ? nextEntry() : -1;
    if (next >= 0) {
      playEntry(next);
      return;
    }
    setPlaying(false);
    send({ type: "pause" });
  }
  const ms = positionMs();
  showPosition(ms);
  if (player.playing) showMediaPosition(ms);
  describeVoices();
}
