/*
 * Renders a song into a WAV file off the page's thread, as tarvonel-wav does
 * by default: the song once, from its first frame to its end, one frame
 * period per render call, 16-bit mono PCM at 44100 Hz. The WAV is made piece
 * by piece, each piece only when the page asks for it, so that neither side
 * ever holds more than a piece or two of it.
 *
 * Messages in: {type: "start", song: ArrayBuffer of the song file}, then
 * {type: "next"} for each piece after the first.
 * Messages out: {type: "piece", data: ArrayBuffer, done, total} for each
 * piece (the first is the 44-byte header; done and total count samples), or
 * {type: "error", message}. The piece with done === total is the last.
 */
/* global Tarvonel */
importScripts("tarvonel.js");

// What a WAV's 32-bit sizes hold, as tarvonel-wav counts it.
const MAX_WAV_SAMPLES = Math.floor((0xffffffff - 36) / 2);
// Samples in each piece, at most (but one period).
const PIECE_SAMPLES = 1 << 19;
const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

let library = null;
let job = null; // {song, period, frame, done, total, piecePeriods}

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

async function start(songBytes) {
  if (library === null) library = await Tarvonel.create();
  const song = library.open(new Uint8Array(songBytes));
  song.setLoop(false);
  const period = song.samplesPerFrame;
  const total = song.frameCount * period;
  if (total > MAX_WAV_SAMPLES) {
    song.close();
    throw new Error("too long for a WAV file (at most 13.5 hours)");
  }
  // The song is whole periods, and so is each piece.
  job = { song, period, frame: new Int16Array(period), done: 0, total };
  job.piecePeriods = Math.max(1, Math.floor(PIECE_SAMPLES / period));
  const data = header(total);
  postMessage({ type: "piece", data, done: 0, total }, [data]);
  if (total === 0) finish();
}

function next() {
  const piece = new Int16Array(Math.min(job.piecePeriods * job.period, job.total - job.done));
  for (let at = 0; at < piece.length; at += job.period) {
    job.song.render(job.period, job.frame);
    piece.set(job.frame, at);
  }
  job.done += piece.length;
  const data = (littleEndian ? piece : swapped(piece)).buffer;
  postMessage({ type: "piece", data, done: job.done, total: job.total }, [data]);
  if (job.done === job.total) finish();
}

function finish() {
  job.song.close();
  job = null;
}

function swapped(samples) {
  const out = new Uint8Array(2 * samples.length);
  const d = new DataView(out.buffer);
  for (let i = 0; i < samples.length; i++) d.setInt16(2 * i, samples[i], true);
  return out;
}

onmessage = async (event) => {
  try {
    if (event.data.type === "start") await start(event.data.song);
    else if (event.data.type === "next" && job !== null) next();
  } catch (error) {
    postMessage({ type: "error", message: String(error.message || error) });
  }
};
