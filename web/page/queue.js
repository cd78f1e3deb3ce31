/*
 * The queue: songs opened or dropped join it and play through; next and
 * previous, with shuffle and repeat; the list on the page.
 */
import { clock, plainWords, player, showMessage, titleOf, ui } from "./state.js";
import { dropNode, load, seekTo, setPlaying, togglePlay } from "./transport.js";
import { showMedia } from "./media.js";
import { draw, history } from "./voices.js";
import { cancelWav } from "./wav.js";
import { isPlaylist, orderByPlaylists, playlistText, queuePlaylist, saveText, unpackedBytes } from "./playlist.js";

// Adds songs ({name, bytes, example}) to the queue, each checked by the
// library first: a refused one is not added, and its reason shown. A file
// of several songs (an AY file) gives an entry for each song that plays,
// in the file's order. When nothing plays, the first added becomes the
// song shown (for a file of several, its own first song). Songs of the
// user's own take the place of the example song. `problems`: what was
// said of the files before, shown with the refusals.
export function addSongs(songs, problems = []) {
  const refused = problems.slice();
  const added = [];
  let shownFirst = 0; // among those added
  for (const { name, bytes, example } of songs) {
    let song;
    try {
      song = player.library.open(bytes);
    } catch (error) {
      refused.push(name + ": " + plainWords(error.message));
      continue;
    }
    const entry = (subsong, songs) => {
      const info = song.info();
      return {
        name,
        bytes,
        subsong,
        songs,
        title: titleOf(info, name),
        author: info.ownTexts ? info.author : "",
        durationMs: info.durationMs,
        example: Boolean(example),
      };
    };
    const count = song.subsongs().length;
    const firstFile = added.length === 0;
    if (count <= 1) {
      added.push(entry(song.subsong, 1));
    } else {
      const own = song.subsong;
      for (let i = 0; i < count; i++) {
        try {
          song.setSubsong(i);
        } catch (error) {
          refused.push(name + ", song " + (i + 1) + ": " + plainWords(error.message));
          continue;
        }
        if (i === own && firstFile) shownFirst = added.length;
        added.push(entry(i, count));
      }
    }
    song.close();
  }
  let first = player.queue.length;
  if (added.some((entry) => !entry.example) && player.queue.some((entry) => entry.example)) {
    const wasExample = player.current >= 0 && player.queue[player.current].example;
    player.queue = player.queue.filter((entry) => !entry.example);
    player.current = wasExample
      ? -1
      : player.queue.findIndex((entry) => entry.bytes === player.bytes && entry.subsong === player.subsong);
    forgetOrder();
    first = player.queue.length;
  }
  player.queue.push(...added);
  if (added.length > 0 && (!player.playing || player.current < 0)) {
    playEntry(first + shownFirst);
  } else {
    showQueue();
  }
  if (refused.length > 0) showMessage(refused.join("\n"));
}

// Makes the queue's entry i the song, keeping whether it plays.
export function playEntry(i) {
  const entry = player.queue[i];
  if (!entry) return;
  if (player.current >= 0 && player.current !== i) {
    player.history.push(player.current);
    player.played.add(player.current);
  }
  player.current = i;
  load(entry.bytes, entry.name, entry.subsong, entry.songs);
  showQueue();
}

// Removing entries moves the others: the shuffle's round starts again.
export function forgetOrder() {
  player.played.clear();
  player.history = [];
}

// The entry after the one playing: the next, or with shuffle one not
// played in this round; past the last, the first again with repeat, else
// -1.
export function nextEntry() {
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

export function goNext() {
  const i = nextEntry();
  if (i >= 0) playEntry(i);
}

export function goPrevious() {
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
export function stopSong() {
  cancelWav();
  setPlaying(false);
  dropNode();
  if (player.mirror !== null) player.mirror.close();
  player.mirror = null;
  player.bytes = null;
  player.subsong = 0;
  player.songs = 1;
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

export function showQueue() {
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
    const ofFile = entry.songs > 1 ? "song " + (entry.subsong + 1) + "/" + entry.songs : "";
    meta.textContent = [entry.author, clock(entry.durationMs), ofFile].filter((part) => part).join(" · ");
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
  ui.saveQueue.disabled = none;
}

// Whether next has somewhere to go, without drawing a random entry.
function nextEntryExists() {
  const count = player.queue.length;
  if (ui.repeat.checked) return count > 0;
  if (ui.shuffle.checked) return [...Array(count).keys()].some((i) => i !== player.current && !player.played.has(i));
  return player.current + 1 < count;
}

// Files opened or dropped together: songs (a gzip-packed one unpacked
// first) and playlists, which order the songs that came with them.
export async function addFiles(files) {
  let songs = [];
  const lists = [];
  const problems = [];
  for (const file of files) {
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (isPlaylist(file.name)) lists.push({ name: file.name, text: playlistText(bytes, file.name) });
      else songs.push({ name: file.name, bytes: await unpackedBytes(bytes) });
    } catch (error) {
      problems.push(file.name + ": " + plainWords(error.message));
    }
  }
  if (lists.length > 0) {
    const missing = [];
    songs = orderByPlaylists(lists, songs, missing);
    if (missing.length > 0) {
      problems.push(
        "Not among the files opened with the playlist (a page can open only the files given to it, so open " +
          "the playlist together with its songs): " +
          missing.join("; ") +
          ".",
      );
    }
  }
  if (songs.length > 0) addSongs(songs, problems);
  else if (problems.length > 0) showMessage(problems.join("\n"));
}

// Saves the queue as an M3U8 playlist of its files' names, to open again
// with them.
export async function saveQueue() {
  if (player.queue.length === 0) return;
  try {
    await saveText("queue.m3u8", queuePlaylist(player.queue), "M3U8 playlist", "audio/x-mpegurl", ".m3u8");
  } catch (error) {
    if (error.name !== "AbortError") showMessage("The queue cannot be saved (" + error.message + ")");
  }
}
