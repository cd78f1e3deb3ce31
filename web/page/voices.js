/*
 * The picture of the voices: the last seconds of each of the chip's three
 * voices, drawn on the canvas, and described in words for screen readers.
 */
/* global Tarvonel */
import { player, ui } from "./state.js";
import { follow } from "./transport.js";

const HISTORY_SECONDS = 4;

const NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
const LOWEST_NOTE = 24; // C1
const HIGHEST_NOTE = 108; // C8

// How often the hidden description of the voices is written, in ms.
const DESCRIBE_EVERY_MS = 250;

// What a voice has on in a frame.
const FLAG_TONE = 1;
const FLAG_NOISE = 2;
const FLAG_ENVELOPE = 4;
const FLAG_SPECIAL = 8;
// The mixer's bits for voice A (register 7: set turns off), and the bits of
// the special voices playing, for voice A; those of B and C follow.
const MIXER_TONE_A = 1;
const MIXER_NOISE_A = 8;
const { sidA, drumA, syncBuzzer } = Tarvonel.SPECIAL;

// The last seconds of each voice, one entry a frame, in rings.
export const history = {
  size: 0,
  count: 0,
  next: 0,
  note: [],
  volume: [],
  flags: [],

  reset(song) {
    this.size = Math.min(Math.max(Math.ceil(HISTORY_SECONDS * song.playerRate), 50), 2000);
    this.count = 0;
    this.next = 0;
    for (let v = 0; v < 3; v++) {
      this.note[v] = new Float32Array(this.size);
      this.volume[v] = new Uint8Array(this.size);
      this.flags[v] = new Uint8Array(this.size);
    }
  },

  push(r, chipClock, special) {
    for (let v = 0; v < 3; v++) {
      const period = ((r[2 * v + 1] & 15) << 8) | r[2 * v];
      const hz = chipClock / (16 * Math.max(period, 1));
      const level = r[8 + v];
      let flags = 0;
      if (!(r[7] & (MIXER_TONE_A << v))) flags |= FLAG_TONE;
      if (!(r[7] & (MIXER_NOISE_A << v))) flags |= FLAG_NOISE;
      if (level & 16) flags |= FLAG_ENVELOPE;
      // A SID or a digidrum on the voice, or the sync-buzzer on the
      // envelope it hears.
      if (special & ((sidA | drumA) << v) || (special & syncBuzzer && level & 16)) flags |= FLAG_SPECIAL;
      this.note[v][this.next] = 69 + 12 * Math.log2(hz / 440);
      this.volume[v][this.next] = level & 16 ? 15 : level & 15;
      this.flags[v][this.next] = flags;
    }
    this.next = (this.next + 1) % this.size;
    this.count = Math.min(this.count + 1, this.size);
  },
};

// A tone's name: its note from C1 to C8, else its frequency (a period
// too short, or too long, for a note anyone plays).
function noteName(note) {
  const n = Math.round(note);
  if (n < LOWEST_NOTE || n > HIGHEST_NOTE) {
    const hz = 440 * Math.pow(2, (note - 69) / 12);
    return hz >= 1000 ? (hz / 1000).toFixed(1) + " kHz" : Math.round(hz) + " Hz";
  }
  return NOTE_NAMES[((n % 12) + 12) % 12] + (Math.floor(n / 12) - 1);
}

// What each voice plays now, in words, for a screen reader (the picture
// says it to the eye): "A: C4, volume 15; B: 31.2 kHz, envelope; C: off".
export function describeVoices() {
  const now = performance.now();
  if (now - player.describedAt < DESCRIBE_EVERY_MS || history.count === 0) return;
  player.describedAt = now;
  const at = (history.next - 1 + history.size) % history.size;
  const parts = [0, 1, 2].map((v) => {
    const flags = history.flags[v][at];
    const volume = history.volume[v][at];
    if (volume === 0 || !(flags & (FLAG_TONE | FLAG_NOISE | FLAG_SPECIAL))) return "ABC"[v] + ": off";
    const sound = flags & FLAG_TONE ? noteName(history.note[v][at]) : "noise";
    return "ABC"[v] + ": " + sound + (flags & FLAG_ENVELOPE ? ", envelope" : ", volume " + volume);
  });
  ui.voicesNow.textContent = parts.join("; ");
}

const colours = {};

export function readColours() {
  const style = getComputedStyle(document.documentElement);
  for (const name of ["panel", "line", "text", "muted", "tone", "noise", "envelope", "special"]) {
    colours[name] = style.getPropertyValue("--" + name).trim();
  }
}

export function draw() {
  const canvas = ui.canvas;
  const ratio = window.devicePixelRatio || 1;
  const width = Math.round(canvas.clientWidth * ratio);
  const height = Math.round(canvas.clientHeight * ratio);
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
    placeMutes();
  }
  const g = canvas.getContext("2d");
  g.clearRect(0, 0, width, height);
  if (history.size === 0) return;
  const strip = height / 3;
  const labelWidth = Math.min(8.5 * 16 * ratio, width * 0.38);
  const plotWidth = width - labelWidth - 8 * ratio;
  const column = plotWidth / history.size;
  const newest = (history.next - 1 + history.size) % history.size;
  for (let v = 0; v < 3; v++) {
    const top = v * strip;
    if (v > 0) {
      g.fillStyle = colours.line;
      g.fillRect(0, top, width, Math.max(1, ratio));
    }
    // Octave lines.
    g.fillStyle = colours.line;
    for (let c = LOWEST_NOTE; c <= HIGHEST_NOTE; c += 12) {
      g.fillRect(labelWidth, noteY(c, top, strip, ratio), plotWidth, Math.max(1, ratio / 2));
    }
    // A muted voice is drawn faint: it is played, not heard.
    const dim = player.mask & (1 << v) ? 1 : 0.3;
    for (let k = 0; k < history.count; k++) {
      const at = (newest - k + history.size) % history.size;
      const flags = history.flags[v][at];
      const volume = history.volume[v][at];
      if (volume === 0 || !(flags & (FLAG_TONE | FLAG_NOISE | FLAG_SPECIAL))) continue;
      const x = labelWidth + plotWidth - (k + 1) * column;
      const barHeight = (2 + volume / 3) * ratio;
      g.globalAlpha = dim * (0.3 + (0.7 * volume) / 15);
      if (flags & FLAG_TONE) {
        g.fillStyle = flags & FLAG_SPECIAL ? colours.special : flags & FLAG_ENVELOPE ? colours.envelope : colours.tone;
        const y = noteY(history.note[v][at], top, strip, ratio);
        g.fillRect(x, y - barHeight / 2, Math.max(column, ratio), barHeight);
      }
      if (flags & FLAG_NOISE || (flags & FLAG_SPECIAL && !(flags & FLAG_TONE))) {
        g.fillStyle = flags & FLAG_NOISE ? colours.noise : colours.special;
        g.fillRect(x, top + strip - 7 * ratio, Math.max(column, ratio), 4 * ratio);
      }
      g.globalAlpha = 1;
    }
    drawLabel(g, v, top, strip, labelWidth, ratio, history.count > 0 ? newest : -1);
  }
}

// Each Mute button sits on its voice's volume row at the label column's
// right edge: the note above it and the volume beside it never reach it.
export function placeMutes() {
  const canvas = ui.canvas;
  const strip = canvas.clientHeight / 3;
  const labelWidth = Math.min(8.5 * 16, canvas.clientWidth * 0.38);
  ui.mutes.forEach((button, v) => {
    const left = labelWidth - button.offsetWidth - 6;
    const top = v * strip + strip * 0.5 - button.offsetHeight / 2;
    button.style.left = Math.max(left, 0) + "px";
    button.style.top = top + "px";
  });
}

function noteY(note, top, strip, ratio) {
  const clamped = Math.min(Math.max(note, LOWEST_NOTE), HIGHEST_NOTE);
  const span = strip - 16 * ratio;
  return top + 6 * ratio + span * (1 - (clamped - LOWEST_NOTE) / (HIGHEST_NOTE - LOWEST_NOTE));
}

function drawLabel(g, v, top, strip, labelWidth, ratio, at) {
  const flags = at >= 0 ? history.flags[v][at] : 0;
  const volume = at >= 0 ? history.volume[v][at] : 0;
  const heard = volume > 0 && flags & (FLAG_TONE | FLAG_NOISE | FLAG_SPECIAL);
  const px = (n) => n * ratio + "px system-ui, -apple-system, 'DejaVu Sans', sans-serif";
  const left = 10 * ratio;
  // Three rows: the voice and its note, its volume, its flags.
  const row = (k) => top + strip * (0.2 + 0.3 * k);
  const box = Math.min(16 * ratio, strip * 0.24);
  g.textBaseline = "middle";
  g.fillStyle = colours.text;
  g.font = "600 " + px(20);
  g.fillText("ABC"[v], left, row(0));
  g.font = px(15);
  const note = heard && flags & FLAG_TONE ? noteName(history.note[v][at]) : "–";
  g.fillText(note, left + 26 * ratio, row(0));
  g.fillStyle = colours.muted;
  g.font = px(13);
  g.fillText(flags & FLAG_ENVELOPE ? "vol env" : "vol " + volume, left, row(1));
  const keys = [
    ["T", FLAG_TONE, colours.tone],
    ["N", FLAG_NOISE, colours.noise],
    ["E", FLAG_ENVELOPE, colours.envelope],
    ["S", FLAG_SPECIAL, colours.special],
  ];
  g.font = "600 " + px(Math.min(12, (box / ratio) * 0.75));
  g.textAlign = "center";
  for (let i = 0; i < keys.length; i++) {
    const [letter, bit, colour] = keys[i];
    const x = left + i * (box + 4 * ratio);
    g.fillStyle = flags & bit ? colour : colours.line;
    g.fillRect(x, row(2) - box / 2, box, box);
    g.fillStyle = flags & bit ? "#111" : colours.muted;
    g.fillText(letter, x + box / 2, row(2) + ratio / 2);
  }
  g.textAlign = "start";
}

export function animate() {
  follow();
  draw();
  requestAnimationFrame(animate);
}
