"""Finds a red, a green and a blue block of at least thumbnail size in the grid area of a screenshot."""
import subprocess
import sys

ppm = subprocess.run(['/usr/bin/convert', sys.argv[1], 'ppm:-'], check=True, capture_output=True).stdout
parts = ppm.split(maxsplit=4)
width, height = int(parts[1]), int(parts[2])
pixels = parts[4]
COLOURS = {'red': lambda r, g, b: r > 180 and g < 70 and b < 70,
           'green': lambda r, g, b: g > 90 and r < 70 and b < 70,
           'blue': lambda r, g, b: b > 180 and r < 70 and g < 70}
# Left of this lies the sidebar, above it the header.
GRID_LEFT, GRID_TOP = 150, 40
ok = True
for name, test in COLOURS.items():
    xs, ys, count = [], [], 0
    for y in range(GRID_TOP, height, 4):
        row = y * width * 3
        for x in range(GRID_LEFT, width, 4):
            i = row + x * 3
            if test(pixels[i], pixels[i + 1], pixels[i + 2]):
                xs.append(x)
                ys.append(y)
                count += 1
    if not xs:
        print(f'{name}: none')
        ok = False
        continue
    w, h = max(xs) - min(xs) + 4, max(ys) - min(ys) + 4
    filled = count * 16 / (w * h)
    print(f'{name}: {w}x{h} at {min(xs)},{min(ys)}, filled {filled:.2f}')
    if w < 80 or h < 45 or w > 400 or filled < 0.8:
        ok = False
sys.exit(0 if ok else 1)
