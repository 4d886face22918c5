// The loopback catalogue's data set as the service would hold it. Keys that begin with
// "_" are the server's own (artist keys, tags, folder paths, how to make the files).
#include "support/catalogue_data.h"

// Holds the catalogue as one JSON object in a string constant: there is no code to run, and
// whatever reads it has to parse it first. The top-level arrays are tables that refer to each
// other by key. Songs and albums name artists by "_key", tags by "slug", productions by number and
// songs by "song_id". Much is stored twice, for example a song's podium place, which also stands
// in the competition's entries, so a change in one table usually needs the same change in another.
extern const char* const kCatalogueDataSet;
const char* const kCatalogueDataSet = R"json({
"collections": [
  {"slug": "modland", "name": "Tracker modules"},
  {"slug": "vgmrips", "name": "Console and arcade rips"},
  {"slug": "demo", "name": "Demoscene releases"}
],
"artists": [
  {"_key": "nova", "id": "7c2d41a0-5e6f-4a8b-9c0d-000000000001", "name": "Nova Drift",
   "country": "FI", "real_name": "Noora Virta", "bio": "Tracker musician of the harbour scene since 1993.",
   "birth_date": "1976", "birth_source": "interview", "aliases": ["ND", {"name": "Drift"}],
   "interview_url": "https://interviews.example/nova-drift", "amp": [{"handle": "novadrift", "module_count": 12, "amp_id": 4411}],
   "notes": "Wrote most of her music on a borrowed Amiga 500.", "notes_url": "https://notes.example/nova-drift",
   "artwork_url": "https://images.example/artists/nova.png"},
  {"_key": "mira", "id": "7c2d41a0-5e6f-4a8b-9c0d-000000000002", "name": "Mira Tone",
   "country": "SE", "real_name": "Mira Tonsberg", "aliases": ["MT"]},
  {"_key": "kettle", "id": "7c2d41a0-5e6f-4a8b-9c0d-000000000003", "name": "Kettle", "country": "DE"},
  {"_key": "oscar", "id": "7c2d41a0-5e6f-4a8b-9c0d-000000000004", "name": "Oscar Vale", "country": "FR",
   "bio": "Plays modules on the radio; occasionally writes them."}
],
"groups": [
  {"tag_id": "grp-loopback-crew", "name": "Loopback Crew", "_artists": ["nova", "mira"],
   "note": "A crew of musicians and coders from the harbour towns.", "notes_url": "https://notes.example/loopback-crew"},
  {"tag_id": "grp-static-fields", "name": "Static Fields", "_artists": ["kettle"]}
],
"tags": [
  {"slug": "chiptune", "name": "chiptune", "category": "genre"},
  {"slug": "ambient", "name": "ambient", "category": "genre"},
  {"slug": "calm", "name": "calm", "category": "mood"},
  {"slug": "energetic", "name": "energetic", "category": "mood"},
  {"slug": "loopback-crew", "name": "Loopback Crew", "category": "group"},
  {"slug": "static-fields", "name": "Static Fields", "category": "group"}
],
"productions": [
  {"id": 101, "title": "Signal Bloom", "types": ["demo"], "groups": ["Loopback Crew"], "release_date": "1994-06-12",
   "date_precision": "day", "url": "https://productions.example/101", "artwork_url": "https://images.example/productions/101.png",
   "videos": [{"url": "https://video.example/watch?v=sb101", "provider": "example", "title": "Signal Bloom (capture)",
               "kind": "own", "video_id": "sb101", "production_id": 101}]},
  {"id": 102, "title": "Static Fields Intro", "types": ["intro"], "groups": ["Static Fields"], "release_date": "1995-03",
   "screenshot_url": "https://images.example/productions/102.png"},
  {"id": 103, "title": "Pixel Harbour", "types": ["game"], "groups": [], "release_date": "1993"},
  {"id": 104, "title": "Twin Engines", "types": ["music"], "groups": ["Loopback Crew"], "release_date": "1994-06-12"}
],
"parties": [
  {"name": "Harbour Party 1994", "series": "Harbour Party",
   "notes": "A weekend party in a harbour warehouse; the Amiga music competition drew nine entries."}
],
"competitions": [
  {"id": 7, "name": "Amiga music", "party": "Harbour Party 1994", "entries": [
    {"ranking": "1", "production_id": 101, "songs": ["5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e01"]},
    {"ranking": "2", "production_id": 104, "songs": ["5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e05"]},
    {"ranking": "3", "production_id": 102, "songs": ["5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e06"]}]}
],
"albums": [
  {"album_id": "chip-voyage", "album": "Chip Voyage", "collection": "modland", "platform": "Amiga", "year": 1995,
   "_artists": ["nova", "mira"], "description": "Three tunes for a night crossing.",
   "composer_names": ["Nova Drift", "Mira Tone"], "chip_names": ["Paula"], "rating": 4.2, "rating_count": 17,
   "aliases": [{"name": "Voyage en puces", "language": "fr"}], "artwork_url": "https://images.example/albums/chip-voyage.png",
   "_songs": ["5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e02", "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e03",
              "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e04"],
   "_zip": {"root": "Chip Voyage", "playlist": "chip_voyage.m3u", "cover": "cover.png",
            "order": ["5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e04", "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e02",
                      "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e03"]}},
  {"album_id": "pixel-harbour", "album": "Pixel Harbour OST", "collection": "vgmrips", "platform": "Amiga", "year": 1993,
   "_artists": ["kettle", "mira"], "description": "The music of the harbour game, ripped from the disks.",
   "composer_names": ["Kettle", "Mira Tone"], "chip_names": ["Paula"], "_productions": [103],
   "_songs": ["5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e07"]}
],
"songs": [
  {"song_id": "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e01", "collection": "modland", "title": "Signal Bloom",
   "filename": "signal_bloom.mod", "format_ext": "mod", "platform": "Amiga", "year": 1994, "rating": 4.6, "popularity": 120,
   "_artists": ["nova"], "_tags": ["chiptune", "energetic"], "_path": "Protracker/Nova Drift",
   "_productions": [{"id": 101, "kind": "own"}], "_mod": {"speed": 4},
   "compo_podium": {"rank": 1, "via": "self", "competition_id": 7, "competition_name": "Amiga music",
                    "party": "Harbour Party 1994", "production": "Signal Bloom", "production_id": 101, "year": 1994},
   "_notes": [{"note": "Placed first at Harbour Party 1994.", "kind": "own", "url": "https://notes.example/signal-bloom"}]},
  {"song_id": "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e02", "collection": "modland", "title": "Night Ferry",
   "filename": "night_ferry.mod", "format_ext": "mod", "platform": "Amiga", "year": 1995, "rating": 4.1, "popularity": 80,
   "album": "Chip Voyage", "album_id": "chip-voyage", "track_position": 1,
   "_artists": ["nova"], "_tags": ["chiptune", "calm"], "_path": "Protracker/Nova Drift", "_mod": {"speed": 6}},
  {"song_id": "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e03", "collection": "modland", "title": "Harbour Lights",
   "filename": "harbour_lights.mod", "format_ext": "mod", "platform": "Amiga", "year": 1995, "rating": 3.9, "popularity": 60,
   "album": "Chip Voyage", "album_id": "chip-voyage", "track_position": 2,
   "_artists": ["nova"], "_tags": ["ambient", "calm"], "_path": "Protracker/Nova Drift", "_mod": {"speed": 5}},
  {"song_id": "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e04", "collection": "modland", "title": "Low Tide",
   "filename": "low_tide.mod", "format_ext": "mod", "platform": "Amiga", "year": 1995, "rating": 4.4, "popularity": 45,
   "album": "Chip Voyage", "album_id": "chip-voyage", "track_position": 3, "_album_only": true,
   "_artists": ["nova", "mira"], "_tags": ["ambient"], "_path": "Protracker/Nova Drift", "_mod": {"speed": 6}},
  {"song_id": "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e05", "collection": "demo", "title": "Twin Engines",
   "filename": "twin_engines.mod", "format_ext": "mod", "platform": "Amiga", "year": 1994, "rating": 4.0, "popularity": 70,
   "_artists": ["mira"], "_tags": ["energetic"], "_path": "Music/Mira Tone",
   "_productions": [{"id": 104, "kind": "own"}, {"id": 101, "kind": "used_in"}], "_mod": {"speed": 3, "two": true},
   "_subsongs": [{"subsong": 0, "title": "Twin Engines (left)"}, {"subsong": 1, "title": "Twin Engines (right)"}],
   "compo_podium": {"rank": 2, "via": "self", "competition_id": 7, "competition_name": "Amiga music",
                    "party": "Harbour Party 1994", "production": "Twin Engines", "production_id": 104, "year": 1994}},
  {"song_id": "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e06", "collection": "demo", "title": "Static Fields Intro",
   "filename": "static_intro.mod", "format_ext": "mod", "platform": "Amiga", "year": 1995, "rating": 3.5, "popularity": 30,
   "_artists": ["kettle"], "_tags": ["energetic"], "_path": "Intros/Kettle",
   "_productions": [{"id": 102, "kind": "own"}], "_mod": {"speed": 3},
   "compo_podium": {"rank": 3, "via": "self", "competition_id": 7, "competition_name": "Amiga music",
                    "party": "Harbour Party 1994", "production": "Static Fields Intro", "production_id": 102, "year": 1995}},
  {"song_id": "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e07", "collection": "vgmrips", "title": "Pixel Harbour OST",
   "filename": "pixel-harbour.zip", "format_ext": "zip", "platform": "Amiga", "year": 1993, "rating": 4.3, "popularity": 55,
   "album": "Pixel Harbour OST", "album_id": "pixel-harbour", "item_type": "album",
   "_artists": ["kettle", "mira"], "_tags": ["chiptune"], "_productions": [{"id": 103, "kind": "own"}],
   "_members": [{"file": "01 Title.mod", "title": "Title", "speed": 4},
                {"file": "02 Docks.mod", "title": "Docks", "speed": 6},
                {"file": "03 Finale.mod", "title": "Finale", "artist": "Mira Tone", "speed": 3}]},
  {"song_id": "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e08", "collection": "modland", "title": "Coastline",
   "filename": "coastline.mod", "format_ext": "mod", "platform": "Amiga", "year": 1996, "rating": 3.8, "popularity": 25,
   "_artists": ["oscar"], "_tags": ["calm"], "_path": "Protracker/Oscar Vale", "_mod": {"speed": 5}}
],
"charts": [
  {"id": "c0a1b2c3-d4e5-4f60-8a7b-000000000001", "slug": "top-modules", "name": "Top modules", "collection": "modland",
   "description": "The most played modules of the collection.", "chart_url": "https://charts.example/top-modules",
   "grain": "song", "_songs": ["5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e01", "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e02",
                               "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e08"], "updated_at": "2026-03-01T08:00:00.250001+00:00"},
  {"id": "c0a1b2c3-d4e5-4f60-8a7b-000000000002", "slug": "top-albums", "name": "Top albums", "collection": "modland",
   "grain": "album", "_albums": ["chip-voyage", "pixel-harbour"], "updated_at": "2026-03-01T08:00:00.250002+00:00"}
],
"playlists": [
  {"id": "9e4b7a10-2c3d-4e5f-8a9b-000000000001", "slug": "harbour-party-1994-amiga-music",
   "name": "Harbour Party 1994 \u2014 Amiga music", "description": "The podium of the Amiga music competition.",
   "author_name": "Loopback", "tags": [{"name": "demoparty"}], "review_status": "approved",
   "updated_at": "2026-02-10T12:00:00.100001+00:00",
   "_entries": [{"song_id": "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e01"},
                {"song_id": "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e05", "ext_ref": {"file_name": "twin_engines.mod", "subsong_idx": 1}},
                {"song_id": "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e06"}]},
  {"id": "9e4b7a10-2c3d-4e5f-8a9b-000000000002", "slug": "calm-chips", "name": "Calm chips",
   "description": "Slow modules for late evenings.", "author_name": "Loopback", "tags": [{"name": "calm"}],
   "review_status": "approved", "updated_at": "2026-02-11T09:30:00.200002+00:00",
   "_entries": [{"song_id": "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e02"},
                {"song_id": "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e03"},
                {"song_id": "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e08"},
                {"song_id": "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e07", "ext_ref": {"file_name": "02 Docks.mod"}}]}
],
"featured": [
  {"kind": "album", "id": "chip-voyage", "name": "Chip Voyage", "collection": "modland", "track_count": 3,
   "artwork_url": "https://images.example/albums/chip-voyage.png", "reason_key": "featured_album_year",
   "reason_params": {"year": 1995}, "group_key": "this-week", "group_reason_key": "featured_week", "position": 1},
  {"kind": "playlist", "id": "9e4b7a10-2c3d-4e5f-8a9b-000000000001", "name": "Harbour Party 1994 \u2014 Amiga music",
   "track_count": 3, "reason": "The podium of the Amiga music competition.", "group_key": "this-week", "position": 2},
  {"kind": "competition", "id": "7", "competition_id": 7, "name": "Amiga music", "track_count": 3,
   "reason_key": "featured_competition", "reason_params": {"party": "Harbour Party 1994"},
   "group_note": "Nine entries, three on the podium.", "group_url": "https://parties.example/harbour-1994", "position": 3}
],
"preset_packs": [
  {"slug": "loopback-pack", "name": "Loopback pack", "description": "Four small presets for trying the visualizer.",
   "license": "CC0", "version": "1", "is_default": true, "_textures": "loopback-textures"},
  {"slug": "loopback-singles", "name": "Loopback singles", "description": "Three presets fetched one by one.",
   "license": "CC0", "version": "1", "_granular": true, "_textures": "loopback-textures"}
],
"presets": [
  {"preset_id": "p-waves-slow", "name": "Slow Waves", "pack": "loopback-pack", "path": "Waves/slow_waves.milk", "author": "Nova Drift"},
  {"preset_id": "p-waves-deep", "name": "Deep Waves", "pack": "loopback-pack", "path": "Waves/deep_waves.milk", "author": "Nova Drift"},
  {"preset_id": "p-sparks-one", "title": "Sparks", "pack": "loopback-pack", "path": "Sparks/sparks.milk", "author": "Kettle"},
  {"preset_id": "p-sparks-two", "name": "Sparks Again", "pack": "loopback-pack", "path": "Sparks/sparks_again.milk"},
  {"preset_id": "p-flow-one", "name": "Flow", "pack": "loopback-singles", "path": "Flow/flow.milk"},
  {"preset_id": "p-flow-two", "name": "Flow Again", "pack": "loopback-singles", "path": "Flow/flow_again.milk"},
  {"preset_id": "p-embers", "name": "Embers", "pack": "loopback-singles", "path": "embers.milk"}
],
"preset_playlists": [
  {"id": "pp-calm", "name": "Calm visuals", "_items": [["p-waves-deep", 2], ["p-waves-slow", 1], ["p-sparks-two", null]]}
]
})json";
