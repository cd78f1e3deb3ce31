/*
 * The Media Session: the song as the system shows it (media keys, the lock
 * screen) and the transport's actions there.
 */
import { SEEK_STEP_MS, player } from "./state.js";
import { positionMs, seekTo, togglePlay } from "./transport.js";
import { goNext, goPrevious } from "./queue.js";

// The song as the system shows it (media keys, the lock screen), or none.
export function showMedia(title, author, album) {
  if (!("mediaSession" in navigator)) return;
  navigator.mediaSession.metadata =
    title === null ? null : new MediaMetadata({ title, artist: author || "", album: album || "" });
}

export function wireMedia() {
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

export function showMediaPosition(ms) {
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
