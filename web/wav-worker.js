/*
 * Renders a song into a WAV file off the page's thread, as tarvonel-wav does
 * by default: the song once, from its first frame to its end, one frame
 * period per render call, 16-bit mono PCM at 44100 Hz.
 *
 * Message in: {song: ArrayBuffer of the song file}.
 * Messages out: {type: "progress", done, total} now and then (samples),
 * then {type: "wav", blob} (a Blob of type audio/wav) or
 * {type: "error", message}.
 */
/* global Tarvonel */
importScripts("tarvonel.js");

// What a WAV's 32-bit sizes hold, as tarvonel-wav counts it.
const MAX_WAV_SAMPLES = Math.floor((0xffffffff - 36) / 2);
// Samples in each piece of the Blob, at most (but one period).
const PIECE_SAMPLES = 1 << 19;
const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

let library = null;

function header(samples) {
  const bytes = new ArrayBuffer(44);
  const d = new DataView(bytes);
  const ascii = (at, s) => {
    for (let i = 0; i < s.length; i++) d.setUint8(at + i, s.charCodeAt(i));
  };
  ascii(0, "RIFF");
  d.setUint32(4, 36 + 2 * samples, true);
  ascii(8, "WAVEfmt ");
  d.setUint32(16, 16, true); // fmt chunk size
  d.setUint16(20, 1, true); // PCM
  d.setUint16(22, 1, true); // mono
  d.setUint32(24, 44100, true);
  d.setUint32(28, 88200, true); // bytes a second
  d.setUint16(32, 2, true); // bytes a sample frame
  d.setUint16(34, 16, true); // bits a sample
  ascii(36, "data");
  d.setUint32(40, 2 * samples, true);
  return bytes;
}

async function render(songBytes) {
  if (library === null) library = await Tarvonel.create();
  const song = library.open(new Uint8Array(songBytes));
  try {
    song.setLoop(false);
    const period = song.samplesPerFrame;
    const total = song.frameCount * period;
    if (total > MAX_WAV_SAMPLES) throw new Error("too long for a WAV file (at most 13.5 hours)");
    const parts = [header(total)];
    const frame = new Int16Array(period);
    // The song is whole periods, and so is each piece.
    const piecePeriods = Math.max(1, Math.floor(PIECE_SAMPLES / period));
    for (let done = 0; done < total; ) {
      const piece = new Int16Array(Math.min(piecePeriods * period, total - done));
      for (let at = 0; at < piece.length; at += period) {
        song.render(period, frame);
        piece.set(frame, at);
      }
      parts.push(littleEndian ? piece : swapped(piece));
      done += piece.length;
      postMessage({ type: "progress", done, total });
    }
    return new Blob(parts, { type: "audio/wav" });
  } finally {
    song.close();
  }
}

function swapped(samples) {
  const out = new Uint8Array(2 * samples.length);
  const d = new DataView(out.buffer);
  for (let i = 0; i < samples.length; i++) d.setInt16(2 * i, samples[i], true);
  return out;
}

onmessage = async (event) => {
  try {
    postMessage({ type: "wav", blob: await render(event.data.song) });
  } catch (error) {
    postMessage({ type: "error", message: String(error.message || error) });
  }
};
