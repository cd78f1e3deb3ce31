/*
 * The audio worklet processor "tarvonel-player": plays one song in the audio
 * thread, rendered by the library one frame period per render call, as
 * tarvonel-wav renders it. Load tarvonel.js into the worklet first, then
 * this script.
 *
 * processorOptions: {wasm, song, loop, playing, startMs}: the library
 * module's bytes (tarvonel.wasm or tarvonel-simd.wasm, or a compiled
 * Module), the song file's bytes, the loop flag, whether to
 * start playing, and where (0 or absent: the song's start). A song that cannot be opened posts {type: "error", message} and
 * the node gives silence.
 *
 * Messages to the node's port: {type: "play"}, {type: "pause"},
 * {type: "loop", on}, {type: "seek", ms}. The processor answers each, and
 * reports once when it starts, with
 *   {type: "state", at, playing, renders, left, seekedTo}
 * at: the sample frame of the audio clock (currentFrame) where the state
 * holds; renders: render calls since the start or the last seek; left:
 * samples of the last period still to be output; seekedTo: the time the last
 * seek moved to. From these and the audio clock a page knows
 * which frame is heard without the audio thread posting while it renders.
 *
 * The AudioParam "volume" (k-rate, 0 to 1, default 1) scales the output.
 *
 * process() allocates nothing and takes no lock: the period buffer is made
 * once, and render fills it in place. The output is value / 32768 times the
 * volume, which at the default volume 16-bit samples recover exactly.
 */
/* global Tarvonel, AudioWorkletProcessor, registerProcessor, currentFrame */
class TarvonelPlayer extends AudioWorkletProcessor {
  static get parameterDescriptors() {
    return [{ name: "volume", defaultValue: 1, minValue: 0, maxValue: 1, automationRate: "k-rate" }];
  }

  constructor(options) {
    super();
    const o = options.processorOptions;
    this.song = null;
    this.playing = Boolean(o.playing);
    this.renders = 0;
    this.left = 0;
    this.seekedTo = 0;
    try {
      this.song = Tarvonel.createNow(o.wasm).open(new Uint8Array(o.song));
      this.song.setLoop(Boolean(o.loop));
      this.period = new Int16Array(this.song.samplesPerFrame);
      if (o.startMs > 0) this.seekedTo = this.song.seek(o.startMs);
    } catch (error) {
      this.song = null;
      this.port.postMessage({ type: "error", message: String(error.message || error) });
    }
    this.port.onmessage = (event) => this.command(event.data);
    this.report();
  }

  command(message) {
    if (this.song !== null) {
      if (message.type === "play") this.playing = true;
      else if (message.type === "pause") this.playing = false;
      else if (message.type === "loop") this.song.setLoop(Boolean(message.on));
      else if (message.type === "seek") {
        // The rest of the current period is dropped: the next sample is the
        // first of the frame sought.
        this.seekedTo = this.song.seek(message.ms);
        this.renders = 0;
        this.left = 0;
      }
    }
    this.report();
  }

  report() {
    this.port.postMessage({
      type: "state",
      at: currentFrame,
      playing: this.playing,
      renders: this.renders,
      left: this.left,
      seekedTo: this.seekedTo,
    });
  }

  process(inputs, outputs, parameters) {
    const output = outputs[0];
    if (output.length === 0) return true;
    const channel = output[0];
    const n = channel.length;
    const scale = parameters.volume[0] / 32768;
    if (this.song === null || !this.playing) {
      channel.fill(0);
    } else {
      const period = this.period;
      const size = period.length;
      let left = this.left;
      for (let i = 0; i < n; i++) {
        if (left === 0) {
          this.song.render(size, period);
          this.renders++;
          left = size;
        }
        channel[i] = period[size - left] * scale;
        left--;
      }
      this.left = left;
    }
    for (let c = 1; c < output.length; c++) output[c].set(channel);
    return true;
  }
}

registerProcessor("tarvonel-player", TarvonelPlayer);
