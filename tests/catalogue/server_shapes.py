#!/usr/bin/env python3
"""Starts the loopback catalogue server as a person would, posts every procedure the
catalogue client calls (found in the client's sources) and reads every table, and checks
that each answers 200 with the shape the client reads.

usage: server_shapes.py SERVER_BINARY CLIENT_SOURCE_DIR
"""
import glob
import json
import re
import subprocess
import sys
import urllib.request

SONG = "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e05"
ALBUM_SONG = "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e07"
PLAYLIST = "9e4b7a10-2c3d-4e5f-8a9b-000000000001"
CHART = "c0a1b2c3-d4e5-4f60-8a7b-000000000002"
ISO = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}")

SONG_ROW = {"song_id": str, "collection": str, "filename": str}
ALBUM_ROW = {"album": str, "collection": str, "song_count": int}
PLAYLIST_ROW = {"id": str, "name": str, "updated_at": "time"}
WRITE = {"conflict": bool, "updated_at": "time", "playlist": dict}

# procedure -> (body, shape). Bodies may use the state built on the way ({token}, {playlist}...).
# Shapes: ("rows", keys) at least one object row; ("row", keys) one object, bare or first of a
# list; ("nothing",) an empty body; ("number",).
CALLS = [
    ("register_user", {}, ("row", {"user_id": str, "token": str})),
    ("get_account", {}, ("row", {"user_id": str, "library_songs": int})),
    ("touch_device", {"p_os_name": "Linux"}, ("nothing",)),
    ("request_login_code", {"p_email": "a@b.example"}, ("nothing",)),
    ("set_display_name", {"p_name": "Nova"}, ("row", {"display_name": str})),
    ("set_user_state", {"p_key": "playlist_folders", "p_value": []}, ("row", {"conflict": bool, "updated_at": "time"})),
    ("get_user_state", {"p_keys": ["playlist_folders"]}, ("rows", {"key": str, "updated_at": "time"})),
    ("search_music", {"q": "", "fuzzy": False, "sort_by": "relevance", "lim": 50, "from_offset": 0},
     ("rows", dict(SONG_ROW, total_count=int))),
    ("search_artists", {"q": "", "fuzzy": False, "sort_by": "relevance", "lim": 50, "from_offset": 0},
     ("rows", {"artist_id": str, "name": str, "total_count": int})),
    ("search_groups", {"q": "crew", "fuzzy": False, "only_with_content": False, "lim": 50, "from_offset": 0},
     ("rows", {"name": str, "tag_id": str})),
    ("search_productions", {"q": "", "fuzzy": False, "only_with_video": False, "lim": 50, "from_offset": 0},
     ("rows", {"id": int, "title": str, "song_count": int})),
    ("search_albums", {"q": "", "fuzzy": False, "sort_by": "relevance", "lim": 50, "from_offset": 0},
     ("rows", ALBUM_ROW)),
    ("search_facets", {"q": "", "fuzzy": False}, ("rows", {"facet_kind": str, "value": str, "count": int})),
    ("browse_music", {"collection_slug": "modland", "sort_by": "name", "lim": 50, "from_offset": 0},
     ("rows", SONG_ROW)),
    ("browse_folder", {"collection_slug": "modland", "folder": "Protracker/Nova Drift", "lim": 50, "off": 0},
     ("rows", SONG_ROW)),
    ("list_tags", {"by_usage": True, "lim": 50, "from_offset": 0}, ("rows", {"slug": str, "name": str})),
    ("list_tag_categories", {}, ("rows", {"category": str})),
    ("list_collection_groups", {"p_slug": "modland", "lim": 100, "from_offset": 0},
     ("rows", {"name": str, "song_count": int})),
    ("get_collection_overview", {"p_slug": "modland"}, ("row", {"song_count": int, "charts": list})),
    ("get_artist_albums", {"artist_name": "Nova Drift"}, ("rows", ALBUM_ROW)),
    ("get_artist_details", {"p_name": "Nova Drift", "p_artist_id": None}, ("row", {"name": str, "tags": list})),
    ("get_group_details", {"p_name": "Loopback Crew", "p_tag_id": None}, ("row", {"name": str, "artists": list})),
    ("list_productions", {"fuzzy": True, "by_usage": True, "only_with_video": False, "lim": 50, "from_offset": 0},
     ("rows", {"id": int, "title": str})),
    ("get_production_tracks", {"p_production_id": 101}, ("rows", SONG_ROW)),
    ("get_production_albums", {"p_production_id": 103}, ("rows", ALBUM_ROW)),
    ("get_production_details", {"p_production_id": 101}, ("row", {"id": int, "title": str, "videos": list})),
    ("most_popular_songs", {"period": "all", "n": 20}, ("rows", {"item_id": str, "title": str})),
    ("most_popular_albums", {"period": "all", "n": 100}, ("rows", {"album_id": str, "name": str})),
    ("most_popular_artists", {"period": "all", "n": 12, "collection_slug": None}, ("rows", {"name": str})),
    ("get_chart_albums", {"p_playlist_id": CHART, "lim": 200, "from_offset": 0}, ("rows", dict(ALBUM_ROW, rank=int))),
    ("get_competition_entries", {"p_competition_id": 7}, ("rows", {"ranking": str, "song_ids": list})),
    ("list_featured", {"p_lang": "en"}, ("rows", {"kind": str, "id": str})),
    ("list_assets", {"p_kind": "soundfont"}, ("list", {"slug": str, "name": str, "url": str, "kind": str})),
    ("get_song_context", {"p_song_id": SONG}, ("row", dict(SONG_ROW, artists=list, tags=dict))),
    ("get_song_entry", {"p_song_id": ALBUM_SONG, "p_file_name": "02 Docks.mod"}, ("row", dict(SONG_ROW, file_name=str))),
    ("get_song_entries", {"p_refs": [{"song_id": SONG, "entry_rank": None}]}, ("rows", SONG_ROW)),
    ("get_album_tracks", {"p_album_id": "chip-voyage", "sort_by": "track", "lim": 500, "from_offset": 0},
     ("rows", SONG_ROW)),
    ("get_album_details", {"p_album_id": "chip-voyage", "album_name": "Chip Voyage"},
     ("rows", {"album_id": str, "name": str, "collection": str, "zip_url": str})),
    ("set_library", {"p_item_id": SONG, "p_item_type": "song", "p_value": True}, ("row", {"updated_at": "time"})),
    ("set_library_batch", {"p_items": [{"item_id": "chip-voyage", "item_type": "album", "value": True}]},
     ("row", {"applied": int, "rejected": list})),
    ("user_songs", {}, ("rows", {"song_id": str, "updated_at": "time"})),
    ("user_albums", {}, ("rows", {"album_id": str, "name": str, "updated_at": "time"})),
    ("user_library_ids", {}, ("rows", {"kind": str, "id": str, "updated_at": "time"})),
    ("log_play", {"p_song_id": SONG + "#1", "p_duration_ms": 40000}, ("nothing",)),
    ("log_plays_ext", {"p_events": [{"ext_key": "local:ab", "ext_ref": {"file_name": "a.mod"}, "duration_ms": 30000,
                                     "played_at": "2026-03-01T08:00:00.000001Z"}]}, ("nothing",)),
    ("user_play_stats", {}, ("rows", {"play_count": int, "last_played_at": "time"})),
    ("user_play_history", {"p_limit": 1000, "p_offset": 0}, ("rows", {"kind": str, "played_at": "time"})),
    ("user_ext_play_history", {}, ("rows", {"ext_ref": dict, "played_at": "time"})),
    ("purge_ext_library", {"p_ext_keys": ["local:ab"]}, ("number",)),
    ("report_song", {"p_song_id": SONG, "p_reason": "no_playback"}, ("nothing",)),
    ("report_video", {"p_production_id": "101", "p_reason": "blocked"}, ("nothing",)),
    ("get_uade_info", {"p_md5": "0" * 32}, ("list", {})),
    ("get_uade_info_batch", {"p_md5s": ["0" * 32]}, ("list", {})),
    ("get_sap_info", {"p_md5": "0" * 32}, ("list", {})),
    ("get_sid_info", {"p_md5": "0" * 32}, ("list", {})),
    ("list_playlists", {"lim": 50, "from_offset": 0}, ("rows", PLAYLIST_ROW)),
    ("get_playlist_tracks", {"p_playlist_id": PLAYLIST}, ("rows", SONG_ROW)),
    ("create_playlist", {"p_name": "Evening", "p_entries": [{"song_id": SONG}], "p_is_public": False},
     ("row", PLAYLIST_ROW)),
    ("user_playlists", {}, ("rows", PLAYLIST_ROW)),
    ("update_playlist", {"p_playlist_id": "{playlist}", "p_name": "Late", "p_if_unmodified_since": "{version}"},
     ("row", WRITE)),
    ("add_playlist_items", {"p_playlist_id": "{playlist}", "p_entries": [{"song_id": SONG}]}, ("row", WRITE)),
    ("reorder_playlist", {"p_playlist_id": "{playlist}", "p_entries": [{"song_id": SONG}]}, ("row", WRITE)),
    ("submit_playlist_for_review", {"p_playlist_id": "{playlist}"}, ("row", PLAYLIST_ROW)),
    ("withdraw_playlist", {"p_playlist_id": "{playlist}"}, ("row", PLAYLIST_ROW)),
    ("delete_playlist", {"p_playlist_id": "{playlist}"}, ("nothing",)),
    ("browse_presets", {"p_pack": "loopback-pack", "p_folder": "Waves", "lim": 200, "off": 0},
     ("rows", {"preset_id": str, "download_url": str, "sha256": str})),
    ("list_preset_packs", {}, ("rows", {"slug": str, "archive_url": (str, type(None))})),
    ("list_preset_playlists", {}, ("rows", {"id": str, "name": str, "item_count": int})),
    ("get_preset_playlist_items", {"p_id": "pp-calm"}, ("rows", {"preset_id": str, "item_position": (int, type(None))})),
    ("most_popular_presets", {"p_days": 30, "lim": 100}, ("rows", {"preset_id": str})),
    ("log_preset_uses", {"p_preset_ids": ["p-waves-slow"]}, ("row", {"count": int})),
    ("verify_login_code", {"p_email": "a@b.example", "p_code": "{code}"}, ("row", {"user_id": str, "token": str})),
    ("revoke_sessions", {}, ("row", {"token": str, "user_id": str})),
    ("detach_email", {}, ("nothing",)),
    ("delete_account", {}, ("row", {"removed": dict})),
]

TABLES = [
    ("/collections?select=slug%2Cname%2Cfiles_count&order=name.asc", {"slug": str, "name": str, "files_count": int}),
    ("/artists?select=id,name&order=name.asc&limit=5&offset=0&name=ilike.*nova*", {"id": str, "name": str}),
    ("/demoparties?name=eq.Harbour%20Party%201994&select=notes&limit=1", {"notes": str}),
]


def client_procedures(source_dir):
    """The procedures the client posts, as its sources name them."""
    pattern = re.compile(r'\b(?:rpc|rpcOptional|post|rpcUrl|postFilter|listCall<\w+>|listOrEmpty<\w+>|'
                         r'recordOrNone<\w+>)\(\s*L\("([a-z_]+)"\)')
    names = set()
    for path in glob.glob(source_dir + "/*.cpp"):
        with open(path, encoding="utf-8") as f:
            names |= set(pattern.findall(f.read()))
    return names


def request(base, path, body=None, token=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + path, data=data, method="GET" if body is None else "POST")
    req.add_header("Content-Type", "application/json")
    req.add_header("Accept", "application/json")
    if token:
        req.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(req, timeout=10) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def kind_ok(value, want):
    if want == "time":
        return isinstance(value, str) and ISO.match(value) is not None
    if want is int:
        return isinstance(value, int) and not isinstance(value, bool)
    return isinstance(value, want)


def check_row(row, keys):
    if not isinstance(row, dict):
        return "row is not an object"
    for key, want in keys.items():
        if key not in row or not kind_ok(row[key], want):
            return "key %r is %r" % (key, row.get(key))
    return None


def check(answer, shape):
    kind = shape[0]
    if kind == "nothing":
        return None if answer.strip() == b"" else "expected no body"
    value = json.loads(answer)
    if kind == "number":
        return None if isinstance(value, (int, float)) else "expected a number"
    if kind == "row":
        row = value[0] if isinstance(value, list) and value else value
        return check_row(row, shape[1])
    if not isinstance(value, list):
        return "expected a list"
    if kind == "rows" and not value:
        return "expected rows"
    for row in value:
        problem = check_row(row, shape[1])
        if problem:
            return problem
    return None


def main():
    server_bin, source_dir = sys.argv[1], sys.argv[2]
    missing = client_procedures(source_dir) - {name for name, _, _ in CALLS}
    failures = ["the client calls %s, which this script does not post" % n for n in sorted(missing)]

    server = subprocess.Popen([server_bin, "--port", "0"], stderr=subprocess.PIPE, text=True)
    try:
        line = server.stderr.readline()
        match = re.search(r"listening on (http://\S+)", line)
        if not match:
            print("server did not start: " + line)
            return 1
        base = match.group(1)
        state = {}
        for name, body, shape in CALLS:
            text = json.dumps(body)
            for key, value in state.items():
                text = text.replace("{%s}" % key, value)
            status, answer = request(base, "/rpc/" + name, json.loads(text), state.get("token"))
            problem = "status %d" % status if status != 200 else check(answer, shape)
            if problem:
                failures.append("%s: %s: %s" % (name, problem, answer[:200]))
                continue
            value = json.loads(answer) if answer.strip() else None
            row = value[0] if isinstance(value, list) and value else value
            if name in ("register_user", "verify_login_code", "revoke_sessions"):
                state["token"] = row["token"]
            if name == "request_login_code":
                # The server writes the code it would mail to its log.
                mailed = re.search(r"login code for \S+: (\d+)", server.stderr.readline())
                state["code"] = mailed.group(1) if mailed else "missing"
            if name == "create_playlist":
                state["playlist"], state["version"] = row["id"], row["updated_at"]
        for path, keys in TABLES:
            status, answer = request(base, path)
            problem = "status %d" % status if status != 200 else check(answer, ("rows", keys))
            if problem:
                failures.append("%s: %s" % (path, problem))
    finally:
        server.terminate()
        server.wait(timeout=10)
    for f in failures:
        print("FAIL " + f)
    print("%d procedures and %d tables checked, %d failures" % (len(CALLS), len(TABLES), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
