/*
 * The audio worklet processor "tarvonel-player": plays one song in the audio
 * thread at the AudioContext's own rate (sampleRate), read by the library
 * with song.read, so what it plays is what tarvonel-wav writes with the same
 * --rate and output options. Load tarvonel.js into the worklet first, then
 * this script.
 *
 * processorOptions: {wasm, song, subsong, loop, playing, startMs, slot, channels,
 * layout, separation, mask, chip}: the library module's bytes (tarvonel.wasm
 * or tarvonel-simd.wasm, or a compiled Module), the song file's bytes, which
 * of its songs (from 0; absent: the file's own first), the loop flag, whether to start playing, and where (0 or absent: the song's start),
 * a listening slot ({seconds, fade}: whole passes until seconds have played,
 * then the fade, as song.fillSlot sets it; absent: none);
 * then the output: 1 or 2 channels (default 2), the stereo layout (a number
 * or a name of Tarvonel.STEREO; default "auto", the song's own) and
 * separation (default 80), the voices heard (default 7), the chip (default
 * "auto") and the quality (default "high"; "exact" as tarvonel-wav renders
 * by default). A song that cannot be opened posts {type: "error",
 * message} and the node gives silence.
 *
 * Messages to the node's port: {type: "play"}, {type: "pause"},
 * {type: "loop", on}, {type: "seek", ms}, {type: "output", layout,
 * separation, mask, chip, quality} (any of them; they take effect at the
 * next block, the quality at the next frame).
 * The processor answers each, and reports once when it starts, with
 *   {type: "state", at, playing, read, seekedTo, rate}
 * at: the sample frame of the audio clock (currentFrame) where the state
 * holds; read: sample frames read since the start or the last seek, which
 * the clock at `at` has reached; seekedTo: the time the last seek moved to;
 * rate: the context's rate. A seek drops the rest of the period playing, so
 * the frame sought starts at once, and every frame lasts floor(rate / player
 * rate) sample frames: from these and the audio clock a page knows which
 * frame is heard without the audio thread posting while it renders.
 *
 * The AudioParam "volume" (k-rate, 0 to 1, default 1) scales the output.
 *
 * process() allocates nothing and takes no lock: the block buffer is made
 * once, and read fills it in place. The output is what read gives times the
 * volume: in the exact mode value / 32768, which at the default volume
 * 16-bit samples recover exactly.
 */
/* global Tarvonel, AudioWorkletProcessor, registerProcessor, currentFrame, sampleRate */
// The largest block a render quantum asks for.
const MOST_FRAMES = 1024;

class TarvonelPlayer extends AudioWorkletProcessor {
  static get parameterDescriptors() {
    return [{ name: "volume", defaultValue: 1, minValue: 0, maxValue: 1, automationRate: "k-rate" }];
  }

  constructor(options) {
    super();
    const o = options.processorOptions;
    this.song = null;
    this.playing = Boolean(o.playing);
    this.read = 0;
    this.seekedTo = 0;
    this.channels = o.channels === 1 ? 1 : 2;
    this.output = {
      layout: o.layout !== undefined ? o.layout : "auto",
      separation: o.separation !== undefined ? o.separation : 80,
      mask: o.mask !== undefined ? o.mask : 7,
      chip: o.chip !== undefined ? o.chip : "auto",
      quality: o.quality !== undefined ? o.quality : "high",
    };
    this.block = new Float32Array(MOST_FRAMES * this.channels);
    try {
      this.song = Tarvonel.createNow(o.wasm).open(new Uint8Array(o.song));
      if (o.subsong !== undefined && o.subsong !== this.song.subsong) this.song.setSubsong(o.subsong);
      this.song.setOutput(sampleRate, this.channels);
      this.applyOutput();
      this.song.setLoop(Boolean(o.loop));
      if (o.startMs > 0) this.seekedTo = this.song.seek(o.startMs);
      if (o.slot) this.song.fillSlot(o.slot.seconds, o.slot.fade);
    } catch (error) {
      this.song = null;
      this.port.postMessage({ type: "error", message: String(error.message || error) });
    }
    this.port.onmessage = (event) => this.command(event.data);
    this.report();
  }

  applyOutput() {
    const out = this.output;
    this.song.setStereo(out.layout, out.separation);
    this.song.setVoiceMask(out.mask);
    this.song.setChipModel(out.chip);
    this.song.setQuality(out.quality);
  }

  command(message) {
    if (this.song !== null) {
      if (message.type === "play") this.playing = true;
      else if (message.type === "pause") this.playing = false;
      else if (message.type === "loop") this.song.setLoop(Boolean(message.on));
      else if (message.type === "seek") {
        this.seekedTo = this.song.seek(message.ms);
        this.read = 0;
      } else if (message.type === "output") {
        for (const key of ["layout", "separation", "mask", "chip", "quality"]) {
          if (message[key] !== undefined) this.output[key] = message[key];
        }
        try {
          this.applyOutput();
        } catch (error) {
          this.port.postMessage({ type: "error", message: String(error.message || error) });
        }
      }
    }
    this.report();
  }

  report() {
    this.port.postMessage({
      type: "state",
      at: currentFrame,
      playing: this.playing,
      read: this.read,
      seekedTo: this.seekedTo,
      rate: sampleRate,
    });
  }

  process(inputs, outputs, parameters) {
    const output = outputs[0];
    if (output.length === 0) return true;
    const n = Math.min(output[0].length, MOST_FRAMES);
    const scale = parameters.volume[0];
    if (this.song === null || !this.playing) {
      for (const channel of output) channel.fill(0);
      return true;
    }
    const block = this.block;
    const channels = this.channels;
    // An ended song leaves the rest of its block silent.
    const got = this.song.read(n, block);
    this.read += got;
    for (let c = 0; c < output.length; c++) {
      const channel = output[c];
      const from = Math.min(c, channels - 1);
      for (let i = 0; i < got; i++) channel[i] = block[i * channels + from] * scale;
      channel.fill(0, got);
    }
    return true;
  }
}

registerProcessor("tarvonel-player", TarvonelPlayer);
