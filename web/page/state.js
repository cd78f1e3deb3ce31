/*
 * The page's state and what every part of it shares: the controls, the
 * player's state, the output settings, messages and texts, and the
 * settings kept for the next visit.
 */

export const SEEK_STEP_MS = 5000;

const SETTINGS_KEY = "tarvonel-settings";

export const ui = {
  name: document.getElementById("song-name"),
  author: document.getElementById("song-author"),
  comment: document.getElementById("song-comment"),
  details: document.getElementById("song-details"),
  kinds: document.getElementById("song-kinds"),
  containers: document.getElementById("song-containers"),
  message: document.getElementById("message"),
  messageText: document.getElementById("message-text"),
  messageClose: document.getElementById("message-close"),
  play: document.getElementById("play"),
  previous: document.getElementById("previous"),
  next: document.getElementById("next"),
  shuffle: document.getElementById("shuffle"),
  repeat: document.getElementById("repeat"),
  voicesNow: document.getElementById("voices-now"),
  dropText: document.getElementById("drop-text"),
  seek: document.getElementById("seek"),
  elapsed: document.getElementById("elapsed"),
  total: document.getElementById("total"),
  loop: document.getElementById("loop"),
  canvas: document.getElementById("voices"),
  file: document.getElementById("file"),
  download: document.getElementById("download"),
  drop: document.getElementById("drop"),
  queue: document.getElementById("queue"),
  saveQueue: document.getElementById("save-queue"),
  volume: document.getElementById("volume"),
  layout: document.getElementById("layout"),
  chip: document.getElementById("chip"),
  quality: document.getElementById("quality"),
  slot: document.getElementById("slot"),
  slotFade: document.getElementById("slot-fade"),
  mutes: ["a", "b", "c"].map((v) => document.getElementById("mute-" + v)),
};

export const player = {
  library: null,
  wasm: null, // the module's bytes, for each worklet
  bytes: null, // the song file
  subsong: 0, // its song playing, from 0
  songs: 1, // the songs the queue lists of it
  fileName: "",
  mirror: null,
  durationMs: 0,
  context: null,
  workletLoaded: null,
  node: null,
  report: null, // the node's last state report, or null while one is due
  mirrorRenders: 0,
  slotEnd: 0, // with a listening slot: the sample frames it plays, from the song's start at 44100 Hz
  slotFrom: 0, // the sample frame the mirror stood at when it last moved
  playing: false,
  dragging: false,
  wav: null, // the WAV being rendered: {worker, sink, cancelled}
  queue: [], // {name, bytes, title, author, durationMs, example}
  current: -1, // the queue's entry playing, or -1
  played: new Set(), // with shuffle: the entries played in this round
  history: [], // with shuffle: the entries played before, for previous
  mask: 7, // the voices heard
  describedAt: 0, // when the voices were last described
};

// How the sound is heard, as the worklet and the WAV worker take it.
export function outputSettings() {
  return {
    layout: ui.layout.value,
    separation: 80,
    mask: player.mask,
    chip: ui.chip.value,
    quality: ui.quality.checked ? "high" : "exact",
  };
}

// The listening slot: whole passes until `seconds` have played, then
// `fade` seconds faded; seconds 0: none.
export function slotSettings() {
  const seconds = (input, most) => {
    const n = Number(input.value);
    return Number.isFinite(n) && n > 0 ? Math.min(n, most) : 0;
  };
  return { seconds: seconds(ui.slot, 86400), fade: seconds(ui.slotFade, 600) };
}

// Saves a Blob as a download named fileName (where the browser has no save
// picker).
export function downloadBlob(blob, fileName) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

export function showMessage(text) {
  ui.messageText.textContent = text;
  ui.message.hidden = false;
}

export function clearMessage() {
  ui.message.hidden = true;
  ui.messageText.textContent = "";
}

// mm:ss, or h:mm:ss from an hour on, as tarvonel-play shows them.
export function clock(ms) {
  const seconds = Math.floor(ms / 1000);
  const two = (n) => String(n).padStart(2, "0");
  if (seconds >= 3600) {
    return Math.floor(seconds / 3600) + ":" + two(Math.floor(seconds / 60) % 60) + ":" + two(seconds % 60);
  }
  return two(Math.floor(seconds / 60)) + ":" + two(seconds % 60);
}

// A refusal as the page says it: the library's reason, already in a
// listener's words, as a sentence.
export function plainWords(reason) {
  const text = reason || "this song cannot be played";
  return text.charAt(0).toUpperCase() + text.slice(1) + ".";
}

// What a song is called where the page names it: its own title, or the
// file's name when it has none (YM2 and YM3 songs carry only placeholder
// words, which are no title).
export function titleOf(info, fileName) {
  return (info.ownTexts && info.name) || fileName;
}

// The settings of the last visit, applied to the controls.
export function restoreSettings() {
  let saved = null;
  try {
    saved = JSON.parse(localStorage.getItem(SETTINGS_KEY) || "null");
  } catch (error) {
    saved = null; // storage off, or a value of another page's
  }
  if (saved === null || typeof saved !== "object") return;
  const pick = (select, value) => {
    if ([...select.options].some((o) => o.value === value)) select.value = value;
  };
  if (Number.isFinite(saved.volume)) ui.volume.value = String(Math.min(Math.max(saved.volume, 0), 100));
  if (typeof saved.quality === "boolean") ui.quality.checked = saved.quality;
  if (typeof saved.loop === "boolean") ui.loop.checked = saved.loop;
  if (typeof saved.shuffle === "boolean") ui.shuffle.checked = saved.shuffle;
  if (typeof saved.repeat === "boolean") ui.repeat.checked = saved.repeat;
  if (typeof saved.layout === "string") pick(ui.layout, saved.layout);
  if (typeof saved.chip === "string") pick(ui.chip, saved.chip);
  if (Number.isFinite(saved.slot)) ui.slot.value = String(Math.min(Math.max(saved.slot, 0), 86400));
  if (Number.isFinite(saved.slotFade)) ui.slotFade.value = String(Math.min(Math.max(saved.slotFade, 0), 600));
}

export function saveSettings() {
  const settings = {
    volume: Number(ui.volume.value),
    quality: ui.quality.checked,
    loop: ui.loop.checked,
    shuffle: ui.shuffle.checked,
    repeat: ui.repeat.checked,
    layout: ui.layout.value,
    chip: ui.chip.value,
    slot: slotSettings().seconds,
    slotFade: slotSettings().fade,
  };
  try {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify(settings));
  } catch (error) {
    // Storage off: the settings last for this visit.
  }
}
