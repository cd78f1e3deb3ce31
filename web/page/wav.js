/*
 * The WAV download: the song rendered in a worker, as tarvonel-wav SONG
 * renders it, piece by piece into a file or a Blob.
 */
/* global Tarvonel */
import { clock, downloadBlob, outputSettings, player, showMessage, slotSettings, ui } from "./state.js";

// What a WAV's 32-bit sizes hold, as tarvonel-wav counts it.
const MAX_WAV_BYTES = 0xffffffff - 36;

// The largest WAV saved through a Blob, which the browser holds whole in
// memory; where the browser offers a file to write into, there is no limit
// but the WAV's own.
const MAX_BLOB_BYTES = 1 << 30;

// Renders the song into a WAV in a worker, as tarvonel-wav SONG does, piece
// by piece: each piece is written before the next is asked for, so that
// memory holds one piece at a time. Where the browser offers a file to
// write into (the save picker), the pieces go straight into it; elsewhere
// they make a Blob, which holds the whole WAV, so that a WAV above 1 GB is
// refused there beforehand.
export async function downloadWav() {
  if (player.bytes === null || player.wav !== null) return;
  const name = player.fileName;
  const m = player.mirror;
  const slot = slotSettings();
  const settings = Object.assign(outputSettings(), { slot });
  // The mirror renders at 44100 Hz, as the WAV does: the song once, or the
  // listening slot's passes and fade.
  const rate = Tarvonel.REPLAY_RATE;
  const filled = slot.seconds > 0 ? m.fillingLength(Math.round(slot.seconds * rate)) : 0;
  const frames = filled > 0 ? filled + Math.round(slot.fade * rate) : m.frameCount * m.samplesPerFrame;
  const channels = layoutHeard(settings.layout) === Tarvonel.STEREO.mono ? 1 : 2;
  const bytes = 44 + 2 * channels * frames;
  const length = clock(Math.floor((frames * 1000) / Tarvonel.REPLAY_RATE));
  if (bytes - 8 > MAX_WAV_BYTES) {
    showMessage(name + ": too long for a WAV file (at most " + (channels === 1 ? "13.5" : "6.7") + " hours)");
    return;
  }
  // Song N of a file of several is STEM_N.wav, as the converter names it.
  const ofFile = player.songs > 1 ? "_" + (player.subsong + 1) : "";
  const fileName = (name.replace(/\.[^.]*$/, "") || "song") + ofFile + ".wav";
  const job = { worker: null, sink: null, cancelled: false, bytes: player.bytes, subsong: player.subsong };
  player.wav = job;
  ui.download.disabled = true;
  try {
    job.sink = await sinkFor(fileName, bytes, length);
  } catch (error) {
    job.sink = null;
    if (error.name !== "AbortError") showMessage(name + ": the WAV cannot be saved (" + error.message + ")");
  }
  if (job.sink === null || job.cancelled) {
    if (job.sink !== null) job.sink.abort();
    if (player.wav === job) endWav();
    return;
  }
  ui.download.textContent = "Rendering… 0%";
  job.worker = new Worker("wav-worker.js");
  job.worker.onmessage = async (event) => {
    const message = event.data;
    if (job.cancelled) return;
    try {
      if (message.type === "error") throw new Error(message.message);
      await job.sink.write(new Uint8Array(message.data));
      if (job.cancelled) return;
      ui.download.textContent = "Rendering… " + Math.floor((100 * message.done) / Math.max(message.total, 1)) + "%";
      if (message.done < message.total) {
        job.worker.postMessage({ type: "next" });
        return;
      }
      await job.sink.close();
      endWav();
    } catch (error) {
      cancelWav();
      showMessage(name + ": " + error.message);
    }
  };
  const song = job.bytes.slice().buffer;
  job.worker.postMessage(Object.assign({ type: "start", song, subsong: job.subsong }, settings), [song]);
}

// The layout the song is heard in: the one chosen, the song's own for auto.
function layoutHeard(layout) {
  const number = Tarvonel.STEREO[layout];
  if (number !== Tarvonel.STEREO.auto) return number;
  const own = player.mirror.details().layout;
  return own !== Tarvonel.STEREO.auto ? own : Tarvonel.STEREO.mono;
}

// Where the pieces go: the file the save picker gives, or a Blob.
async function sinkFor(fileName, bytes, length) {
  if (typeof window.showSaveFilePicker === "function") {
    const handle = await window.showSaveFilePicker({
      suggestedName: fileName,
      types: [{ description: "WAV audio", accept: { "audio/wav": [".wav"] } }],
    });
    const writable = await handle.createWritable();
    return {
      write: (data) => writable.write(data),
      close: () => writable.close(),
      abort: () => writable.abort().catch(() => {}),
    };
  }
  if (bytes > MAX_BLOB_BYTES) {
    throw new Error(
      "the WAV of " + length + " would be " + (bytes / (1 << 30)).toFixed(2) + " GB; this browser would have to " +
        "hold all of it in memory, so it saves WAVs of at most 1 GB (a browser with a save dialog " +
        "that writes into the file, as Chromium has, saves any length)",
    );
  }
  const parts = [];
  return {
    write: (data) => parts.push(data),
    close: () => {
      const blob = new Blob(parts, { type: "audio/wav" });
      parts.length = 0;
      downloadBlob(blob, fileName);
    },
    abort: () => {
      parts.length = 0;
    },
  };
}

// Stops the WAV being rendered, if any: nothing of it is saved.
export function cancelWav() {
  const job = player.wav;
  if (job === null) return;
  job.cancelled = true;
  if (job.worker !== null) job.worker.terminate();
  if (job.sink !== null) job.sink.abort();
  endWav();
}

function endWav() {
  player.wav = null;
  ui.download.textContent = "Download WAV";
  ui.download.disabled = player.bytes === null;
}
