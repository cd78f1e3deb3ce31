// The GStreamer plugin "tarvonel": the element tarvoneldec, which decodes the
// songs the library plays into raw audio, and the typefinder of audio/x-ym.
//
// tarvoneldec gathers the whole file from its sink pad (songs are small, and
// the library loads whole files), and at the end of the stream loads it with
// the play loader and plays it from a task on its source pad, in buffers of
// kFrames sample frames from a buffer pool. Its output is what tarvonel-wav
// writes with the same settings: it reads with songRead or songReadFloat,
// whose output does not depend on how the calls are sized, and a flushing
// seek goes through songSeekExact, so that what follows a seek to MS equals
// tarvonel-wav --start MS.
//
// A seek may give a stop: the stream then ends there. Seeks relative to the
// end need the duration (loops above 0); a rate other than 1.0 and a stop
// before the start are refused.
//
// A file of several songs (an AY file) plays one of them, the `subsong`
// property's or the file's own first; its songs are a table of contents (a
// GstToc of one track entry for each song, uid "song-N" from 1, with the
// song's title, its number and its duration), pushed downstream with the
// tags and posted on the bus as a TOC message. A toc-select event of one of them plays
// that song from its start, as a flushing seek does.
//
// Its debug category is "tarvoneldec" (GST_DEBUG=tarvoneldec:5): the load,
// the caps agreed on and every seek.
//
// Threads: the properties are read when a song starts; the song itself is
// used under the element's stream lock on the source pad (the task, seeks)
// and under `lock` (queries), which the task also takes around each read.
// It is written over the library's public interface alone.

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tarvonel.h"

GST_DEBUG_CATEGORY_STATIC(tarvonel_debug);
#define GST_CAT_DEFAULT tarvonel_debug

namespace {

// Sample frames in each buffer pushed.
constexpr gint kFrames = 4096;
// The most a file may hold: far beyond any song, short of exhausting memory.
constexpr guint kMostBytes = 256u << 20;

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-ym"));
GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { S16LE, F32LE }, layout = (string) "
                    "interleaved, rate = (int) [ 8000, 192000 ], channels = (int) [ 1, 2 ]"));

enum Property {
    kPropertyNone,
    kPropertyLoops,
    kPropertyFade,
    kPropertyMinLength,
    kPropertyQuality,
    kPropertyChip,
    kPropertyStereo,
    kPropertySeparation,
    kPropertyVoices,
    kPropertySubsong,
};

GType qualityType() {
    static GType type = 0;
    static const GEnumValue values[] = {
        {QUALITY_EXACT, "Each sample from the chip's state at it", "exact"},
        {QUALITY_HIGH, "Band-limited, the chip's 32 envelope steps", "high"},
        {0, nullptr, nullptr}};
    if (g_once_init_enter(&type))
        g_once_init_leave(&type, g_enum_register_static("TarvonelQuality", values));
    return type;
}

GType chipType() {
    static GType type = 0;
    static const GEnumValue values[] = {{CHIP_AUTO, "The song's own", "auto"},
                                        {CHIP_YM2149, "YM2149", "ym"},
                                        {CHIP_AY8910, "AY-3-8910", "ay"},
                                        {0, nullptr, nullptr}};
    if (g_once_init_enter(&type))
        g_once_init_leave(&type, g_enum_register_static("TarvonelChip", values));
    return type;
}

GType stereoType() {
    static GType type = 0;
    static const GEnumValue values[] = {{STEREO_AUTO, "The song's own", "auto"},
                                        {STEREO_MONO, "Mono", "mono"},
                                        {STEREO_ABC, "A left, B centre, C right", "abc"},
                                        {STEREO_ACB, "A left, C centre, B right", "acb"},
                                        {STEREO_BAC, "B left, A centre, C right", "bac"},
                                        {STEREO_BCA, "B left, C centre, A right", "bca"},
                                        {STEREO_CAB, "C left, A centre, B right", "cab"},
                                        {STEREO_CBA, "C left, B centre, A right", "cba"},
                                        {0, nullptr, nullptr}};
    if (g_once_init_enter(&type))
        g_once_init_leave(&type, g_enum_register_static("TarvonelStereo", values));
    return type;
}

}  // namespace

G_BEGIN_DECLS
#define TARVONEL_TYPE_DEC (tarvonel_dec_get_type())
G_DECLARE_FINAL_TYPE(TarvonelDec, tarvonel_dec, TARVONEL, DEC, GstElement)
G_END_DECLS

struct _TarvonelDec {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;

    // The properties.
    guint loops;
    guint fadeMs;
    guint minLength;   // seconds a listening slot takes; 0: none
    gboolean fadeSet;  // else a song's own fade (an AY song's) ends one pass
    gint quality;
    gint chip;
    gint stereo;
    guint separation;
    guint voices;
    gint subsong;  // from 0, of a file of several songs; -1 the file's own first

    // The file as it arrives, then the song; `lock` guards what the queries
    // read (song, total, position) against the task.
    GByteArray* file;
    GMutex lock;
    YmSong* song;
    gboolean floats;
    gint rate;
    gint channels;
    guint64 total;     // sample frames of the play length; 0: forever
    guint64 position;  // sample frames from the song's start, as the last seek placed it
    guint64 read;      // sample frames pushed since the last seek
    gboolean needSegment;
    GstClockTime segmentStart;
    GstClockTime segmentStop;  // where the last seek asked the stream to end, or NONE
    GstBufferPool* pool;
};

G_DEFINE_TYPE(TarvonelDec, tarvonel_dec, GST_TYPE_ELEMENT)

namespace {

TarvonelDec* decOf(gpointer object) { return reinterpret_cast<TarvonelDec*>(object); }

GstClockTime framesToTime(const TarvonelDec* dec, guint64 frames) {
    return gst_util_uint64_scale_int(frames, GST_SECOND, dec->rate);
}

// The song's layout as heard: the property's, the song's own for auto.
gint layoutHeard(TarvonelDec* dec) {
    if (dec->stereo != STEREO_AUTO) return dec->stereo;
    SongDetails details{};
    songGetSongDetails(dec->song, &details);
    return details.stereoLayout != STEREO_AUTO ? details.stereoLayout : STEREO_MONO;
}

void dropSong(TarvonelDec* dec) {
    g_mutex_lock(&dec->lock);
    songDestroy(dec->song);
    dec->song = nullptr;
    dec->total = 0;
    dec->position = 0;
    g_mutex_unlock(&dec->lock);
    if (dec->pool != nullptr) {
        gst_buffer_pool_set_active(dec->pool, FALSE);
        gst_object_unref(dec->pool);
        dec->pool = nullptr;
    }
}

// The format downstream takes: ours (16-bit, 44100 Hz, the song's channels)
// where it can, else the nearest it offers.
gboolean negotiate(TarvonelDec* dec) {
    const gint wanted = layoutHeard(dec) == STEREO_MONO ? 1 : 2;
    GstCaps* templ = gst_pad_get_pad_template_caps(dec->srcpad);
    GstCaps* peer = gst_pad_peer_query_caps(dec->srcpad, templ);
    gst_caps_unref(templ);
    GstAudioInfo info;
    gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16LE, REPLAY_RATE, wanted, nullptr);
    GstCaps* ours = gst_audio_info_to_caps(&info);
    GstCaps* caps;
    if (gst_caps_can_intersect(peer, ours)) {
        caps = gst_caps_ref(ours);
    } else {
        caps = gst_caps_truncate(gst_caps_copy(peer));
        caps = gst_caps_make_writable(caps);
        if (!gst_caps_is_empty(caps)) {
            GstStructure* s = gst_caps_get_structure(caps, 0);
            gst_structure_fixate_field_string(s, "format", "S16LE");
            gst_structure_fixate_field_nearest_int(s, "rate", REPLAY_RATE);
            gst_structure_fixate_field_nearest_int(s, "channels", wanted);
            caps = gst_caps_fixate(caps);
        }
    }
    gst_caps_unref(ours);
    gst_caps_unref(peer);
    if (gst_caps_is_empty(caps) || !gst_audio_info_from_caps(&info, caps)) {
        gst_caps_unref(caps);
        return FALSE;
    }
    dec->floats = GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_F32LE;
    dec->rate = GST_AUDIO_INFO_RATE(&info);
    dec->channels = GST_AUDIO_INFO_CHANNELS(&info);
    if (gst_debug_category_get_threshold(tarvonel_debug) >= GST_LEVEL_INFO) {
        gchar* text = gst_caps_to_string(caps);
        GST_INFO_OBJECT(dec, "caps %s", text);
        g_free(text);
    }
    const gboolean set = gst_pad_push_event(dec->srcpad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    return set;
}

// A text as a tag takes it: UTF-8, from the song's Latin-1; null for an
// empty one. Free it with g_free.
gchar* tagText(const char* text) {
    if (text == nullptr || *text == '\0') return nullptr;
    return g_convert(text, -1, "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr);
}

void addText(GstTagList* tags, const gchar* tag, const char* text) {
    if (gchar* utf8 = tagText(text)) {
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, tag, utf8, nullptr);
        g_free(utf8);
    }
}

// The file's name, from the URI upstream gives (filesrc gives one), for a
// song that has no title of its own; null when upstream gives none.
gchar* fileName(TarvonelDec* dec) {
    GstQuery* query = gst_query_new_uri();
    gchar* name = nullptr;
    if (gst_pad_peer_query(dec->sinkpad, query)) {
        gchar* uri = nullptr;
        gst_query_parse_uri(query, &uri);
        if (uri != nullptr) {
            gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
            if (path != nullptr) {
                gchar* base = g_path_get_basename(path);
                name = g_filename_to_utf8(base, -1, nullptr, nullptr, nullptr);
                g_free(base);
                g_free(path);
            }
            g_free(uri);
        }
    }
    gst_query_unref(query);
    return name;
}

GstToc* songsToc(TarvonelDec* dec);

// The song's texts as tags: those it has of its own (YM2 and YM3 songs carry
// only placeholders, so the file's name is their title), a VTX song's
// program as the album and its year as the date, and its kind as the codec.
void pushTags(TarvonelDec* dec) {
    SongInfo info{};
    songGetInfo(dec->song, &info);
    SongDetails details{};
    songGetSongDetails(dec->song, &details);
    GstTagList* tags = gst_tag_list_new_empty();
    const bool own = songHasOwnTexts(dec->song) != 0;
    if (own && info.songName != nullptr && *info.songName != '\0') {
        addText(tags, GST_TAG_TITLE, info.songName);
    } else if (gchar* name = fileName(dec)) {
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, name, nullptr);
        g_free(name);
    }
    if (own) {
        addText(tags, GST_TAG_ARTIST, info.songAuthor);
        addText(tags, GST_TAG_COMMENT, info.songComment);
    }
    addText(tags, GST_TAG_ALBUM, details.program);
    if (details.year > 0 && details.year <= 9999) {
        GstDateTime* year = gst_date_time_new_y(details.year);
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DATE_TIME, year, nullptr);
        gst_date_time_unref(year);
    }
    addText(tags, GST_TAG_AUDIO_CODEC, info.typeText);
    const gint32 songs = songGetSubsongCount(dec->song);
    if (songs > 1) {
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TRACK_NUMBER,
                         static_cast<guint>(songGetSubsong(dec->song) + 1), GST_TAG_TRACK_COUNT,
                         static_cast<guint>(songs), nullptr);
    }
    if (dec->total != 0) {
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DURATION,
                         framesToTime(dec, dec->total), nullptr);
    }
    gst_pad_push_event(dec->srcpad, gst_event_new_tag(tags));
    if (GstToc* toc = songsToc(dec)) {
        gst_pad_push_event(dec->srcpad, gst_event_new_toc(toc, FALSE));
        gst_element_post_message(GST_ELEMENT(dec),
                                 gst_message_new_toc(GST_OBJECT(dec), toc, FALSE));
        gst_toc_unref(toc);
    }
}

void loop(gpointer user);

// The song held, from its start, for as long as the properties say: looping
// forever, or its passes with the fade asked for (unset: the song's own for
// a single pass). Called under `lock`.
void playFromStart(TarvonelDec* dec) {
    YmSong* song = dec->song;
    const guint64 fadeAsked = gst_util_uint64_scale_int(dec->fadeMs, dec->rate, 1000);
    const guint64 filled =
        dec->minLength == 0
            ? 0
            : songGetFillingLength(song, static_cast<guint64>(dec->minLength) * dec->rate);
    if (filled != 0) {
        // A listening slot: whole passes, then the fade past their end.
        songSetLoop(song, 0);
        dec->total = filled + fadeAsked;
        songSetPlayLength(song, dec->total, fadeAsked);
    } else if (dec->loops == 0) {
        songSetLoop(song, 1);
        dec->total = 0;
    } else {
        songSetLoop(song, 0);
        dec->total = songGetPassLength(song, dec->loops);
        guint64 fadeMs = dec->fadeMs;
        SubsongInfo own{};
        own.size = sizeof own;
        if (!dec->fadeSet && dec->loops == 1 &&
            songGetSubsongInfo(song, songGetSubsong(song), &own) != 0)
            fadeMs = own.fadeMs;
        const guint64 fade = gst_util_uint64_scale_int(fadeMs, dec->rate, 1000);
        songSetPlayLength(song, dec->total, std::min(fade, dec->total));
    }
    dec->position = 0;
    dec->read = 0;
    dec->segmentStart = 0;
    dec->segmentStop = GST_CLOCK_TIME_NONE;
    dec->needSegment = TRUE;
}

// The file's songs as a table of contents, or null for a file of one.
GstToc* songsToc(TarvonelDec* dec) {
    const gint32 count = songGetSubsongCount(dec->song);
    if (count < 2) return nullptr;
    GstToc* toc = gst_toc_new(GST_TOC_SCOPE_GLOBAL);
    for (gint32 i = 0; i < count; ++i) {
        SubsongInfo info{};
        info.size = sizeof info;
        if (songGetSubsongInfo(dec->song, i, &info) == 0) continue;
        gchar* uid = g_strdup_printf("song-%d", i + 1);
        GstTocEntry* entry = gst_toc_entry_new(GST_TOC_ENTRY_TYPE_TRACK, uid);
        g_free(uid);
        GstTagList* tags =
            gst_tag_list_new(GST_TAG_TRACK_NUMBER, static_cast<guint>(i + 1), GST_TAG_TRACK_COUNT,
                             static_cast<guint>(count), nullptr);
        addText(tags, GST_TAG_TITLE, info.name);
        const guint64 ms = static_cast<guint64>(info.lengthMs) + info.fadeMs;
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DURATION, ms * GST_MSECOND, nullptr);
        gst_toc_entry_set_tags(entry, tags);
        gst_toc_append_entry(toc, entry);
    }
    return toc;
}

// The file is whole: load it, agree on a format and start playing. A song the
// library refuses is an error message with its reason, and the end.
void start(TarvonelDec* dec) {
    YmSong* song = songCreate();
    if (song == nullptr ||
        !songOpenMemory(song, dec->file->data, static_cast<gint32>(dec->file->len)) ||
        (dec->subsong >= 0 && !songSetSubsong(song, dec->subsong))) {
        const char* reason = song ? songLastError(song) : "there is not enough memory";
        GST_WARNING_OBJECT(dec, "the song of %u bytes is refused: %s", dec->file->len, reason);
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("This song cannot be played: %s", reason),
                          (nullptr));
        songDestroy(song);
        gst_pad_push_event(dec->srcpad, gst_event_new_eos());
        return;
    }
    {
        SongInfo info{};
        songGetInfo(song, &info);
        GST_INFO_OBJECT(dec, "loaded a song of %u bytes: %s, %d frames at %d Hz, %d ms",
                        dec->file->len, info.typeText, songGetFrameCount(song),
                        songGetPlayerRate(song), info.durationMs);
    }
    g_byte_array_set_size(dec->file, 0);
    g_mutex_lock(&dec->lock);
    dec->song = song;
    g_mutex_unlock(&dec->lock);
    if (!negotiate(dec)) {
        GST_ELEMENT_ERROR(dec, CORE, NEGOTIATION, ("no audio format downstream takes"), (nullptr));
        gst_pad_push_event(dec->srcpad, gst_event_new_eos());
        return;
    }
    g_mutex_lock(&dec->lock);
    songSetOutput(song, dec->rate, dec->channels);
    songSetStereo(song, dec->stereo, static_cast<gint32>(dec->separation));
    songSetVoiceMask(song, dec->voices & 7);
    songSetChipModel(song, dec->chip);
    songSetQuality(song, dec->quality);
    playFromStart(dec);
    g_mutex_unlock(&dec->lock);

    // Buffers of kFrames frames, recycled.
    const guint size = static_cast<guint>(kFrames * dec->channels) * (dec->floats ? 4u : 2u);
    dec->pool = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(dec->pool);
    gst_buffer_pool_config_set_params(config, nullptr, size, 2, 0);
    if (!gst_buffer_pool_set_config(dec->pool, config) ||
        !gst_buffer_pool_set_active(dec->pool, TRUE)) {
        GST_ELEMENT_ERROR(dec, RESOURCE, NO_SPACE_LEFT, ("out of memory"), (nullptr));
        gst_pad_push_event(dec->srcpad, gst_event_new_eos());
        return;
    }
    gst_pad_start_task(dec->srcpad, loop, dec, nullptr);
}

void loop(gpointer user) {
    TarvonelDec* dec = decOf(user);
    if (dec->needSegment) {
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        segment.start = dec->segmentStart;
        segment.stop = dec->segmentStop;
        segment.time = dec->segmentStart;
        segment.position = dec->segmentStart;
        gst_pad_push_event(dec->srcpad, gst_event_new_segment(&segment));
        if (dec->segmentStart == 0 && dec->read == 0) pushTags(dec);
        dec->needSegment = FALSE;
    }
    GstBuffer* buffer = nullptr;
    if (gst_buffer_pool_acquire_buffer(dec->pool, &buffer, nullptr) != GST_FLOW_OK) {
        gst_pad_pause_task(dec->srcpad);
        return;
    }
    // Up to the segment's stop, where the stream ends.
    gint32 wanted = kFrames;
    if (GST_CLOCK_TIME_IS_VALID(dec->segmentStop)) {
        const guint64 last = gst_util_uint64_scale_int(dec->segmentStop - dec->segmentStart,
                                                       dec->rate, static_cast<gint>(GST_SECOND));
        wanted = static_cast<gint32>(std::min<guint64>(kFrames, last - std::min(last, dec->read)));
    }
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    g_mutex_lock(&dec->lock);
    const gint32 got = wanted == 0 ? 0
                       : dec->floats
                           ? songReadFloat(dec->song, reinterpret_cast<float*>(map.data), wanted)
                           : songRead(dec->song, reinterpret_cast<int16_t*>(map.data), wanted);
    const guint64 first = dec->read;
    dec->read += static_cast<guint64>(got);
    g_mutex_unlock(&dec->lock);
    gst_buffer_unmap(buffer, &map);
    if (got <= 0) {
        gst_buffer_unref(buffer);
        gst_pad_push_event(dec->srcpad, gst_event_new_eos());
        gst_pad_pause_task(dec->srcpad);
        return;
    }
    gst_buffer_set_size(buffer, static_cast<gssize>(got) * dec->channels * (dec->floats ? 4 : 2));
    const GstClockTime at = dec->segmentStart + framesToTime(dec, first);
    GST_BUFFER_PTS(buffer) = at;
    GST_BUFFER_DURATION(buffer) = dec->segmentStart + framesToTime(dec, dec->read) - at;
    const GstFlowReturn flow = gst_pad_push(dec->srcpad, buffer);
    if (flow != GST_FLOW_OK) {
        gst_pad_pause_task(dec->srcpad);
        if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
            GST_ELEMENT_FLOW_ERROR(dec, flow);
            gst_pad_push_event(dec->srcpad, gst_event_new_eos());
        }
        return;
    }
    if (got < wanted || got < kFrames) {
        gst_pad_push_event(dec->srcpad, gst_event_new_eos());
        gst_pad_pause_task(dec->srcpad);
    }
}

GstFlowReturn chain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    TarvonelDec* dec = decOf(parent);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    const gboolean fits = map.size <= kMostBytes - std::min<guint>(dec->file->len, kMostBytes);
    if (fits) g_byte_array_append(dec->file, map.data, static_cast<guint>(map.size));
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    if (!fits) {
        GST_ELEMENT_ERROR(dec, STREAM, TOO_LAZY, ("the file is too large to be a song"), (nullptr));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

gboolean sinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    TarvonelDec* dec = decOf(parent);
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_EOS:
            gst_event_unref(event);
            start(dec);
            return TRUE;
        case GST_EVENT_CAPS:
        case GST_EVENT_SEGMENT:
            // The source pad has its own.
            gst_event_unref(event);
            return TRUE;
        case GST_EVENT_FLUSH_STOP:
            g_byte_array_set_size(dec->file, 0);
            return gst_pad_event_default(pad, parent, event);
        default:
            return gst_pad_event_default(pad, parent, event);
    }
}

// Where a seek's position lands, in stream time: from the start (SET), from
// the duration (END), or none (NONE, -1). False when it cannot be told: END
// without a duration.
gboolean seekPoint(GstSeekType type, gint64 at, gint64 duration, gint64& out) {
    switch (type) {
        case GST_SEEK_TYPE_NONE:
            out = -1;
            return TRUE;
        case GST_SEEK_TYPE_SET:
            out = at < 0 ? -1 : at;
            return TRUE;
        case GST_SEEK_TYPE_END:
            if (duration < 0) return FALSE;
            out = std::clamp<gint64>(duration + at, 0, duration);
            return TRUE;
    }
    return FALSE;
}

gboolean seek(TarvonelDec* dec, GstEvent* event) {
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType startType, stopType;
    gint64 startAt, stopAt;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &startAt, &stopType, &stopAt);
    g_mutex_lock(&dec->lock);
    const gint64 duration = dec->song != nullptr && dec->total != 0
                                ? static_cast<gint64>(framesToTime(dec, dec->total))
                                : -1;
    const gint64 now = static_cast<gint64>(
        dec->segmentStart + (dec->song != nullptr ? framesToTime(dec, dec->read) : 0));
    g_mutex_unlock(&dec->lock);
    gint64 start = -1, stop = -1;
    const char* refusal = nullptr;
    if (format != GST_FORMAT_TIME) {
        refusal = "it seeks in time only";
    } else if (rate != 1.0) {
        refusal = "it plays at rate 1.0 only";
    } else if (dec->song == nullptr) {
        refusal = "no song is loaded";
    } else if (!seekPoint(startType, startAt, duration, start) ||
               !seekPoint(stopType, stopAt, duration, stop)) {
        refusal = "a position from the end needs the duration (loops above 0)";
    } else {
        if (startType == GST_SEEK_TYPE_NONE) start = now;
        if (start < 0) start = 0;
        if (stopType == GST_SEEK_TYPE_NONE && GST_CLOCK_TIME_IS_VALID(dec->segmentStop))
            stop = static_cast<gint64>(dec->segmentStop);
        if (stop >= 0 && stop < start) {
            refusal = "its stop is before its start";
        } else if (duration >= 0 && start >= duration) {
            refusal = "its start is at or past the end";
        }
    }
    if (refusal != nullptr) {
        GST_WARNING_OBJECT(dec, "seek refused: %s", refusal);
        return FALSE;
    }
    GST_DEBUG_OBJECT(dec, "seek to %" GST_TIME_FORMAT ", stop %" GST_TIME_FORMAT,
                     GST_TIME_ARGS(start), GST_TIME_ARGS(stop));
    const gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    if (flush) {
        gst_pad_push_event(dec->srcpad, gst_event_new_flush_start());
    } else {
        gst_pad_pause_task(dec->srcpad);
    }
    GST_PAD_STREAM_LOCK(dec->srcpad);
    g_mutex_lock(&dec->lock);
    const guint64 ms = static_cast<guint64>(start) / GST_MSECOND;
    const guint32 to =
        songSeekExact(dec->song, static_cast<guint32>(std::min<guint64>(ms, G_MAXUINT32)));
    dec->segmentStart = static_cast<GstClockTime>(to) * GST_MSECOND;
    dec->segmentStop = stop >= 0 ? static_cast<GstClockTime>(stop) : GST_CLOCK_TIME_NONE;
    dec->read = 0;
    dec->needSegment = TRUE;
    g_mutex_unlock(&dec->lock);
    GST_DEBUG_OBJECT(dec, "sought to the frame at %u ms", to);
    if (flush) gst_pad_push_event(dec->srcpad, gst_event_new_flush_stop(TRUE));
    gst_pad_start_task(dec->srcpad, loop, dec, nullptr);
    GST_PAD_STREAM_UNLOCK(dec->srcpad);
    return TRUE;
}

// toc-select "song-N": song N of the file from its start, flushing. A uid
// not of ours, or a song that cannot play, is refused and the song playing
// goes on.
gboolean selectSong(TarvonelDec* dec, GstEvent* event) {
    gchar* uid = nullptr;
    gst_event_parse_toc_select(event, &uid);
    gint number = 0;
    gchar end = 0;
    const gboolean ours = uid != nullptr && std::sscanf(uid, "song-%d%c", &number, &end) == 1;
    g_free(uid);
    if (!ours || dec->song == nullptr || number < 1 || number > songGetSubsongCount(dec->song)) {
        GST_WARNING_OBJECT(dec, "toc-select refused: not a song of this file");
        return FALSE;
    }
    gst_pad_push_event(dec->srcpad, gst_event_new_flush_start());
    GST_PAD_STREAM_LOCK(dec->srcpad);
    g_mutex_lock(&dec->lock);
    const gboolean chosen = songSetSubsong(dec->song, number - 1) != 0;
    if (chosen) {
        playFromStart(dec);
    } else {
        // The song playing goes on where it was, in a segment of its own.
        GST_WARNING_OBJECT(dec, "song %d cannot play: %s", number, songLastError(dec->song));
        dec->segmentStart += framesToTime(dec, dec->read);
        dec->read = 0;
        dec->needSegment = TRUE;
    }
    g_mutex_unlock(&dec->lock);
    gst_pad_push_event(dec->srcpad, gst_event_new_flush_stop(TRUE));
    gst_pad_start_task(dec->srcpad, loop, dec, nullptr);
    GST_PAD_STREAM_UNLOCK(dec->srcpad);
    GST_DEBUG_OBJECT(dec, "song %d selected: %s", number, chosen ? "playing" : "refused");
    return chosen;
}

gboolean srcEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    TarvonelDec* dec = decOf(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        const gboolean done = seek(dec, event);
        gst_event_unref(event);
        return done;
    }
    if (GST_EVENT_TYPE(event) == GST_EVENT_TOC_SELECT) {
        const gboolean done = selectSong(dec, event);
        gst_event_unref(event);
        return done;
    }
    return gst_pad_event_default(pad, parent, event);
}

gboolean srcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
    TarvonelDec* dec = decOf(parent);
    switch (GST_QUERY_TYPE(query)) {
        case GST_QUERY_DURATION: {
            GstFormat format;
            gst_query_parse_duration(query, &format, nullptr);
            g_mutex_lock(&dec->lock);
            const gboolean known =
                format == GST_FORMAT_TIME && dec->song != nullptr && dec->total != 0;
            if (known)
                gst_query_set_duration(query, GST_FORMAT_TIME, framesToTime(dec, dec->total));
            g_mutex_unlock(&dec->lock);
            return known;
        }
        case GST_QUERY_POSITION: {
            GstFormat format;
            gst_query_parse_position(query, &format, nullptr);
            g_mutex_lock(&dec->lock);
            const gboolean known = format == GST_FORMAT_TIME && dec->song != nullptr;
            if (known) {
                gst_query_set_position(query, GST_FORMAT_TIME,
                                       dec->segmentStart + framesToTime(dec, dec->read));
            }
            g_mutex_unlock(&dec->lock);
            return known;
        }
        case GST_QUERY_SEEKING: {
            GstFormat format;
            gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
            if (format != GST_FORMAT_TIME) return FALSE;
            g_mutex_lock(&dec->lock);
            const gint64 end = dec->song != nullptr && dec->total != 0
                                   ? static_cast<gint64>(framesToTime(dec, dec->total))
                                   : -1;
            gst_query_set_seeking(query, GST_FORMAT_TIME, dec->song != nullptr, 0, end);
            g_mutex_unlock(&dec->lock);
            return TRUE;
        }
        default:
            return gst_pad_query_default(pad, parent, query);
    }
}

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
    TarvonelDec* dec = decOf(element);
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(tarvonel_dec_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        gst_pad_stop_task(dec->srcpad);
        dropSong(dec);
        g_byte_array_set_size(dec->file, 0);
    }
    return result;
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
    TarvonelDec* dec = decOf(object);
    switch (id) {
        case kPropertyLoops:
            dec->loops = g_value_get_uint(value);
            break;
        case kPropertyFade:
            dec->fadeMs = g_value_get_uint(value);
            dec->fadeSet = TRUE;
            break;
        case kPropertyMinLength:
            dec->minLength = g_value_get_uint(value);
            break;
        case kPropertyQuality:
            dec->quality = g_value_get_enum(value);
            break;
        case kPropertyChip:
            dec->chip = g_value_get_enum(value);
            break;
        case kPropertyStereo:
            dec->stereo = g_value_get_enum(value);
            break;
        case kPropertySeparation:
            dec->separation = g_value_get_uint(value);
            break;
        case kPropertyVoices:
            dec->voices = g_value_get_uint(value);
            break;
        case kPropertySubsong:
            dec->subsong = g_value_get_int(value);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
    TarvonelDec* dec = decOf(object);
    switch (id) {
        case kPropertyLoops:
            g_value_set_uint(value, dec->loops);
            break;
        case kPropertyFade:
            g_value_set_uint(value, dec->fadeMs);
            break;
        case kPropertyMinLength:
            g_value_set_uint(value, dec->minLength);
            break;
        case kPropertyQuality:
            g_value_set_enum(value, dec->quality);
            break;
        case kPropertyChip:
            g_value_set_enum(value, dec->chip);
            break;
        case kPropertyStereo:
            g_value_set_enum(value, dec->stereo);
            break;
        case kPropertySeparation:
            g_value_set_uint(value, dec->separation);
            break;
        case kPropertyVoices:
            g_value_set_uint(value, dec->voices);
            break;
        case kPropertySubsong:
            g_value_set_int(value, dec->subsong);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    }
}

void finalize(GObject* object) {
    TarvonelDec* dec = decOf(object);
    dropSong(dec);
    g_byte_array_unref(dec->file);
    g_mutex_clear(&dec->lock);
    G_OBJECT_CLASS(tarvonel_dec_parent_class)->finalize(object);
}

// Whether the table's kind `kind` has `flag`.
bool kindHas(gint32 kind, gint32 flag) {
    for (gint32 i = 0; i < songFormatCount(); ++i) {
        const SongFormatInfo* f = songFormatAt(i);
        if (f->kind == kind && (f->flags & SONG_FORMAT_PLAYED) != 0) return (f->flags & flag) != 0;
    }
    return false;
}

// audio/x-ym: what songProbe says of the file's first bytes.
void findType(GstTypeFind* find, gpointer) {
    const guint64 length = gst_type_find_get_length(find);
    const guint8* data = nullptr;
    guint size = 0;
    for (guint want : {65536u, 16384u, 4096u, 1024u, 256u, 64u, 16u}) {
        size = length != 0 && length < want ? static_cast<guint>(length) : want;
        data = gst_type_find_peek(find, 0, size);
        if (data != nullptr) break;
    }
    if (data == nullptr) return;
    const gint32 kind = songProbe(data, static_cast<gint32>(size));
    if (kind < 0) return;
    GstCaps* caps = gst_caps_new_empty_simple("audio/x-ym");
    // Some kinds are told by a short id and a few plausible bytes; the others
    // have magic strings or a whole archive header around the song.
    gst_type_find_suggest(find,
                          kindHas(kind, SONG_FORMAT_LOOSE_MAGIC) ? GST_TYPE_FIND_LIKELY
                                                                 : GST_TYPE_FIND_NEARLY_CERTAIN,
                          caps);
    gst_caps_unref(caps);
}

// The extensions of the kinds the library plays, as the typefinder lists
// them: "ym,vtx,psg". Archives are left out: an LHA file holds anything.
std::string songExtensions() {
    std::vector<std::string> extensions;
    for (gint32 i = 0; i < songFormatCount(); ++i) {
        const SongFormatInfo* f = songFormatAt(i);
        if ((f->flags & SONG_FORMAT_PLAYED) == 0 || (f->flags & SONG_FORMAT_CONTAINER) != 0)
            continue;
        const std::string words = f->extensions;
        size_t at = 0;
        while (at < words.size()) {
            const size_t end = std::min(words.find(' ', at), words.size());
            const std::string extension = words.substr(at, end - at);
            if (!extension.empty() &&
                std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
                extensions.push_back(extension);
            at = end + 1;
        }
    }
    std::string list;
    for (const std::string& extension : extensions) list += (list.empty() ? "" : ",") + extension;
    return list;
}

gboolean pluginInit(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(tarvonel_debug, "tarvoneldec", 0, "Tarvonel's YM chip-music decoder");
    return gst_element_register(plugin, "tarvoneldec", GST_RANK_PRIMARY, TARVONEL_TYPE_DEC) &&
           gst_type_find_register(plugin, "audio/x-ym", GST_RANK_PRIMARY, findType,
                                  songExtensions().c_str(), nullptr, nullptr, nullptr);
}

}  // namespace

static void tarvonel_dec_class_init(TarvonelDecClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    object->set_property = setProperty;
    object->get_property = getProperty;
    object->finalize = finalize;
    const GParamFlags flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        object, kPropertyLoops,
        g_param_spec_uint(
            "loops", "Loops",
            "Passes through the song, the later ones from its loop frame; 0 plays forever", 0,
            G_MAXUINT32 / 4, 1, flags));
    g_object_class_install_property(
        object, kPropertyFade,
        g_param_spec_uint("fade", "Fade",
                          "Milliseconds faded out at the end (with loops above 0); unset, a song "
                          "played once that has a fade of its own (an AY song) ends with it",
                          0, G_MAXUINT32 / 4, 0, flags));
    g_object_class_install_property(
        object, kPropertyMinLength,
        g_param_spec_uint("min-length", "Minimum length",
                          "A listening slot in seconds: whole passes until at least this long "
                          "has played, then the fade from the next loop boundary on (above 0 "
                          "it takes the place of loops)",
                          0, G_MAXUINT32 / 4, 0, flags));
    g_object_class_install_property(
        object, kPropertyQuality,
        g_param_spec_enum("quality", "Quality", "How the chip is rendered", qualityType(),
                          QUALITY_HIGH, flags));
    g_object_class_install_property(
        object, kPropertyChip,
        g_param_spec_enum("chip", "Chip", "The chip's levels", chipType(), CHIP_AUTO, flags));
    g_object_class_install_property(
        object, kPropertyStereo,
        g_param_spec_enum("stereo", "Stereo", "The voices heard left, centre and right",
                          stereoType(), STEREO_AUTO, flags));
    g_object_class_install_property(
        object, kPropertySeparation,
        g_param_spec_uint("separation", "Separation",
                          "How far apart left and right are, in percent", 0, 100, 80, flags));
    g_object_class_install_property(
        object, kPropertyVoices,
        g_param_spec_uint("voices", "Voices", "The voices heard: bit 0 A, bit 1 B, bit 2 C", 0, 7,
                          7, flags));
    g_object_class_install_property(
        object, kPropertySubsong,
        g_param_spec_int("subsong", "Subsong",
                         "The song of a file of several (an AY file), from 0; -1 the file's own "
                         "first",
                         -1, 255, -1, flags));
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(
        element, "YM chip-music decoder", "Codec/Decoder/Audio",
        "Plays the songs of the YM2149 and AY-3-8910 chips that the Tarvonel library plays",
        "The Tarvonel developers");
    element->change_state = changeState;
}

static void tarvonel_dec_init(TarvonelDec* dec) {
    dec->sinkpad = gst_pad_new_from_static_template(&sinkTemplate, "sink");
    gst_pad_set_chain_function(dec->sinkpad, chain);
    gst_pad_set_event_function(dec->sinkpad, sinkEvent);
    gst_element_add_pad(GST_ELEMENT(dec), dec->sinkpad);
    dec->srcpad = gst_pad_new_from_static_template(&srcTemplate, "src");
    gst_pad_set_event_function(dec->srcpad, srcEvent);
    gst_pad_set_query_function(dec->srcpad, srcQuery);
    gst_pad_use_fixed_caps(dec->srcpad);
    gst_element_add_pad(GST_ELEMENT(dec), dec->srcpad);
    dec->loops = 1;
    dec->fadeMs = 0;
    dec->fadeSet = FALSE;
    dec->quality = QUALITY_HIGH;
    dec->chip = CHIP_AUTO;
    dec->stereo = STEREO_AUTO;
    dec->separation = 80;
    dec->voices = 7;
    dec->subsong = -1;
    dec->file = g_byte_array_new();
    g_mutex_init(&dec->lock);
    dec->song = nullptr;
    dec->rate = REPLAY_RATE;
    dec->channels = 1;
    dec->segmentStop = GST_CLOCK_TIME_NONE;
    dec->pool = nullptr;
}

#define PACKAGE "tarvonel"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tarvonel,
                  "Decodes the chip-music songs of the YM2149 and AY-3-8910", pluginInit,
                  TARVONEL_VERSION_STRING, "MIT/X11", "tarvonel", "https://tarvonel.example/")
