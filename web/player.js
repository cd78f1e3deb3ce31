/*
 * The player page: the example song at first, any song opened or dropped,
 * played by the "tarvonel-player" audio worklet, with a picture of the
 * chip's three voices.
 *
 * Two copies of the song are kept. The worklet's plays the sound in the
 * audio thread. The page's own copy (the "mirror") gives the song's texts,
 * refuses what cannot be played before anything reaches the worklet, and
 * renders the same frames as they are heard, so that its chip registers are
 * those of the frame playing: the picture and the elapsed time come from it.
 * Which frame is heard follows from the worklet's last state report (its
 * render count at a sample frame of the audio clock) and the clock itself,
 * so the audio thread never has to post while it plays.
 */
/* global Tarvonel */
(function () {
  "use strict";

  const EXAMPLE = "dawn.lha";
  const SEEK_STEP_MS = 5000;
  const HISTORY_SECONDS = 4;
  // Periods the mirror may render in one animation frame to catch up (after
  // the page was hidden, say); the rest follows in the next ones.
  const MAX_CATCH_UP = 250;
  const NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
  const LOWEST_NOTE = 24; // C1
  const HIGHEST_NOTE = 108; // C8

  const ui = {
    name: document.getElementById("song-name"),
    author: document.getElementById("song-author"),
    comment: document.getElementById("song-comment"),
    details: document.getElementById("song-details"),
    message: document.getElementById("message"),
    play: document.getElementById("play"),
    seek: document.getElementById("seek"),
    elapsed: document.getElementById("elapsed"),
    total: document.getElementById("total"),
    loop: document.getElementById("loop"),
    canvas: document.getElementById("voices"),
    file: document.getElementById("file"),
    download: document.getElementById("download"),
    drop: document.getElementById("drop"),
  };

  const player = {
    library: null,
    wasm: null, // the module's bytes, for each worklet
    bytes: null, // the song file
    fileName: "",
    mirror: null,
    durationMs: 0,
    context: null,
    workletLoaded: null,
    node: null,
    report: null, // the node's last state report, or null while one is due
    mirrorRenders: 0,
    playing: false,
    dragging: false,
    wavWorker: null,
  };

  // --- Messages and texts --------------------------------------------------

  function showMessage(text) {
    ui.message.textContent = text;
    ui.message.hidden = false;
  }

  function clearMessage() {
    ui.message.hidden = true;
    ui.message.textContent = "";
  }

  function clock(ms) {
    const seconds = Math.floor(ms / 1000);
    const minutes = Math.floor(seconds / 60);
    return String(minutes).padStart(2, "0") + ":" + String(seconds % 60).padStart(2, "0");
  }

  // --- Loading -------------------------------------------------------------

  // Opens bytes as the song to play; a refusal leaves the current song as it
  // was and shows the library's reason.
  function load(bytes, fileName) {
    let song;
    try {
      song = player.library.open(bytes);
    } catch (error) {
      showMessage(fileName + ": " + error.message);
      return false;
    }
    clearMessage();
    if (player.mirror !== null) player.mirror.close();
    player.mirror = song;
    player.bytes = bytes;
    player.fileName = fileName;
    const info = song.info();
    player.durationMs = info.durationMs;
    ui.name.textContent = info.name || fileName;
    ui.author.textContent = info.author;
    ui.comment.textContent = info.comment;
    ui.details.textContent = [info.type, info.player, clock(info.durationMs), fileName]
      .filter((part) => part)
      .join(" · ");
    document.title = (info.name || fileName) + " · Tarvonel";
    ui.seek.max = String(info.durationMs);
    ui.total.textContent = clock(info.durationMs);
    ui.play.disabled = false;
    ui.seek.disabled = false;
    ui.download.disabled = false;
    begin(0);
    return true;
  }

  // Puts the mirror at ms, with nothing of the picture kept.
  function moveMirror(ms) {
    player.mirror.seek(ms);
    player.mirrorRenders = 0;
    history.reset(player.mirror);
    showPosition(positionMs());
  }

  // Plays the mirror's song from ms, in a new worklet node once there is
  // sound.
  function begin(ms) {
    player.mirror.setLoop(ui.loop.checked);
    moveMirror(ms);
    dropNode();
    if (player.playing) startNode(positionMs());
  }

  // Plays the current song again from ms after its end: an ended song stays
  // silent, so this takes a fresh copy.
  function restart(ms) {
    player.mirror.close();
    player.mirror = player.library.open(player.bytes);
    begin(ms);
  }

  async function loadFile(file) {
    if (!file) return;
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
      showMessage(file.name + ": the file cannot be read (" + error.message + ")");
      return;
    }
    load(bytes, file.name);
  }

  // --- Sound ---------------------------------------------------------------

  // The audio context is made on the first play, inside the click or key
  // that asks for it, as browsers require.
  function ensureContext() {
    if (player.context === null) {
      player.context = new AudioContext({ sampleRate: Tarvonel.REPLAY_RATE, latencyHint: "playback" });
      const worklet = player.context.audioWorklet;
      player.workletLoaded = worklet
        .addModule("tarvonel.js")
        .then(() => worklet.addModule("tarvonel-worklet.js"));
    }
    if (player.context.state !== "running") player.context.resume();
    return player.workletLoaded;
  }

  function dropNode() {
    if (player.node !== null) {
      player.node.port.onmessage = null;
      player.node.disconnect();
      player.node = null;
    }
    player.report = null;
  }

  async function startNode(fromMs) {
    const bytes = player.bytes;
    try {
      await ensureContext();
    } catch (error) {
      showMessage("The sound cannot start: " + error.message);
      setPlaying(false);
      return;
    }
    // Another song, a seek or a pause may have come while the worklet loaded.
    if (bytes !== player.bytes || player.node !== null || !player.playing) return;
    const node = new AudioWorkletNode(player.context, "tarvonel-player", {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      processorOptions: {
        wasm: player.wasm,
        song: bytes,
        loop: ui.loop.checked,
        playing: true,
        startMs: fromMs,
      },
    });
    node.port.onmessage = (event) => {
      if (node !== player.node) return;
      const m = event.data;
      if (m.type === "state") player.report = m;
      else if (m.type === "error") showMessage(player.fileName + ": " + m.message);
    };
    node.connect(player.context.destination);
    player.node = node;
    player.report = null;
  }

  function send(message) {
    if (player.node === null) return;
    player.report = null; // the answer gives the new state
    player.node.port.postMessage(message);
  }

  function setPlaying(on) {
    player.playing = on;
    ui.play.setAttribute("aria-pressed", on ? "true" : "false");
    ui.play.setAttribute("aria-label", on ? "Pause" : "Play");
  }

  function togglePlay() {
    if (player.mirror === null) return;
    if (player.playing) {
      setPlaying(false);
      send({ type: "pause" });
      return;
    }
    setPlaying(true);
    if (player.mirror.ended()) {
      restart(0);
    } else if (player.node === null) {
      startNode(positionMs());
    } else {
      ensureContext();
      send({ type: "play" });
    }
  }

  function seekTo(ms) {
    if (player.mirror === null) return;
    const last = Math.max(player.durationMs - 1, 0);
    const to = Math.min(Math.max(Math.round(ms), 0), last);
    if (player.mirror.ended()) {
      restart(to);
      return;
    }
    moveMirror(to);
    send({ type: "seek", ms: to });
  }

  function setLoop(on) {
    ui.loop.checked = on;
    if (player.mirror !== null) player.mirror.setLoop(on);
    send({ type: "loop", on });
  }

  // --- Following the sound -------------------------------------------------

  // How many render calls of the worklet have begun to be heard.
  function heardRenders() {
    const r = player.report;
    if (r === null || player.context === null) return player.mirrorRenders;
    if (!r.playing) return r.renders;
    const c = player.context;
    const latency = (c.outputLatency || 0) + (c.baseLatency || 0);
    const now = Math.floor((c.currentTime - latency) * Tarvonel.REPLAY_RATE);
    const dt = now - r.at;
    if (dt < r.left) return r.renders;
    return r.renders + 1 + Math.floor((dt - r.left) / player.mirror.samplesPerFrame);
  }

  // The start of the frame heard, in ms.
  function positionMs() {
    const m = player.mirror;
    if (m.ended()) return player.durationMs;
    if (player.mirrorRenders === 0) return m.position();
    return Math.floor((Math.max(m.currentFrame() - 1, 0) * 1000) / m.playerRate);
  }

  function showPosition(ms) {
    ui.elapsed.textContent = clock(ms);
    if (!player.dragging) ui.seek.value = String(ms);
  }

  const scratch = { period: new Int16Array(0), registers: new Uint8Array(14) };

  function follow() {
    const m = player.mirror;
    if (m === null) return;
    const target = Math.min(heardRenders(), player.mirrorRenders + MAX_CATCH_UP);
    if (scratch.period.length !== m.samplesPerFrame) scratch.period = new Int16Array(m.samplesPerFrame);
    while (player.mirrorRenders < target && !m.ended()) {
      m.render(m.samplesPerFrame, scratch.period);
      player.mirrorRenders++;
      history.push(m.registers(scratch.registers), m.chipClock(), m.specialVoices());
    }
    if (m.ended() && player.playing) {
      setPlaying(false);
      send({ type: "pause" });
    }
    showPosition(positionMs());
  }

  // --- The picture of the voices -------------------------------------------

  // What a voice has on in a frame.
  const FLAG_TONE = 1;
  const FLAG_NOISE = 2;
  const FLAG_ENVELOPE = 4;
  const FLAG_SPECIAL = 8;

  // The last seconds of each voice, one entry a frame, in rings.
  const history = {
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
        if (!(r[7] & (1 << v))) flags |= FLAG_TONE;
        if (!(r[7] & (8 << v))) flags |= FLAG_NOISE;
        if (level & 16) flags |= FLAG_ENVELOPE;
        if (special & ((1 << v) | (8 << v)) || (special & 64 && level & 16)) flags |= FLAG_SPECIAL;
        this.note[v][this.next] = 69 + 12 * Math.log2(hz / 440);
        this.volume[v][this.next] = level & 16 ? 15 : level & 15;
        this.flags[v][this.next] = flags;
      }
      this.next = (this.next + 1) % this.size;
      this.count = Math.min(this.count + 1, this.size);
    },
  };

  function noteName(note) {
    const n = Math.round(note);
    return NOTE_NAMES[((n % 12) + 12) % 12] + (Math.floor(n / 12) - 1);
  }

  const colours = {};
  function readColours() {
    const style = getComputedStyle(document.documentElement);
    for (const name of ["panel", "line", "text", "muted", "tone", "noise", "envelope", "special"]) {
      colours[name] = style.getPropertyValue("--" + name).trim();
    }
  }

  function draw() {
    const canvas = ui.canvas;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.round(canvas.clientWidth * ratio);
    const height = Math.round(canvas.clientHeight * ratio);
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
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
      for (let k = 0; k < history.count; k++) {
        const at = (newest - k + history.size) % history.size;
        const flags = history.flags[v][at];
        const volume = history.volume[v][at];
        if (volume === 0 || !(flags & (FLAG_TONE | FLAG_NOISE | FLAG_SPECIAL))) continue;
        const x = labelWidth + plotWidth - (k + 1) * column;
        const barHeight = (2 + volume / 3) * ratio;
        g.globalAlpha = 0.3 + (0.7 * volume) / 15;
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

  function animate() {
    follow();
    draw();
    requestAnimationFrame(animate);
  }

  // --- WAV download --------------------------------------------------------

  function downloadWav() {
    if (player.bytes === null) return;
    if (player.wavWorker === null) player.wavWorker = new Worker("wav-worker.js");
    const worker = player.wavWorker;
    const stem = player.fileName.replace(/\.[^.]*$/, "") || "song";
    ui.download.disabled = true;
    ui.download.textContent = "Rendering…";
    worker.onmessage = (event) => {
      const m = event.data;
      if (m.type === "progress") {
        ui.download.textContent = "Rendering… " + Math.floor((100 * m.done) / Math.max(m.total, 1)) + "%";
        return;
      }
      ui.download.disabled = false;
      ui.download.textContent = "Download WAV";
      if (m.type === "error") {
        showMessage(player.fileName + ": " + m.message);
        return;
      }
      const url = URL.createObjectURL(m.blob);
      const link = document.createElement("a");
      link.href = url;
      link.download = stem + ".wav";
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
    };
    worker.postMessage({ song: player.bytes.slice().buffer });
  }

  // --- Wiring --------------------------------------------------------------

  function editing(target) {
    return (
      target instanceof HTMLElement &&
      (target.isContentEditable ||
        (target.tagName === "INPUT" && !["range", "checkbox", "file", "button"].includes(target.type)) ||
        target.tagName === "TEXTAREA")
    );
  }

  function wire() {
    ui.play.addEventListener("click", togglePlay);
    ui.loop.addEventListener("change", () => setLoop(ui.loop.checked));
    ui.seek.addEventListener("input", () => {
      player.dragging = true;
      ui.elapsed.textContent = clock(Number(ui.seek.value));
    });
    ui.seek.addEventListener("change", () => {
      player.dragging = false;
      seekTo(Number(ui.seek.value));
    });
    ui.file.addEventListener("change", () => {
      loadFile(ui.file.files[0]);
      ui.file.value = "";
    });
    ui.download.addEventListener("click", downloadWav);

    document.addEventListener("keydown", (event) => {
      if (event.ctrlKey || event.metaKey || event.altKey || editing(event.target)) return;
      if (event.key === " ") {
        event.preventDefault();
        if (!event.repeat) togglePlay();
      } else if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
        event.preventDefault();
        if (player.mirror === null) return;
        const step = event.key === "ArrowLeft" ? -SEEK_STEP_MS : SEEK_STEP_MS;
        seekTo(positionMs() + step);
      } else if (event.key === "l" || event.key === "L") {
        setLoop(!ui.loop.checked);
      }
    });
    // A focused button would take the space bar as a click as well.
    document.addEventListener("keyup", (event) => {
      if (event.key === " " && !editing(event.target)) event.preventDefault();
    });

    let dragDepth = 0;
    const carriesFiles = (event) => event.dataTransfer && Array.from(event.dataTransfer.types).includes("Files");
    window.addEventListener("dragenter", (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      dragDepth++;
      ui.drop.hidden = false;
    });
    window.addEventListener("dragover", (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = "copy";
    });
    window.addEventListener("dragleave", () => {
      dragDepth = Math.max(dragDepth - 1, 0);
      if (dragDepth === 0) ui.drop.hidden = true;
    });
    window.addEventListener("drop", (event) => {
      event.preventDefault();
      dragDepth = 0;
      ui.drop.hidden = true;
      const files = event.dataTransfer ? event.dataTransfer.files : null;
      if (files && files.length > 0) loadFile(files[0]);
    });
  }

  async function start() {
    readColours();
    wire();
    try {
      const wasm = await fetch(Tarvonel.wasmUrl);
      if (!wasm.ok) throw new Error(Tarvonel.wasmUrl + ": HTTP " + wasm.status);
      player.wasm = await wasm.arrayBuffer();
      player.library = await Tarvonel.create({ wasm: player.wasm });
    } catch (error) {
      ui.name.textContent = "The player cannot start";
      showMessage(error.message);
      return;
    }
    requestAnimationFrame(animate);
    try {
      const example = await fetch(EXAMPLE);
      if (!example.ok) throw new Error("HTTP " + example.status);
      load(new Uint8Array(await example.arrayBuffer()), EXAMPLE);
    } catch (error) {
      ui.name.textContent = "No song yet";
      showMessage(EXAMPLE + ": " + error.message + ". Open a song or drop one here.");
    }
  }

  start();
})();
