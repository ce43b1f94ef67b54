"""Makes the shipped outro of the default video group: the Kavex name over a slowly turning blue gradient,
1080p at 30 frames a second, and its banner for the storyboard.

    python3 make_outro.py OUT_FOLDER

writes OUT_FOLDER/waves_clip.mp4 (H.264 with a silent AAC track, as long as waves_clip.json says) and
OUT_FOLDER/waves_banner.jpg (its last picture, 320 by 180). ffmpeg draws everything; the type is DejaVu Sans
Bold, found through fontconfig. The same command makes the same files.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT, FPS = 1920, 1080, 30
# The pages' own colours: a dark navy and the accent blue, the accent's light text for the product's name.
BACKGROUND = "c0=0x0d1b36:c1=0x0b5bc0:c2=0x181826:n=3:speed=0.004:seed=7"
NAME_COLOUR = "0x7ab8ff"


def font():
    found = subprocess.run(["fc-match", "-f", "%{file}", "DejaVu Sans:style=Bold"], check=True,
                           capture_output=True, text=True).stdout.strip()
    if not found or not os.path.exists(found):
        sys.exit("make_outro.py: no DejaVu Sans Bold (fonts-dejavu-core)")
    return found


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(HERE, "shipped", "videos", "waves_clip.json")) as f:
        seconds = float(json.load(f)["duration"])
    type_file = font().replace("\\", "\\\\").replace(":", "\\:")
    # The name rises a little into place while it fades in; the product's name follows it.
    picture = ",".join([
        "vignette=PI/6",
        "drawtext=fontfile=%s:text=KAVEX:fontsize=220:fontcolor=white:x=(w-text_w)/2:"
        "y=(h-text_h)/2-60+24*(1-min(1\\,t/0.9)):alpha='min(1,t/0.9)'" % type_file,
        "drawtext=fontfile=%s:text=ZUNO:fontsize=64:fontcolor=%s:x=(w-text_w)/2:y=h/2+110:"
        "alpha='min(1,max(0,(t-0.5)/0.9))'" % (type_file, NAME_COLOUR),
        "format=yuv420p",
    ])
    clip = os.path.join(out, "waves_clip.mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "gradients=s=%dx%d:r=%d:d=%g:%s" % (WIDTH, HEIGHT, FPS, seconds, BACKGROUND),
                    "-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "%g" % seconds,
                    "-filter_complex", "[0:v]%s[v]" % picture, "-map", "[v]", "-map", "1:a",
                    "-c:v", "libx264", "-preset", "medium", "-crf", "20", "-threads", "1",
                    "-c:a", "aac", "-b:a", "64k", "-shortest", "-movflags", "+faststart",
                    "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact", clip], check=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-sseof", "-0.1", "-i", clip, "-frames:v", "1",
                    "-vf", "scale=320:180", "-q:v", "3", os.path.join(out, "waves_banner.jpg")], check=True)


if __name__ == "__main__":
    main()
