/*
 * Playlists and packed files on the page: an M3U or M3U8 playlist opened
 * or dropped with its songs orders them (a page cannot follow a path, so
 * each entry is matched by its file's name among the files that came with
 * it); the queue is saved as an M3U8 playlist; a gzip-packed file (a .vgz)
 * is unpacked with the browser's own DecompressionStream before the
 * library sees it.
 */

import { downloadBlob } from "./state.js";

// Whether a file's name is a playlist's.
export function isPlaylist(name) {
  return /\.m3u8?$/i.test(name);
}

// An M3U8 is UTF-8; an M3U most often the system's 8-bit text, read as
// windows-1252 where it is not UTF-8.
export function playlistText(bytes, name) {
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch (error) {
    if (/\.m3u8$/i.test(name)) throw new Error("the playlist is not UTF-8 text");
    return new TextDecoder("windows-1252").decode(bytes);
  }
}

// The file names a playlist's entries name, in order: each line that is
// no comment, its last path part (a file: URL's decoded).
export function playlistEntries(text) {
  const names = [];
  for (const raw of text.replace(/^\uFEFF/, "").split(/\r\n|\r|\n/)) {
    const line = raw.trim();
    if (line === "" || line.startsWith("#")) continue;
    let path = line;
    if (/^file:/i.test(path)) {
      try {
        path = decodeURIComponent(new URL(path).pathname);
      } catch (error) {
        // Not a URL after all: the line as it stands.
      }
    } else if (/^[a-z][a-z0-9+.-]*:\/\//i.test(path)) {
      names.push({ line, name: null });
      continue;
    }
    names.push({ line, name: path.split(/[\\/]/).pop() });
  }
  return names;
}

// The songs in the order the playlists give, then those no playlist names;
// `missing` gets the entries no file given matches (by name, then by name
// in any case) and the URLs, which a page does not fetch.
export function orderByPlaylists(lists, songs, missing) {
  const left = songs.slice();
  const ordered = [];
  for (const list of lists) {
    for (const entry of playlistEntries(list.text)) {
      if (entry.name === null) {
        missing.push(list.name + ": " + entry.line + " (a URL)");
        continue;
      }
      let at = left.findIndex((s) => s.name === entry.name);
      if (at < 0) at = left.findIndex((s) => s.name.toLowerCase() === entry.name.toLowerCase());
      if (at < 0) {
        // Named twice: the song again, as the playlist asks.
        const again = ordered.find((s) => s.name === entry.name);
        if (again) ordered.push(again);
        else missing.push(list.name + ": " + entry.line);
        continue;
      }
      ordered.push(left[at]);
      left.splice(at, 1);
    }
  }
  return ordered.concat(left);
}

// The queue as an M3U8 playlist: each file once, where its first entry is,
// with its length and "author - title" (the title alone without an
// author).
export function queuePlaylist(queue) {
  const lines = ["#EXTM3U"];
  const seen = new Set();
  for (const entry of queue) {
    if (seen.has(entry.bytes)) continue;
    seen.add(entry.bytes);
    const seconds = Math.round(entry.durationMs / 1000);
    const title = entry.author ? entry.author + " - " + entry.title : entry.title;
    lines.push("#EXTINF:" + seconds + "," + title.replace(/[\r\n]+/g, " "));
    lines.push(entry.name);
  }
  return lines.join("\n") + "\n";
}

// Saves text as a file: into the file the save picker gives, or as a
// download.
export async function saveText(fileName, text, description, mime, extension) {
  const data = new TextEncoder().encode(text);
  if (typeof window.showSaveFilePicker === "function") {
    const handle = await window.showSaveFilePicker({
      suggestedName: fileName,
      types: [{ description, accept: { [mime]: [extension] } }],
    });
    const writable = await handle.createWritable();
    await writable.write(data);
    await writable.close();
    return;
  }
  downloadBlob(new Blob([data], { type: mime }), fileName);
}

// A file's bytes, unpacked where they are a gzip stream (0x1F 0x8B).
export async function unpackedBytes(bytes) {
  if (bytes.length < 2 || bytes[0] !== 0x1f || bytes[1] !== 0x8b) return bytes;
  if (typeof DecompressionStream !== "function") {
    throw new Error("the file is packed with gzip, which this browser cannot unpack");
  }
  try {
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip"));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  } catch (error) {
    throw new Error("the file is packed with gzip and is damaged");
  }
}
