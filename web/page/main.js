/*
 * The player page: the example song at first, any song opened or dropped,
 * played by the "tarvonel-player" audio worklet, with a picture of the
 * chip's three voices.
 *
 * Songs opened or dropped together, or one after another, join a queue,
 * which plays through: at a song's end the next one starts (a random one
 * not played yet with Shuffle; from the first again with Repeat). A file
 * of several songs (an AY file) joins as an entry for each. Songs of
 * the user's own take the example song's place. The page opens ?song=URL
 * instead of the example song when the URL is on the page's own site. The
 * Media Session gets the song's title and author and the transport's
 * actions, so that media keys and the lock screen work. The volume, the
 * quality, the layout, the chip, the listening slot, looping, shuffle and repeat are kept in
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
 *
 * The page's parts are the modules beside this one: state.js (the controls
 * and what they share), transport.js (the song and its sound), queue.js,
 * media.js (the Media Session), voices.js (the picture) and wav.js (the WAV
 * download); this one starts the page and wires it.
 */
/* global Tarvonel */
import { SEEK_STEP_MS, clearMessage, clock, player, restoreSettings, saveSettings, showMessage, ui } from "./state.js";
import { positionMs, seekTo, setLoop, setOutput, setSlot, setVolume, togglePlay, toggleVoice } from "./transport.js";
import { addFiles, addSongs, forgetOrder, goNext, goPrevious, saveQueue, showQueue, stopSong } from "./queue.js";
import { wireMedia } from "./media.js";
import { animate, placeMutes, readColours } from "./voices.js";
import { downloadWav } from "./wav.js";

const EXAMPLE = "dawn.lha";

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
  ui.saveQueue.addEventListener("click", saveQueue);
  ui.volume.addEventListener("input", setVolume);
  ui.layout.addEventListener("change", setOutput);
  ui.chip.addEventListener("change", setOutput);
  ui.quality.addEventListener("change", setOutput);
  ui.slot.addEventListener("change", setSlot);
  ui.slotFade.addEventListener("change", setSlot);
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
    nameKinds();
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

// The banner names the kinds of song the library plays, from its table.
function nameKinds() {
  const played = (f) => f.flags & Tarvonel.FORMAT.played;
  const names = (container) =>
    player.library
      .formats()
      .filter((f) => played(f) && Boolean(f.flags & Tarvonel.FORMAT.container) === container)
      .map((f) => f.name);
  const join = (list) => (list.length < 2 ? list.join("") : list.slice(0, -1).join(", ") + " and " + list.at(-1));
  ui.kinds.textContent = join(names(false));
  ui.containers.textContent = join(names(true));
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
