/*
 * The player page: the example song at first, any song opened or dropped,
 * played by the "tarvonel-player" audio worklet, with a picture of the
 * chip's three voices.
 *
 * Songs opened or dropped together, or one after another, join a queue,
 * which plays through: at a song's end the next one starts (a random one
 * not played yet with Shuffle; from the first again with Repeat). Songs of
 * the user's own take the example song's place. The page opens ?song=URL
 * instead of the example song when the URL is on the page's own site. The
 * Media Session gets the song's title and author and the transport's
 * actions, so that media keys and the lock screen work. The volume, the
 * quality, the layout, the chip, looping, shuffle and repeat are kept in
 * localStorage for the next visit.
 *
 * A key goes to the control that has the focus when it is that control's
 * own (the arrows move a focused slider; Space and Enter press a focused
 * button), else to the player.
 *
 * Two copies of the song are kept. The worklet's plays the sound in the
 * audio thread. The page's own copy (the "mirror") gives the song's texts,
 * refuses what cannot be played before anything reaches the worklet, and
 * renders the same frames as they are heard, so that its chip registers are
 * those of the frame playing: the picture and the elapsed time come from it.
 * Which frame is heard follows from the worklet's last state report (the
 * sample frames it had read at a sample frame of the audio clock) and the
 * clock itself, so the audio thread never has to post while it plays.
 *
 * The sound plays at the rate the AudioContext runs at, in stereo: the
 * layout the page's selector gives (the song's own by default), with the
 * voices the mute toggles leave heard, on the chip the chip selector gives.
 * The WAV download takes the same settings.
 */
/* global Tarvonel */
(function () {
  "use strict";

  const EXAMPLE = "dawn.lha";
  // What a WAV's 32-bit sizes hold, as tarvonel-wav counts it.
  const MAX_WAV_BYTES = 0xffffffff - 36;
  // The largest WAV saved through a Blob, which the browser holds whole in
  // memory; where the browser offers a file to write into, there is no limit
  // but the WAV's own.
  const MAX_BLOB_BYTES = 1 << 30;
  const SEEK_STEP_MS = 5000;
  const HISTORY_SECONDS = 4;
  // Periods the mirror may render in one animation frame to catch up (after
  // the page was hidden, say); the rest follows in the next ones.
  const MAX_CATCH_UP = 250;
  const NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
  const LOWEST_NOTE = 24; // C1
  const HIGHEST_NOTE = 108; // C8
  const SETTINGS_KEY = "tarvonel-settings";
  // How often the hidden description of the voices is written, in ms.
  const DESCRIBE_EVERY_MS = 250;

  const ui = {
    name: document.getElementById("song-name"),
    author: document.getElementById("song-author"),
    comment: document.getElementById("song-comment"),
    details: document.getElementById("song-details"),
    message: document.getElementById("message"),
    messageText: document.getElementById("message-text"),
    messageClose: document.getElementById("message-close"),
    play: document.getElementById("play"),
    previous: document.getElementById("previous"),
    next: document.getElementById("next"),
    shuffle: document.getElementById("shuffle"),
    repeat: document.getElementById("repeat"),
    voicesNow: document.getElementById("voices-now"),
    dropText: document.getElementById("drop-text"),
    seek: document.getElementById("seek"),
    elapsed: document.getElementById("elapsed"),
    total: document.getElementById("total"),
    loop: document.getElementById("loop"),
    canvas: document.getElementById("voices"),
    file: document.getElementById("file"),
    download: document.getElementById("download"),
    drop: document.getElementById("drop"),
    queue: document.getElementById("queue"),
    volume: document.getElementById("volume"),
    layout: document.getElementById("layout"),
    chip: document.getElementById("chip"),
    quality: document.getElementById("quality"),
    mutes: ["a", "b", "c"].map((v) => document.getElementById("mute-" + v)),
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
    wav: null, // the WAV being rendered: {worker, sink, cancelled}
    queue: [], // {name, bytes, title, author, durationMs, example}
    current: -1, // the queue's entry playing, or -1
    played: new Set(), // with shuffle: the entries played in this round
    history: [], // with shuffle: the entries played before, for previous
    mask: 7, // the voices heard
    describedAt: 0, // when the voices were last described
  };

  // How the sound is heard, as the worklet and the WAV worker take it.
  function outputSettings() {
    return {
      layout: ui.layout.value,
      separation: 80,
      mask: player.mask,
      chip: ui.chip.value,
      quality: ui.quality.checked ? "high" : "exact",
    };
  }

  // --- Messages and texts --------------------------------------------------

  function showMessage(text) {
    ui.messageText.textContent = text;
    ui.message.hidden = false;
  }

  function clearMessage() {
    ui.message.hidden = true;
    ui.messageText.textContent = "";
  }

  // mm:ss, or h:mm:ss from an hour on, as tarvonel-play shows them.
  function clock(ms) {
    const seconds = Math.floor(ms / 1000);
    const two = (n) => String(n).padStart(2, "0");
    if (seconds >= 3600) {
      return Math.floor(seconds / 3600) + ":" + two(Math.floor(seconds / 60) % 60) + ":" + two(seconds % 60);
    }
    return two(Math.floor(seconds / 60)) + ":" + two(seconds % 60);
  }

  // A refusal as the page says it: the library's reason, already in a
  // listener's words, as a sentence.
  function plainWords(reason) {
    const text = reason || "this song cannot be played";
    return text.charAt(0).toUpperCase() + text.slice(1) + ".";
  }

  // What a song is called where the page names it: its own title, or the
  // file's name when it has none (YM2 and YM3 songs carry only placeholder
  // words, which are no title).
  function titleOf(info, fileName) {
    return (info.ownTexts && info.name) || fileName;
  }

  // --- Settings ------------------------------------------------------------

  // The settings of the last visit, applied to the controls.
  function restoreSettings() {
    let saved = null;
    try {
      saved = JSON.parse(localStorage.getItem(SETTINGS_KEY) || "null");
    } catch (error) {
      saved = null; // storage off, or a value of another page's
    }
    if (saved === null || typeof saved !== "object") return;
    const pick = (select, value) => {
      if ([...select.options].some((o) => o.value === value)) select.value = value;
    };
    if (Number.isFinite(saved.volume)) ui.volume.value = String(Math.min(Math.max(saved.volume, 0), 100));
    if (typeof saved.quality === "boolean") ui.quality.checked = saved.quality;
    if (typeof saved.loop === "boolean") ui.loop.checked = saved.loop;
    if (typeof saved.shuffle === "boolean") ui.shuffle.checked = saved.shuffle;
    if (typeof saved.repeat === "boolean") ui.repeat.checked = saved.repeat;
    if (typeof saved.layout === "string") pick(ui.layout, saved.layout);
    if (typeof saved.chip === "string") pick(ui.chip, saved.chip);
  }

  function saveSettings() {
    const settings = {
      volume: Number(ui.volume.value),
      quality: ui.quality.checked,
      loop: ui.loop.checked,
      shuffle: ui.shuffle.checked,
      repeat: ui.repeat.checked,
      layout: ui.layout.value,
      chip: ui.chip.value,
    };
    try {
      localStorage.setItem(SETTINGS_KEY, JSON.stringify(settings));
    } catch (error) {
      // Storage off: the settings last for this visit.
    }
  }

  // --- Loading -------------------------------------------------------------

  // Opens bytes as the song to play; a refusal leaves the current song as it
  // was and shows the library's reason.
  function load(bytes, fileName) {
    let song;
    try {
      song = player.library.open(bytes);
    } catch (error) {
      showMessage(fileName + ": " + plainWords(error.message));
      return false;
    }
    clearMessage();
    cancelWav();
    if (player.mirror !== null) player.mirror.close();
    player.mirror = song;
    player.bytes = bytes;
    player.fileName = fileName;
    const info = song.info();
    const details = song.details();
    player.durationMs = info.durationMs;
    const title = titleOf(info, fileName);
    ui.name.textContent = title;
    ui.author.textContent = info.ownTexts ? info.author : "";
    ui.comment.textContent = info.ownTexts ? info.comment : "";
    // The player names the replay routine of YM songs only.
    const ym = info.kind >= 0 && info.kind <= 4;
    ui.details.textContent = [
      info.type,
      ym ? info.player : "",
      details.year ? String(details.year) : "",
      details.program,
      details.tracker,
      clock(info.durationMs),
      fileName,
    ]
      .filter((part) => part)
      .join(" · ");
    document.title = title + " · Tarvonel";
    nameOwnSettings(details);
    ui.seek.max = String(info.durationMs);
    ui.total.textContent = clock(info.durationMs);
    ui.play.disabled = false;
    ui.seek.disabled = false;
    ui.download.disabled = false;
    showMedia(title, info.ownTexts ? info.author : "", details.program);
    begin(0);
    return true;
  }

  // The selectors' "the song's own" say what that is for this song.
  function nameOwnSettings(details) {
    const layouts = ["mono", "mono", "ABC", "ACB", "BAC", "BCA", "CAB", "CBA"];
    const chips = ["YM2149", "YM2149", "AY-3-8910"];
    ui.layout.options[0].textContent = "the song's own (" + (layouts[details.layout] || "mono") + ")";
    ui.chip.options[0].textContent = "the song's own (" + (chips[details.chip] || "YM2149") + ")";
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

  // --- The queue -------------------------------------------------------------

  // Adds songs ({name, bytes, example}) to the queue, each checked by the
  // library first: a refused one is not added, and its reason shown. When
  // nothing plays, the first added becomes the song shown. Songs of the
  // user's own take the place of the example song.
  function addSongs(songs) {
    const refused = [];
    const added = [];
    for (const { name, bytes, example } of songs) {
      try {
        const song = player.library.open(bytes);
        const info = song.info();
        added.push({
          name,
          bytes,
          title: titleOf(info, name),
          author: info.ownTexts ? info.author : "",
          durationMs: info.durationMs,
          example: Boolean(example),
        });
        song.close();
      } catch (error) {
        refused.push(name + ": " + plainWords(error.message));
      }
    }
    let first = player.queue.length;
    if (added.some((entry) => !entry.example) && player.queue.some((entry) => entry.example)) {
      const wasExample = player.current >= 0 && player.queue[player.current].example;
      player.queue = player.queue.filter((entry) => !entry.example);
      player.current = wasExample ? -1 : player.queue.findIndex((entry) => entry.bytes === player.bytes);
      forgetOrder();
      first = player.queue.length;
    }
    player.queue.push(...added);
    if (added.length > 0 && (!player.playing || player.current < 0)) {
      playEntry(first);
    } else {
      showQueue();
    }
    if (refused.length > 0) showMessage(refused.join("\n"));
  }

  // Makes the queue's entry i the song, keeping whether it plays.
  function playEntry(i) {
    const entry = player.queue[i];
    if (!entry) return;
    if (player.current >= 0 && player.current !== i) {
      player.history.push(player.current);
      player.played.add(player.current);
    }
    player.current = i;
    load(entry.bytes, entry.name);
    showQueue();
  }

  // Removing entries moves the others: the shuffle's round starts again.
  function forgetOrder() {
    player.played.clear();
    player.history = [];
  }

  // The entry after the one playing: the next, or with shuffle one not
  // played in this round; past the last, the first again with repeat, else
  // -1.
  function nextEntry() {
    const count = player.queue.length;
    if (count === 0) return -1;
    if (ui.shuffle.checked) {
      let left = [...Array(count).keys()].filter((i) => i !== player.current && !player.played.has(i));
      if (left.length === 0) {
        if (!ui.repeat.checked) return -1;
        player.played.clear();
        left = [...Array(count).keys()].filter((i) => i !== player.current || count === 1);
      }
      return left[Math.floor(Math.random() * left.length)];
    }
    if (player.current + 1 < count) return player.current + 1;
    return ui.repeat.checked ? 0 : -1;
  }

  // The entry before: the one played before it with shuffle, else the one
  // above; the first goes to the last with repeat, else starts again.
  function previousEntry() {
    const count = player.queue.length;
    if (count === 0) return -1;
    if (ui.shuffle.checked && player.history.length > 0) return player.history.pop();
    if (player.current > 0) return player.current - 1;
    return ui.repeat.checked ? count - 1 : Math.max(player.current, 0);
  }

  function goNext() {
    const i = nextEntry();
    if (i >= 0) playEntry(i);
  }

  function goPrevious() {
    const i = previousEntry();
    if (i < 0) return;
    if (i === player.current) {
      seekTo(0);
      return;
    }
    const historyBefore = player.history.slice();
    playEntry(i);
    // Going back does not count as a step to go back from.
    player.history = historyBefore;
  }

  function removeEntry(i) {
    player.queue.splice(i, 1);
    forgetOrder();
    if (i < player.current) {
      player.current--;
    } else if (i === player.current) {
      if (player.queue.length === 0) {
        player.current = -1;
        stopSong();
      } else {
        player.current = -1;
        playEntry(Math.min(i, player.queue.length - 1));
        return;
      }
    }
    showQueue();
  }

  // No song at all: the last one was taken out of the queue.
  function stopSong() {
    cancelWav();
    setPlaying(false);
    dropNode();
    if (player.mirror !== null) player.mirror.close();
    player.mirror = null;
    player.bytes = null;
    player.fileName = "";
    player.durationMs = 0;
    ui.name.textContent = "No song";
    ui.author.textContent = "";
    ui.comment.textContent = "Open a song, or drop one on the page, to play it.";
    ui.details.textContent = "";
    document.title = "Tarvonel";
    ui.seek.max = "0";
    ui.seek.value = "0";
    ui.elapsed.textContent = clock(0);
    ui.total.textContent = clock(0);
    ui.play.disabled = true;
    ui.seek.disabled = true;
    ui.download.disabled = true;
    ui.layout.options[0].textContent = "the song's own";
    ui.chip.options[0].textContent = "the song's own";
    ui.voicesNow.textContent = "No song";
    history.size = 0;
    history.count = 0;
    showMedia(null);
    draw();
  }

  function showQueue() {
    const items = player.queue.map((entry, i) => {
      const item = document.createElement("li");
      const playing = i === player.current;
      if (playing) {
        item.className = "playing";
        item.setAttribute("aria-current", "true");
      }
      const play = document.createElement("button");
      play.type = "button";
      play.className = "entry";
      const title = document.createElement("span");
      title.className = "title";
      title.textContent = i + 1 + ". " + entry.title;
      const meta = document.createElement("span");
      meta.className = "meta";
      meta.textContent = [entry.author, clock(entry.durationMs)].filter((part) => part).join(" · ");
      play.append(title, meta);
      play.addEventListener("click", () => {
        playEntry(i);
        if (!player.playing) togglePlay();
      });
      const remove = document.createElement("button");
      remove.type = "button";
      remove.className = "remove";
      remove.textContent = "×";
      remove.setAttribute("aria-label", "Remove " + entry.title);
      remove.addEventListener("click", () => removeEntry(i));
      item.append(play, remove);
      return item;
    });
    ui.queue.replaceChildren(...items);
    const none = player.queue.length === 0;
    ui.previous.disabled = none;
    ui.next.disabled = none || nextEntryExists() === false;
  }

  // Whether next has somewhere to go, without drawing a random entry.
  function nextEntryExists() {
    const count = player.queue.length;
    if (ui.repeat.checked) return count > 0;
    if (ui.shuffle.checked) return [...Array(count).keys()].some((i) => i !== player.current && !player.played.has(i));
    return player.current + 1 < count;
  }

  async function addFiles(files) {
    const songs = [];
    for (const file of files) {
      try {
        songs.push({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
      } catch (error) {
        showMessage(file.name + ": the file cannot be read (" + error.message + ")");
      }
    }
    if (songs.length > 0) addSongs(songs);
  }

  // --- The Media Session -----------------------------------------------------

  // The song as the system shows it (media keys, the lock screen), or none.
  function showMedia(title, author, album) {
    if (!("mediaSession" in navigator)) return;
    navigator.mediaSession.metadata =
      title === null ? null : new MediaMetadata({ title, artist: author || "", album: album || "" });
  }

  function wireMedia() {
    if (!("mediaSession" in navigator)) return;
    const actions = {
      play: () => player.playing || togglePlay(),
      pause: () => player.playing && togglePlay(),
      nexttrack: goNext,
      previoustrack: goPrevious,
      seekto: (details) => seekTo(details.seekTime * 1000),
      seekbackward: () => player.mirror && seekTo(positionMs() - SEEK_STEP_MS),
      seekforward: () => player.mirror && seekTo(positionMs() + SEEK_STEP_MS),
    };
    for (const [action, handler] of Object.entries(actions)) {
      try {
        navigator.mediaSession.setActionHandler(action, handler);
      } catch (error) {
        // An action this browser does not know.
      }
    }
  }

  // Where the song is, for the system's seek bar: at most once a second.
  let mediaPositionAt = 0;
  function showMediaPosition(ms) {
    if (!("mediaSession" in navigator) || !navigator.mediaSession.setPositionState) return;
    const now = performance.now();
    if (now - mediaPositionAt < 1000 || player.durationMs <= 0) return;
    mediaPositionAt = now;
    navigator.mediaSession.setPositionState({
      duration: player.durationMs / 1000,
      position: Math.min(ms, player.durationMs) / 1000,
      playbackRate: 1,
    });
  }

  // --- Sound ---------------------------------------------------------------

  // The audio context is made on the first play, inside the click or key
  // that asks for it, as browsers require.
  function ensureContext() {
    if (player.context === null) {
      // At the rate the sound card runs at: the worklet renders at it.
      player.context = new AudioContext({ latencyHint: "playback" });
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
      parameterData: { volume: volumeGain() },
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      processorOptions: Object.assign(
        {
          wasm: player.wasm,
          song: bytes,
          loop: ui.loop.checked,
          playing: true,
          startMs: fromMs,
          channels: 2,
        },
        outputSettings(),
      ),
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
    if ("mediaSession" in navigator) navigator.mediaSession.playbackState = on ? "playing" : "paused";
    // While a song plays, a drop joins the queue; else it plays.
    ui.dropText.textContent = on
      ? "Drop songs to add them to the queue; this one plays on"
      : "Drop songs to play them";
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

  // The slider's percentage as a gain, squared so that its middle sounds
  // about half as loud.
  function volumeGain() {
    const share = Number(ui.volume.value) / 100;
    return share * share;
  }

  function setVolume() {
    if (player.node !== null) {
      player.node.parameters.get("volume").setValueAtTime(volumeGain(), player.context.currentTime);
    }
    ui.volume.setAttribute("aria-valuetext", ui.volume.value + "%");
    saveSettings();
  }

  // The layout, the chip or the voices changed: the sound follows at once.
  function setOutput() {
    send(Object.assign({ type: "output" }, outputSettings()));
    saveSettings();
  }

  function toggleVoice(v) {
    player.mask ^= 1 << v;
    const muted = !(player.mask & (1 << v));
    ui.mutes[v].setAttribute("aria-pressed", muted ? "true" : "false");
    ui.mutes[v].textContent = muted ? "Muted" : "Mute";
    setOutput();
  }

  function setLoop(on) {
    ui.loop.checked = on;
    if (player.mirror !== null) player.mirror.setLoop(on);
    send({ type: "loop", on });
    saveSettings();
  }

  // --- Following the sound -------------------------------------------------

  // How many frames of the worklet have begun to be heard: each lasts
  // floor(rate / player rate) sample frames, from the start or the last seek.
  function heardRenders() {
    const r = player.report;
    if (r === null || player.context === null) return player.mirrorRenders;
    let heard = r.read;
    if (r.playing) {
      const c = player.context;
      const latency = (c.outputLatency || 0) + (c.baseLatency || 0);
      const now = Math.floor((c.currentTime - latency) * r.rate);
      heard += Math.max(now - r.at, 0);
    }
    const period = Math.max(Math.floor(r.rate / player.mirror.playerRate), 1);
    return Math.ceil(heard / period);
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
      // The queue plays through; after its last song the sound stops.
      const next = player.current >= 0 ? nextEntry() : -1;
      if (next >= 0) {
        playEntry(next);
        return;
      }
      setPlaying(false);
      send({ type: "pause" });
    }
    const ms = positionMs();
    showPosition(ms);
    if (player.playing) showMediaPosition(ms);
    describeVoices();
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
  function describeVoices() {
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
  function placeMutes() {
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

  function animate() {
    follow();
    draw();
    requestAnimationFrame(animate);
  }

  // --- WAV download --------------------------------------------------------

  // Renders the song into a WAV in a worker, as tarvonel-wav SONG does, piece
  // by piece: each piece is written before the next is asked for, so that
  // memory holds one piece at a time. Where the browser offers a file to
  // write into (the save picker), the pieces go straight into it; elsewhere
  // they make a Blob, which holds the whole WAV, so that a WAV above 1 GB is
  // refused there beforehand.
  async function downloadWav() {
    if (player.bytes === null || player.wav !== null) return;
    const name = player.fileName;
    const m = player.mirror;
    const settings = outputSettings();
    // The mirror renders at 44100 Hz, as the WAV does.
    const frames = m.frameCount * m.samplesPerFrame;
    const channels = layoutHeard(settings.layout) === Tarvonel.STEREO.mono ? 1 : 2;
    const bytes = 44 + 2 * channels * frames;
    const length = clock(Math.floor((frames * 1000) / Tarvonel.REPLAY_RATE));
    if (bytes - 8 > MAX_WAV_BYTES) {
      showMessage(name + ": too long for a WAV file (at most " + (channels === 1 ? "13.5" : "6.7") + " hours)");
      return;
    }
    const fileName = (name.replace(/\.[^.]*$/, "") || "song") + ".wav";
    const job = { worker: null, sink: null, cancelled: false, bytes: player.bytes };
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
    job.worker.postMessage(Object.assign({ type: "start", song }, settings), [song]);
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
        const url = URL.createObjectURL(new Blob(parts, { type: "audio/wav" }));
        parts.length = 0;
        const link = document.createElement("a");
        link.href = url;
        link.download = fileName;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 60000);
      },
      abort: () => {
        parts.length = 0;
      },
    };
  }

  // Stops the WAV being rendered, if any: nothing of it is saved.
  function cancelWav() {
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

  // --- Wiring --------------------------------------------------------------

  function editing(target) {
    return (
      target instanceof HTMLElement &&
      (target.isContentEditable ||
        (target.tagName === "INPUT" && !["range", "checkbox", "file", "button"].includes(target.type)) ||
        target.tagName === "TEXTAREA")
    );
  }

  // A focused control whose own keys these are: the arrows move a slider or
  // a selector, Space and Enter press a button or a box.
  function ownKey(target, key) {
    if (!(target instanceof HTMLElement)) return false;
    const slider = target.tagName === "INPUT" && target.type === "range";
    const select = target.tagName === "SELECT";
    const pressable =
      target.tagName === "BUTTON" || (target.tagName === "INPUT" && ["checkbox", "file"].includes(target.type));
    if (key.startsWith("Arrow") || key === "Home" || key === "End" || key === "PageUp" || key === "PageDown") {
      return slider || select;
    }
    if (key === " " || key === "Enter") return pressable || select;
    return false;
  }

  function wire() {
    ui.play.addEventListener("click", togglePlay);
    ui.previous.addEventListener("click", goPrevious);
    ui.next.addEventListener("click", goNext);
    ui.messageClose.addEventListener("click", clearMessage);
    ui.shuffle.addEventListener("change", () => {
      forgetOrder();
      showQueue();
      saveSettings();
    });
    ui.repeat.addEventListener("change", () => {
      showQueue();
      saveSettings();
    });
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
      addFiles(Array.from(ui.file.files));
      ui.file.value = "";
    });
    ui.download.addEventListener("click", downloadWav);
    ui.volume.addEventListener("input", setVolume);
    ui.layout.addEventListener("change", setOutput);
    ui.chip.addEventListener("change", setOutput);
    ui.quality.addEventListener("change", setOutput);
    ui.mutes.forEach((button, v) => button.addEventListener("click", () => toggleVoice(v)));
    window.addEventListener("resize", placeMutes);
    wireMedia();

    document.addEventListener("keydown", (event) => {
      if (event.ctrlKey || event.metaKey || event.altKey || editing(event.target)) return;
      if (ownKey(event.target, event.key)) return;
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
      } else if (event.key === "n" || event.key === "N") {
        goNext();
      } else if (event.key === "p" || event.key === "P") {
        goPrevious();
      } else if (event.key === "1" || event.key === "2" || event.key === "3") {
        toggleVoice(Number(event.key) - 1);
      }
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
      if (files && files.length > 0) addFiles(Array.from(files));
    });
  }

  async function start() {
    readColours();
    restoreSettings();
    setVolume();
    wire();
    placeMutes();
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
    const first = firstSong();
    if (first === null) {
      stopSong();
      return;
    }
    try {
      const response = await fetch(first.url);
      if (!response.ok) throw new Error("HTTP " + response.status);
      addSongs([{ name: first.name, bytes: new Uint8Array(await response.arrayBuffer()), example: first.example }]);
    } catch (error) {
      showMessage(first.name + ": " + error.message + ". Open a song or drop one here.");
    }
    // A refused first song leaves the page empty, saying what to do.
    if (player.mirror === null) stopSong();
  }

  // The song to open first: ?song=URL when the URL is on this page's own
  // site, else the example. A URL elsewhere is not fetched at all.
  function firstSong() {
    const asked = new URLSearchParams(location.search).get("song");
    if (asked === null || asked === "") return { url: EXAMPLE, name: EXAMPLE, example: true };
    let url;
    try {
      url = new URL(asked, location.href);
    } catch (error) {
      url = null;
    }
    if (url === null || url.origin !== location.origin) {
      showMessage(
        asked + ": not opened, because this page only opens songs from its own site (" + location.origin + "). " +
          "Open the file or drop it here instead.",
      );
      return null;
    }
    return { url: url.href, name: decodeURIComponent(url.pathname.split("/").pop()) || asked };
  }

  start();
})();
