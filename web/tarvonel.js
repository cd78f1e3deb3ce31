/*
 * tarvonel.js: the Tarvonel song library in the browser, over tarvonel.wasm
 * or tarvonel-simd.wasm (the library's flat interface built with emscripten,
 * with no glue of its own). Plain script, no modules: it defines one global, Tarvonel, on a page,
 * in a Worker (importScripts) and in an AudioWorkletGlobalScope (addModule).
 *
 *   Tarvonel.create(options)   a Promise of a library object. options.wasm
 *                              is where the module comes from: a URL (by
 *                              default Tarvonel.wasmUrl), its bytes
 *                              (ArrayBuffer or typed array) or a
 *                              WebAssembly.Module.
 *   Tarvonel.wasmUrl           the module beside this script that this
 *                              browser runs best: tarvonel-simd.wasm (the
 *                              chip's four-lane path on wasm SIMD) where
 *                              wasm SIMD is supported, else tarvonel.wasm
 *                              (the scalar path). Both give the same
 *                              samples.
 *   Tarvonel.createNow(wasm)   the same at once, from bytes or a Module: for
 *                              an audio worklet, which can neither fetch nor
 *                              wait in its processor's constructor.
 *   Tarvonel.REPLAY_RATE       44100: the rate a song renders at until
 *                              song.setOutput gives another.
 *   Tarvonel.STEREO            the layouts by name: auto (the song's own),
 *                              mono, abc, acb, bac, bca, cab, cba, as the
 *                              numbers setStereo takes.
 *   Tarvonel.CHIP              auto, ym, ay, as the numbers setChipModel
 *                              takes.
 *   Tarvonel.QUALITY           exact, high, as the numbers setQuality takes.
 *   Tarvonel.FORMAT            the bits of a format entry's flags: played,
 *                              converted, container, namesPlayer,
 *                              checkString, looseMagic.
 *   Tarvonel.SPECIAL           the bits of specialVoices for voice A: sidA,
 *                              drumA (shifted left by the voice for B and
 *                              C), and syncBuzzer.
 *
 *   lib.version                the library's version text.
 *   lib.probe(bytes)           the kind of song the bytes (a Uint8Array, the
 *                              start of a file or all of it) hold, as open
 *                              would find it, from those bytes alone: a
 *                              SongType number (0 YM2 ... 4 YM6, 8 VTX, 9
 *                              PSG), or -1 for what open cannot play.
 *   lib.formats()              the library's format table: one entry per
 *                              kind and one for the archive, in the order
 *                              the loaders try them: {name, extensions
 *                              (an array, lower case, no dots), mimeType,
 *                              description, kind (as probe gives it, or -1),
 *                              flags (Tarvonel.FORMAT's bits)}.
 *   lib.open(bytes)            loads a song file (a Uint8Array, plain or LHA
 *                              packed) through the play loader and returns a
 *                              song object. A refused file throws an Error
 *                              whose message is the library's last error. A
 *                              song whose player rate is not from 1 to 44100
 *                              cannot be played and is refused too.
 *
 *   song.samplesPerFrame       output rate / player rate, truncated: the
 *                              shorter of the two lengths a frame period
 *                              has, in sample frames.
 *   song.frameStart(k)         the sample frame at which frame k of the
 *                              song's time starts: floor(k x output rate /
 *                              player rate), so that frame k's period is
 *                              frameStart(k + 1) - frameStart(k) and N
 *                              frames last N / player rate seconds.
 *   song.playerRate, song.frameCount, song.loopFrame
 *   song.outputRate, song.channels   the output, 44100 and 1 at first.
 *   song.setOutput(rate, channels)   renders at rate (8000 to 192000 Hz),
 *                              in 1 or 2 channels; a RangeError otherwise.
 *   song.read(frames, into)    songReadFloat: the next frames sample frames
 *                              (0 to 10 minutes' worth), interleaved with 2
 *                              channels, values = 16-bit samples / 32768;
 *                              the same however the calls are sized. With
 *                              into (a Float32Array of at least frames x
 *                              channels) it fills into and returns the
 *                              sample frames written, and allocates
 *                              nothing; without it, a new Float32Array of
 *                              those frames. Fewer than asked: the song (or
 *                              its play length) has ended.
 *   song.readSamples(frames, into)  songRead: the same as read in 16-bit
 *                              samples (an Int16Array), as tarvonel-wav
 *                              writes them; in the high mode these are the
 *                              mode's values rounded, faded in integers.
 *   song.setStereo(layout, separation)  a layout's number or name, and 0 to
 *                              100 (default 80); used with 2 channels.
 *   song.setVoiceMask(mask)    bits 0 to 2: voices A to C heard (default 7).
 *   song.setChipModel(model)   a number or "auto", "ym", "ay".
 *   song.setQuality(quality)   "exact" (the default: each sample from the
 *                              chip's state at it) or "high" (band-limited;
 *                              read then gives the mode's own floats,
 *                              unrounded), from the next frame on.
 *   song.setPlayLength(frames, fadeFrames)  plays exactly frames sample
 *                              frames, looping as needed, the last
 *                              fadeFrames faded out; 0: the song's own end.
 *   song.passLength(passes)    the sample frames of passes passes.
 *   song.fillingLength(frames) the sample frames of the fewest whole passes
 *                              that play at least frames (a listening
 *                              slot: setPlayLength(length + fade, fade)
 *                              then fades from the next loop boundary on).
 *   song.fillSlot(seconds, fadeSeconds)  sets the play length of a
 *                              listening slot, from where the song stands:
 *                              whole passes until seconds have played (as
 *                              songRead counts them, from the song's
 *                              start), then fadeSeconds faded from the
 *                              next loop boundary on, as tarvonel-wav
 *                              --min-seconds does; gives that length in
 *                              sample frames, or 0 (nothing set) for
 *                              seconds 0 or a song of no frames.
 *   song.seekExact(ms)         as seek, from a reset chip: what follows is
 *                              what a song freshly opened and sought plays.
 *   song.frame(i)              frame i's 16 register bytes as the player
 *                              reads them (a new Uint8Array), or null.
 *   song.details()             {layout, chip, year, program, tracker}: the
 *                              song's own stereo layout and chip (0 where
 *                              the song does not say), the year it was made
 *                              (0 for none), the program (in real files the
 *                              game or demo the music comes from) and the
 *                              tracker it names ("" for none): VTX songs.
 *   song.render(count, into)   one songRender call of count sample frames
 *                              (0 to REPLAY_RATE x 3600): an Int16Array of
 *                              count x channels samples, or into (an
 *                              Int16Array of at least that), which is filled
 *                              and returned and then nothing is allocated.
 *                              Rendering one frame period per call plays one
 *                              frame per call; read gives the same output
 *                              however it is called.
 *   song.info()                {name, author, comment, type, player,
 *                              durationMs, kind, ownTexts, namesPlayer}:
 *                              kind is the
 *                              SongType (as probe gives it); ownTexts is
 *                              false when name, author and comment are only
 *                              the fixed words every song of its kind
 *                              carries (YM2 and YM3 songs: "Unknown",
 *                              "Unknown", "No comments"), which a page
 *                              should not show (the file's name is the
 *                              title then). namesPlayer is true for the
 *                              kinds whose songs name their replay routine
 *                              (player); for the others it is a
 *                              placeholder.
 *   song.subsongs()            the songs of its file (one for a register
 *                              dump, one or more in a ZX Spectrum AY file),
 *                              in order: [{name, lengthMs, fadeMs,
 *                              lengthKnown}], lengthMs before the fade,
 *                              lengthKnown false where the file gives none.
 *   song.subsong               the song of the file playing, from 0; a load
 *                              starts at the file's own first.
 *   song.setSubsong(i)         plays song i of the file from its start: a
 *                              RangeError for an index the file does not
 *                              have, an Error with the library's reason for a
 *                              song that cannot play (the song playing stays).
 *   song.checkString()         a YM5 or YM6 song's 8 check-string bytes as
 *                              a text, and whether it is the standard
 *                              "VoRtIxE!": {text, standard}; null for songs
 *                              of other kinds. Most songs of real
 *                              collections carry one of their own, and play.
 *   song.seek(ms)              moves to the frame that starts at ms (a time
 *                              at or past the end moves to 0) and returns the
 *                              time moved to. An ended song stays silent.
 *   song.position()            the start of the next frame, in ms.
 *   song.setLoop(on)           loops at the loop frame, or ends at the last.
 *   song.ended(), song.currentFrame()
 *   song.registers(into)       the chip's 14 registers as a Uint8Array (or
 *                              into, filled and returned).
 *   song.chipClock()           the chip's clock in Hz.
 *   song.specialVoices()       bits: SID on voice v (SPECIAL.sidA << v),
 *                              digidrum on voice v (SPECIAL.drumA << v),
 *                              the sync-buzzer (SPECIAL.syncBuzzer).
 *   song.close()               frees the song's memory; the object is dead.
 *
 * Errors: wrong arguments throw a TypeError or RangeError, any use of a
 * closed song throws an Error. A library object and its songs belong to the
 * scope that made them and must not be used from two at once (they never
 * are: scopes do not share objects).
 */
(function (scope) {
  "use strict";

  const REPLAY_RATE = 44100;
  const MAX_RENDER = REPLAY_RATE * 3600;
  // SongInfo in wasm32: five text pointers, then durationSeconds and
  // durationMs.
  const SONG_INFO_BYTES = 28;
  const REGISTER_COUNT = 14;
  // SongDetails in wasm32: two text pointers, then year, chipModel and
  // stereoLayout.
  const SONG_DETAILS_BYTES = 20;
  const FRAME_BYTES = 16;
  // SubsongInfo: its size, then name, lengthMs, fadeMs, lengthKnown.
  const SUBSONG_INFO_BYTES = 20;
  // SongFormatInfo's flags, as tarvonel.h numbers them.
  const FORMAT = Object.freeze({
    played: 1,
    converted: 2,
    container: 4,
    namesPlayer: 8,
    checkString: 16,
    looseMagic: 32,
  });
  // songGetSpecialVoices' bits for voice A (those of B and C follow).
  const SPECIAL = Object.freeze({ sidA: 1, drumA: 8, syncBuzzer: 64 });
  const STEREO = Object.freeze({ auto: 0, mono: 1, abc: 2, acb: 3, bac: 4, bca: 5, cab: 6, cba: 7 });
  const CHIP = Object.freeze({ auto: 0, ym: 1, ay: 2 });
  const QUALITY = Object.freeze({ exact: 0, high: 1 });
  const MAX_READ_SECONDS = 600;
  // What probe reads: enough for every header the play loader recognises.
  const PROBE_BYTES = 1 << 16;

  // A function returning a v128 (i8x16.popcnt of a splat): it validates
  // only where wasm SIMD is supported.
  const SIMD_PROBE = [0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11];
  const hasSimd = (function () {
    try {
      return WebAssembly.validate(new Uint8Array(SIMD_PROBE));
    } catch (e) {
      return false;
    }
  })();

  // The module beside this script. document.currentScript is only set while
  // the script runs, so it is read now.
  const defaultWasmUrl = (function () {
    const file = hasSimd ? "tarvonel-simd.wasm" : "tarvonel.wasm";
    try {
      if (typeof document !== "undefined" && document.currentScript) {
        return new URL(file, document.currentScript.src).href;
      }
      if (typeof location !== "undefined") return new URL(file, location.href).href;
    } catch (e) {
      // No base to resolve against: options.wasm must be given.
    }
    return null;
  })();

  // The imports tarvonel.wasm may ask for. The play loader prints nothing,
  // so what reaches standard output is dropped; an exit is the end of the
  // module, reported as an Error. A grown memory needs no notice: the
  // library's views() sees the new buffer itself.
  function makeImports(memory) {
    return {
      env: {
        emscripten_notify_memory_growth() {},
      },
      wasi_snapshot_preview1: {
        fd_write(fd, iovs, iovsLength, writtenAt) {
          const view = new DataView(memory().buffer);
          let written = 0;
          for (let i = 0; i < iovsLength; i++) written += view.getUint32(iovs + 8 * i + 4, true);
          view.setUint32(writtenAt, written, true);
          return 0;
        },
        proc_exit(status) {
          throw new Error("tarvonel.wasm stopped with status " + status);
        },
      },
    };
  }

  function toModule(wasm) {
    if (wasm instanceof WebAssembly.Module) return wasm;
    if (wasm instanceof ArrayBuffer || ArrayBuffer.isView(wasm)) return new WebAssembly.Module(wasm);
    throw new TypeError("Tarvonel: the module must be given as a WebAssembly.Module or its bytes");
  }

  // The imports for module, checked against what it asks for, and the link
  // through which they reach the instance's memory once it exists.
  function importsFor(module) {
    const link = { exports: null };
    const imports = makeImports(() => link.exports.memory);
    for (const wanted of WebAssembly.Module.imports(module)) {
      const from = imports[wanted.module];
      if (!from || typeof from[wanted.name] !== "function") {
        throw new Error(
          "tarvonel.wasm needs " + wanted.module + "." + wanted.name + ", which tarvonel.js lacks",
        );
      }
    }
    return { link, imports };
  }

  function libraryOf(link, instance) {
    link.exports = instance.exports;
    return new Library(instance.exports);
  }

  function text(view, at) {
    if (at === 0) return "";
    const bytes = view.u8;
    let end = at;
    while (end < bytes.length && bytes[end] !== 0) end++;
    // The songs' texts are 8-bit: each byte is the character of its code.
    let out = "";
    for (let i = at; i < end; i += 4096) {
      out += String.fromCharCode.apply(null, bytes.subarray(i, Math.min(end, i + 4096)));
    }
    return out;
  }

  class Library {
    constructor(exports) {
      this.exports = exports;
      this.view = null;
      this.refreshViews();
      exports._initialize();
      // One block for what the songs' calls hand back: info, details or a
      // frame's row.
      this.infoBlock = exports.malloc(
        Math.max(SONG_INFO_BYTES, SONG_DETAILS_BYTES, FRAME_BYTES, SUBSONG_INFO_BYTES),
      );
      if (this.infoBlock === 0) throw new Error("Tarvonel: out of memory");
      this.version = text(this.views(), exports.songLibraryVersion());
    }

    // Views of the module's memory, made again only when it has grown: a
    // render on a song reuses them and allocates nothing.
    refreshViews() {
      const buffer = this.exports.memory.buffer;
      this.view = {
        buffer,
        u8: new Uint8Array(buffer),
        i16: new Int16Array(buffer),
        f32: new Float32Array(buffer),
        data: new DataView(buffer),
      };
    }

    views() {
      if (this.view.buffer !== this.exports.memory.buffer) this.refreshViews();
      return this.view;
    }

    probe(bytes) {
      if (!(bytes instanceof Uint8Array)) throw new TypeError("lib.probe takes a Uint8Array");
      const x = this.exports;
      const size = Math.min(bytes.length, PROBE_BYTES);
      const at = x.malloc(Math.max(size, 1));
      if (at === 0) throw new Error("Tarvonel: out of memory");
      this.views().u8.set(bytes.subarray(0, size), at);
      const kind = x.songProbe(at, size);
      x.free(at);
      return kind;
    }

    formats() {
      if (this.formatList === undefined) {
        const x = this.exports;
        const list = [];
        for (let i = 0; i < x.songFormatCount(); i++) {
          // SongFormatInfo in wasm32: four text pointers, then kind and
          // flags.
          const at = x.songFormatAt(i);
          const view = this.views();
          const word = (k) => view.data.getUint32(at + 4 * k, true);
          list.push(
            Object.freeze({
              name: text(view, word(0)),
              extensions: Object.freeze(text(view, word(1)).split(" ").filter((e) => e)),
              mimeType: text(view, word(2)),
              description: text(view, word(3)),
              kind: view.data.getInt32(at + 16, true),
              flags: view.data.getInt32(at + 20, true),
            }),
          );
        }
        this.formatList = Object.freeze(list);
      }
      return this.formatList;
    }

    // The flags of the kind a load plays, or 0.
    kindFlags(kind) {
      for (const f of this.formats()) {
        if (f.kind === kind && f.flags & FORMAT.played) return f.flags;
      }
      return 0;
    }

    open(bytes) {
      if (!(bytes instanceof Uint8Array)) throw new TypeError("lib.open takes a Uint8Array");
      const x = this.exports;
      if (bytes.length > 0x7fffffff) throw new Error("the file is too large to be a song");
      const handle = x.songCreate();
      if (handle === 0) throw new Error("Tarvonel: out of memory");
      const at = x.malloc(Math.max(bytes.length, 1));
      if (at === 0) {
        x.songDestroy(handle);
        throw new Error("Tarvonel: out of memory for a file of " + bytes.length + " bytes");
      }
      this.views().u8.set(bytes, at);
      const loaded = x.songOpenMemory(handle, at, bytes.length);
      x.free(at);
      if (loaded !== 1) {
        // As the programs show it: without the line end some messages have.
        const reason = text(this.views(), x.songLastError(handle)).replace(/[\r\n]+$/, "");
        x.songDestroy(handle);
        throw new Error(reason || "the song was refused");
      }
      const rate = x.songGetPlayerRate(handle);
      if (rate <= 0 || rate > REPLAY_RATE) {
        x.songDestroy(handle);
        throw new Error(
          "cannot be played: its player rate of " + rate + " frames a second is not from 1 to 44100",
        );
      }
      return new Song(this, handle, rate);
    }
  }

  class Song {
    constructor(library, handle, rate) {
      this.library = library;
      this.handle = handle;
      this.playerRate = rate;
      this.outputRate = REPLAY_RATE;
      this.channels = 1;
      this.samplesPerFrame = Math.floor(REPLAY_RATE / rate);
      this.frameCount = library.exports.songGetFrameCount(handle);
      this.loopFrame = library.exports.songGetLoopFrame(handle);
      this.buffer = 0;
      this.capacity = 0; // bytes at buffer
    }

    get subsong() {
      return this.live().songGetSubsong(this.handle);
    }

    subsongs() {
      const x = this.live();
      const at = this.library.infoBlock;
      const out = [];
      for (let i = 0; i < x.songGetSubsongCount(this.handle); i++) {
        this.library.views().data.setUint32(at, SUBSONG_INFO_BYTES, true);
        if (x.songGetSubsongInfo(this.handle, i, at) !== 1) continue;
        const view = this.library.views();
        const d = view.data;
        out.push({
          name: text(view, d.getUint32(at + 4, true)),
          lengthMs: d.getUint32(at + 8, true),
          fadeMs: d.getUint32(at + 12, true),
          lengthKnown: d.getInt32(at + 16, true) !== 0,
        });
      }
      return out;
    }

    setSubsong(index) {
      const x = this.live();
      const count = x.songGetSubsongCount(this.handle);
      if (!Number.isInteger(index) || index < 0 || index >= count) {
        throw new RangeError("setSubsong takes a song of the file, 0 to " + (count - 1));
      }
      if (x.songSetSubsong(this.handle, index) !== 1) throw new Error(this.lastError());
      this.frameCount = x.songGetFrameCount(this.handle);
      this.loopFrame = x.songGetLoopFrame(this.handle);
    }

    // The library's last error, as the programs show it.
    lastError() {
      const x = this.library.exports;
      return text(this.library.views(), x.songLastError(this.handle)).replace(/[\r\n]+$/, "");
    }

    // At least bytes of buffer in the module's memory.
    reserve(bytes) {
      if (bytes <= this.capacity) return;
      const x = this.library.exports;
      const at = x.malloc(bytes);
      if (at === 0) throw new Error("Tarvonel: out of memory for " + bytes + " bytes");
      x.free(this.buffer);
      this.buffer = at;
      this.capacity = bytes;
    }

    frameStart(k) {
      return Math.floor((k * this.outputRate) / this.playerRate);
    }

    setOutput(rate, channels) {
      const x = this.live();
      if (!Number.isInteger(rate) || !Number.isInteger(channels) || x.songSetOutput(this.handle, rate, channels) !== 1) {
        throw new RangeError("setOutput takes a rate from 8000 to 192000 Hz and 1 or 2 channels");
      }
      this.outputRate = rate;
      this.channels = channels;
      this.samplesPerFrame = Math.floor(rate / this.playerRate);
    }

    read(frames, into) {
      return this.readInto(frames, into, Float32Array, "read");
    }

    readSamples(frames, into) {
      return this.readInto(frames, into, Int16Array, "readSamples");
    }

    // songReadFloat or songRead into a Float32Array or an Int16Array.
    readInto(frames, into, Kind, name) {
      const x = this.live();
      const most = this.outputRate * MAX_READ_SECONDS;
      if (!Number.isInteger(frames) || frames < 0 || frames > most) {
        throw new RangeError(name + " takes a count of sample frames from 0 to " + most);
      }
      const values = frames * this.channels;
      if (into !== undefined && !(into instanceof Kind && into.length >= values)) {
        throw new TypeError(name + "'s target must be a " + Kind.name + " of at least frames x channels values");
      }
      const floats = Kind === Float32Array;
      this.reserve(Kind.BYTES_PER_ELEMENT * values);
      const written = floats
        ? x.songReadFloat(this.handle, this.buffer, frames)
        : x.songRead(this.handle, this.buffer, frames);
      const heap = floats ? this.library.views().f32 : this.library.views().i16;
      const from = this.buffer / Kind.BYTES_PER_ELEMENT;
      const count = written * this.channels;
      if (into === undefined) return heap.slice(from, from + count);
      for (let i = 0; i < count; i++) into[i] = heap[from + i];
      return written;
    }

    setStereo(layout, separation = 80) {
      const x = this.live();
      const number = typeof layout === "string" ? STEREO[layout.toLowerCase()] : layout;
      if (!Number.isInteger(number) || !Number.isInteger(separation) || x.songSetStereo(this.handle, number, separation) !== 1) {
        throw new RangeError("setStereo takes a layout (" + Object.keys(STEREO).join(", ") + ") and a separation from 0 to 100");
      }
    }

    setVoiceMask(mask) {
      const x = this.live();
      if (!Number.isInteger(mask) || x.songSetVoiceMask(this.handle, mask) !== 1) {
        throw new RangeError("setVoiceMask takes bits 0 to 2, a number from 0 to 7");
      }
    }

    setChipModel(model) {
      const x = this.live();
      const number = typeof model === "string" ? CHIP[model.toLowerCase()] : model;
      if (!Number.isInteger(number) || x.songSetChipModel(this.handle, number) !== 1) {
        throw new RangeError("setChipModel takes auto, ym or ay (0, 1 or 2)");
      }
    }

    setQuality(quality) {
      const x = this.live();
      const number = typeof quality === "string" ? QUALITY[quality.toLowerCase()] : quality;
      if (!Number.isInteger(number) || x.songSetQuality(this.handle, number) !== 1) {
        throw new RangeError("setQuality takes exact or high (0 or 1)");
      }
    }

    setPlayLength(frames, fadeFrames = 0) {
      const x = this.live();
      const whole = (n) => Number.isSafeInteger(n) && n >= 0;
      if (!whole(frames) || !whole(fadeFrames)) {
        throw new RangeError("setPlayLength takes counts of sample frames from 0 on");
      }
      x.songSetPlayLength(this.handle, BigInt(frames), BigInt(fadeFrames));
    }

    passLength(passes) {
      const x = this.live();
      if (!Number.isInteger(passes) || passes < 0 || passes > 0xffffffff) {
        throw new RangeError("passLength takes a count of passes");
      }
      return Number(BigInt.asUintN(64, BigInt(x.songGetPassLength(this.handle, passes))));
    }

    fillingLength(frames) {
      const x = this.live();
      if (!Number.isSafeInteger(frames) || frames < 0) {
        throw new RangeError("fillingLength takes a count of sample frames from 0 on");
      }
      return Number(BigInt.asUintN(64, BigInt(x.songGetFillingLength(this.handle, BigInt(frames)))));
    }

    fillSlot(seconds, fadeSeconds = 0) {
      if (!(seconds >= 0) || !(fadeSeconds >= 0)) throw new RangeError("fillSlot takes seconds from 0 on");
      if (seconds === 0) return 0;
      const rate = this.outputRate;
      const before = Math.floor((Math.max(this.currentFrame(), 0) * rate) / this.playerRate);
      const filled = this.fillingLength(before + Math.round(seconds * rate));
      if (filled === 0) return 0;
      const fade = Math.round(fadeSeconds * rate);
      this.setPlayLength(filled + fade, fade);
      return filled + fade;
    }

    seekExact(ms) {
      const x = this.live();
      if (typeof ms !== "number" || Number.isNaN(ms)) throw new TypeError("seekExact takes milliseconds");
      const to = Math.min(Math.max(Math.floor(ms), 0), 0xffffffff);
      return x.songSeekExact(this.handle, to) >>> 0;
    }

    frame(i) {
      const x = this.live();
      const at = this.library.infoBlock;
      if (!Number.isInteger(i) || i < 0 || i > 0x7fffffff || x.songGetFrame(this.handle, i, at) !== 1) return null;
      return this.library.views().u8.slice(at, at + FRAME_BYTES);
    }

    details() {
      const x = this.live();
      const at = this.library.infoBlock;
      x.songGetSongDetails(this.handle, at);
      const view = this.library.views();
      const d = view.data;
      return {
        chip: d.getInt32(at + 12, true),
        layout: d.getInt32(at + 16, true),
        year: d.getInt32(at + 8, true),
        program: text(view, d.getUint32(at, true)),
        tracker: text(view, d.getUint32(at + 4, true)),
      };
    }

    checkString() {
      const x = this.live();
      const at = this.library.infoBlock;
      const odd = x.songGetCheckString(this.handle, at) !== 0;
      const bytes = this.library.views().u8.subarray(at, at + 8);
      const value = String.fromCharCode.apply(null, bytes);
      if (!odd && value !== "VoRtIxE!") return null;
      return { text: value, standard: !odd };
    }

    live() {
      if (this.handle === 0) throw new Error("the song is closed");
      return this.library.exports;
    }

    render(count, into) {
      const x = this.live();
      if (!Number.isInteger(count) || count < 0 || count > MAX_RENDER) {
        throw new RangeError("render takes a count of samples from 0 to " + MAX_RENDER);
      }
      if (into !== undefined && !(into instanceof Int16Array && into.length >= count * this.channels)) {
        throw new TypeError("render's target must be an Int16Array of at least count x channels samples");
      }
      const values = count * this.channels;
      this.reserve(2 * values);
      x.songRender(this.handle, this.buffer, count);
      const heap = this.library.views().i16;
      const from = this.buffer >> 1;
      if (into === undefined) return heap.slice(from, from + values);
      // A plain loop: a subarray to copy from would be an allocation.
      for (let i = 0; i < values; i++) into[i] = heap[from + i];
      return into;
    }

    info() {
      const x = this.live();
      const at = this.library.infoBlock;
      x.songGetInfo(this.handle, at);
      const view = this.library.views();
      const d = view.data;
      return {
        name: text(view, d.getUint32(at, true)),
        author: text(view, d.getUint32(at + 4, true)),
        comment: text(view, d.getUint32(at + 8, true)),
        type: text(view, d.getUint32(at + 12, true)),
        player: text(view, d.getUint32(at + 16, true)),
        durationMs: d.getInt32(at + 24, true),
        kind: x.songGetType(this.handle),
        ownTexts: x.songHasOwnTexts(this.handle) !== 0,
        namesPlayer: (this.library.kindFlags(x.songGetType(this.handle)) & FORMAT.namesPlayer) !== 0,
      };
    }

    seek(ms) {
      const x = this.live();
      if (typeof ms !== "number" || Number.isNaN(ms)) throw new TypeError("seek takes milliseconds");
      const to = Math.min(Math.max(Math.floor(ms), 0), 0xffffffff);
      return x.songSeek(this.handle, to) >>> 0;
    }

    position() {
      return this.live().songGetPosition(this.handle) >>> 0;
    }

    setLoop(on) {
      this.live().songSetLoop(this.handle, on ? 1 : 0);
    }

    ended() {
      return this.live().songHasEnded(this.handle) !== 0;
    }

    currentFrame() {
      return this.live().songGetCurrentFrame(this.handle);
    }

    registers(into) {
      const x = this.live();
      const out = into === undefined ? new Uint8Array(REGISTER_COUNT) : into;
      for (let r = 0; r < REGISTER_COUNT; r++) out[r] = x.songGetRegister(this.handle, r);
      return out;
    }

    chipClock() {
      return this.live().songGetChipClock(this.handle) >>> 0;
    }

    specialVoices() {
      return this.live().songGetSpecialVoices(this.handle);
    }

    close() {
      if (this.handle === 0) return;
      const x = this.library.exports;
      x.songDestroy(this.handle);
      x.free(this.buffer);
      this.handle = 0;
      this.buffer = 0;
      this.capacity = 0;
    }
  }

  async function create(options) {
    const wasm = options && options.wasm !== undefined ? options.wasm : defaultWasmUrl;
    let module;
    if (typeof wasm === "string" || wasm instanceof URL) {
      if (typeof fetch !== "function") {
        throw new Error("Tarvonel.create: this scope cannot fetch; pass options.wasm as bytes");
      }
      const response = await fetch(wasm);
      if (!response.ok) throw new Error("Tarvonel.create: " + wasm + ": HTTP " + response.status);
      module = await WebAssembly.compile(await response.arrayBuffer());
    } else if (wasm instanceof WebAssembly.Module) {
      module = wasm;
    } else if (wasm instanceof ArrayBuffer || ArrayBuffer.isView(wasm)) {
      module = await WebAssembly.compile(wasm);
    } else {
      throw new TypeError("Tarvonel.create: options.wasm must be a URL, bytes or a Module");
    }
    // Instantiated asynchronously: a page may not make a large instance at once.
    const { link, imports } = importsFor(module);
    return libraryOf(link, await WebAssembly.instantiate(module, imports));
  }

  function createNow(wasm) {
    const module = toModule(wasm);
    const { link, imports } = importsFor(module);
    return libraryOf(link, new WebAssembly.Instance(module, imports));
  }

  scope.Tarvonel = Object.freeze({
    REPLAY_RATE,
    STEREO,
    CHIP,
    QUALITY,
    FORMAT,
    SPECIAL,
    wasmUrl: defaultWasmUrl,
    create,
    createNow,
  });
})(typeof globalThis !== "undefined" ? globalThis : self);
