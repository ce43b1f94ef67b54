"""Makes the local cloud's song catalogue: a few songs of their own tempo, each cut in the story lengths, a
beat on every quarter note and a chord per bar, with templates whose marks lie on those beats.

    python3 make_songs.py OUT_FOLDER

writes OUT_FOLDER/catalog_info.json and one folder per song (its template and one mp3 per cut). ffmpeg
synthesises the sound; the same command makes the same files.
"""
import json
import os
import shutil
import subprocess
import sys

# The story lengths the storyteller offers.
DURATIONS = [8, 15, 30, 45, 60, 90]
RATE = 22050

# name, title, genre, vibes, tempo, the roots of the bars' chords (Hz), the beat's pitch (Hz)
SONGS = [
    ("harbour_lights", "Harbour Lights", "Pop", ["bright", "happy"], 100, [261.63, 392.00, 440.00, 349.23], 70),
    ("night_drive", "Night Drive", "Electronic", ["dark", "driving"], 128, [220.00, 174.61, 261.63, 196.00], 55),
    ("slow_tide", "Slow Tide", "Ambient", ["calm"], 72, [293.66, 246.94, 196.00, 220.00], 60),
    ("summit_run", "Summit Run", "Rock", ["energetic"], 150, [329.63, 293.66, 246.94, 392.00], 80),
]


def chord_root(roots, bar):
    """An ffmpeg expression that gives the root of bar `bar` (an expression) from the four roots."""
    expr = "%g" % roots[3]
    for i in (2, 1, 0):
        expr = "if(eq(mod(%s,4),%d),%g,%s)" % (bar, i, roots[i], expr)
    return expr


def sound_expression(bpm, roots, beat_pitch):
    beat = 60.0 / bpm
    phase = "mod(t,%r)" % beat
    bar = "floor(t/%r)" % (4 * beat)
    root = chord_root(roots, bar)
    kick = "sin(2*PI*(%g+90*exp(-40*%s))*%s)*exp(-9*%s)" % (beat_pitch, phase, phase, phase)
    pad = "(sin(2*PI*R*t)+0.6*sin(2*PI*R*1.25*t)+0.5*sin(2*PI*R*1.5*t))/2.1".replace("R", "(%s)" % root)
    # Quiet between beats, so that a beat is where the sound is loudest.
    return "0.55*%s+0.18*%s*(0.4+0.6*exp(-3*%s))" % (kick, pad, phase)


def beats(bpm, seconds):
    step = 60.0 / bpm
    out, k = [], 0
    while k * step < seconds - 1e-9:
        out.append(round(k * step, 6))
        k += 1
    return out


def mark_sets(bpm, seconds):
    """One set per moment count: n marks spread over the cut, each on the beat nearest its share, a
    moment at least two seconds long."""
    grid = beats(bpm, seconds)
    sets = []
    for n in range(1, max(1, int(seconds // 2)) + 1):
        marks = []
        for i in range(n):
            want = i * seconds / n
            t = min(grid, key=lambda b: abs(b - want))
            if marks and t <= marks[-1]:
                break
            marks.append(t)
        if len(marks) != n:
            break
        sets.append([dict({"music_seconds": t}, **({"version": 1} if i == 0 else {})) for i, t in enumerate(marks)])
        if n >= 20:
            break
    return sets


def make_song(wav, bpm, roots, beat_pitch):
    """The song's sound for its longest cut; the shorter cuts are its beginnings."""
    expr = sound_expression(bpm, roots, beat_pitch)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "aevalsrc=exprs=%s:sample_rate=%d:duration=%d" % (expr.replace(",", "\\,"), RATE, max(DURATIONS)),
                    "-ac", "1", "-c:a", "pcm_s16le", wav], check=True)


def make_cut(wav, path, seconds):
    """The first seconds of the song, fading out over the last one and a half."""
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", wav, "-af",
                    "atrim=0:%d,afade=t=out:st=%g:d=1.5" % (seconds, seconds - 1.5),
                    "-c:a", "libmp3lame", "-b:a", "64k", "-map_metadata", "-1", "-fflags", "+bitexact",
                    "-flags:a", "+bitexact", path], check=True)


def template(name, title, genre, vibes, bpm):
    tracks = []
    for d in DURATIONS:
        tracks.append({"version": 1, "duration_seconds": float(d),
                       "music_source_file_short_name": "%s_%d.mp3" % (name, d),
                       "waveform_data_cache_file_short_name": "%s_%d.dat" % (name, d),
                       "inferred_cut_method": "beat", "initial_beat_offset_seconds": 0.0,
                       "beat_description_precise": [{"beats_per_minute_precise": float(bpm),
                                                     "initial_beat_offset_seconds": 0.0}],
                       "marks": mark_sets(bpm, d)})
    return {"version": 1, "music_title": {"en": title}, "genre": genre, "vibes": vibes,
            "beats_per_minute": float(bpm), "tracks": tracks}


def main(out):
    tmp = out + ".tmp"
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    entries = []
    for i, (name, title, genre, vibes, bpm, roots, beat_pitch) in enumerate(SONGS):
        folder = os.path.join(tmp, name)
        os.makedirs(folder)
        wav = os.path.join(tmp, name + ".wav")
        make_song(wav, bpm, roots, beat_pitch)
        for d in DURATIONS:
            make_cut(wav, os.path.join(folder, "%s_%d.mp3" % (name, d)), d)
        os.remove(wav)
        with open(os.path.join(folder, name + ".json"), "w", encoding="utf-8") as f:
            json.dump(template(name, title, genre, vibes, bpm), f, separators=(",", ":"))
        entries.append({"id": str(i + 2), "title": title, "artist": "Kavex", "author": "Kavex", "genre": genre,
                        "default": False, "active": True, "bpm": bpm, "version": 1,
                        "package_url": "https://localhost/music/%s.zip" % name, "package_size": "0",
                        "effective_date": "2020-01-01", "expiry_date": "2099-12-31", "vibes": vibes,
                        "durations": DURATIONS})
    with open(os.path.join(tmp, "catalog_info.json"), "w", encoding="utf-8") as f:
        json.dump({"version": "1", "templates": entries}, f, indent=1)
    shutil.rmtree(out, ignore_errors=True)
    os.replace(tmp, out)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
