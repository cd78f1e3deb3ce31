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
 *   Tarvonel.REPLAY_RATE       44100: every song renders at this rate.
 *
 *   lib.version                the library's version text.
 *   lib.open(bytes)            loads a song file (a Uint8Array, plain or LHA
 *                              packed) through the play loader and returns a
 *                              song object. A refused file throws an Error
 *                              whose message is the library's last error. A
 *                              song whose player rate is not from 1 to 44100
 *                              cannot be played and is refused too.
 *
 *   song.samplesPerFrame       44100 / player rate: one frame period.
 *   song.playerRate, song.frameCount, song.loopFrame
 *   song.render(count, into)   one songRender call of count samples (0 to
 *                              REPLAY_RATE x 3600): an Int16Array of count
 *                              samples, or into (an Int16Array of at least
 *                              count), which is filled and returned and
 *                              then nothing is allocated. Rendering one
 *                              frame period per call plays one frame per
 *                              call, as tarvonel-wav does.
 *   song.info()                {name, author, comment, type, player,
 *                              durationMs}.
 *   song.seek(ms)              moves to the frame that starts at ms (a time
 *                              at or past the end moves to 0) and returns the
 *                              time moved to. An ended song stays silent.
 *   song.position()            the start of the next frame, in ms.
 *   song.setLoop(on)           loops at the loop frame, or ends at the last.
 *   song.ended(), song.currentFrame()
 *   song.registers(into)       the chip's 14 registers as a Uint8Array (or
 *                              into, filled and returned).
 *   song.chipClock()           the chip's clock in Hz.
 *   song.specialVoices()       bits: SID on voice v (1 << v), digidrum on
 *                              voice v (8 << v), sync-buzzer (64).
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
      this.infoBlock = exports.malloc(SONG_INFO_BYTES);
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
        data: new DataView(buffer),
      };
    }

    views() {
      if (this.view.buffer !== this.exports.memory.buffer) this.refreshViews();
      return this.view;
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
      this.samplesPerFrame = Math.floor(REPLAY_RATE / rate);
      this.frameCount = library.exports.songGetFrameCount(handle);
      this.loopFrame = library.exports.songGetLoopFrame(handle);
      this.buffer = 0;
      this.capacity = 0;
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
      if (into !== undefined && !(into instanceof Int16Array && into.length >= count)) {
        throw new TypeError("render's target must be an Int16Array of at least count samples");
      }
      if (count > this.capacity) {
        const at = x.malloc(2 * count);
        if (at === 0) throw new Error("Tarvonel: out of memory for " + count + " samples");
        x.free(this.buffer);
        this.buffer = at;
        this.capacity = count;
      }
      x.songRender(this.handle, this.buffer, count);
      const heap = this.library.views().i16;
      const from = this.buffer >> 1;
      if (into === undefined) return heap.slice(from, from + count);
      // A plain loop: a subarray to copy from would be an allocation.
      for (let i = 0; i < count; i++) into[i] = heap[from + i];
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
    wasmUrl: defaultWasmUrl,
    create,
    createNow,
  });
})(typeof globalThis !== "undefined" ? globalThis : self);
