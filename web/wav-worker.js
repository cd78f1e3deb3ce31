/*
 * Renders a song into a WAV file off the page's thread, as tarvonel-wav does
 * with the same --stereo, --separation, --mute and --chip: the song once,
 * from its first frame to its end, 16-bit PCM at 44100 Hz, in two channels
 * when the layout heard is not mono. The WAV is made piece by piece, each
 * piece only when the page asks for it, so that neither side ever holds more
 * than a piece or two of it.
 *
 * Messages in: {type: "start", song: ArrayBuffer of the song file, subsong,
 * layout, separation, mask, chip, quality, slot} (each as the worklet takes it; absent:
 * tarvonel-wav's defaults, mono and exact; a slot renders as tarvonel-wav
 * --min-seconds S --fade F), then {type: "next"} for each piece after the first.
 * Messages out: {type: "piece", data: ArrayBuffer, done, total} for each
 * piece (the first is the 44-byte header; done and total count sample
 * frames), or {type: "error", message}. The piece with done === total is the
 * last.
 */
/* global Tarvonel */
importScripts("tarvonel.js");

const RATE = 44100;
// Sample frames in each piece.
const PIECE_FRAMES = 1 << 18;

let library = null;
let job = null; // {song, channels, done, total}

function header(frames, channels) {
  const samples = frames * channels;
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
  d.setUint16(22, channels, true);
  d.setUint32(24, RATE, true);
  d.setUint32(28, RATE * 2 * channels, true); // bytes a second
  d.setUint16(32, 2 * channels, true); // bytes a sample frame
  d.setUint16(34, 16, true); // bits a sample
  ascii(36, "data");
  d.setUint32(40, 2 * samples, true);
  return bytes;
}

// The layout heard: the one asked for, the song's own for auto.
function layoutHeard(song, layout) {
  const number = typeof layout === "string" ? Tarvonel.STEREO[layout] : layout;
  if (number !== Tarvonel.STEREO.auto) return number;
  const own = song.details().layout;
  return own !== Tarvonel.STEREO.auto ? own : Tarvonel.STEREO.mono;
}

async function start(message) {
  if (library === null) library = await Tarvonel.create();
  const song = library.open(new Uint8Array(message.song));
  try {
    if (message.subsong !== undefined && message.subsong !== song.subsong) song.setSubsong(message.subsong);
    const layout = layoutHeard(song, message.layout !== undefined ? message.layout : "mono");
    const channels = layout === Tarvonel.STEREO.mono ? 1 : 2;
    song.setOutput(RATE, channels);
    song.setStereo(layout, message.separation !== undefined ? message.separation : 80);
    song.setVoiceMask(message.mask !== undefined ? message.mask : 7);
    song.setChipModel(message.chip !== undefined ? message.chip : "auto");
    song.setQuality(message.quality !== undefined ? message.quality : "exact");
    song.setLoop(false);
    // A listening slot's whole passes and fade, or the song once.
    const slotted = message.slot ? song.fillSlot(message.slot.seconds, message.slot.fade) : 0;
    const total = slotted || song.passLength(1);
    // What a WAV's 32-bit sizes hold, as tarvonel-wav counts it.
    if (total > Math.floor((0xffffffff - 36) / (2 * channels))) {
      throw new Error("too long for a WAV file (at most " + (channels === 1 ? "13.5" : "6.7") + " hours)");
    }
    job = { song, channels, done: 0, total, piece: new Int16Array(PIECE_FRAMES * channels) };
  } catch (error) {
    song.close();
    throw error;
  }
  const data = header(job.total, job.channels);
  postMessage({ type: "piece", data, done: 0, total: job.total }, [data]);
  if (job.total === 0) finish();
}

function next() {
  const frames = Math.min(PIECE_FRAMES, job.total - job.done);
  const got = job.song.readSamples(frames, job.piece);
  const out = new Uint8Array(2 * got * job.channels);
  const d = new DataView(out.buffer);
  for (let i = 0; i < got * job.channels; i++) d.setInt16(2 * i, job.piece[i], true);
  if (got < frames) throw new Error("the song ended " + (frames - got) + " sample frames before its length");
  job.done += got;
  postMessage({ type: "piece", data: out.buffer, done: job.done, total: job.total }, [out.buffer]);
  if (job.done === job.total) finish();
}

function finish() {
  job.song.close();
  job = null;
}

onmessage = async (event) => {
  try {
    if (event.data.type === "start") await start(event.data);
    else if (event.data.type === "next" && job !== null) next();
  } catch (error) {
    postMessage({ type: "error", message: String(error.message || error) });
  }
};
