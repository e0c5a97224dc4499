#!/usr/bin/python3
"""How close tavrix's pictures come to their sources, per mode and dither.

Usage: tools/quality.py [--cli build/tavrix-cli] [--dithers D,...] [--side-by-side FILE] [PICTURE...]

Each picture (by default the three of samples/CREDITS.md) is cut to 320x200 as
"320x200 crop" cuts it, and that 320x200 source is converted in every mode with every
dither. Three measures compare each result with its source; the table shows their means
over the pictures:

  dE00    CIEDE2000 per pixel: what a close look sees; it punishes any dither.
  SSIM-L  structural similarity of the lightness after a Gaussian blur of sigma 1 on both:
          whether shapes and shading survive (1 is identical).
  dE00b   CIEDE2000 after a Gaussian blur of sigma 1 in linear light: the colour seen
          from a sofa, where a dither's pixels have merged.

--dithers takes a comma-separated subset of the dithers, to measure a change quickly; the
comparison at the end needs floyd-steinberg and mix-aware among them.
The random dither runs with --seed 1, so the table is the same on every run.
--side-by-side FILE writes the first picture in XS-DFLI under Floyd-Steinberg and under the
mix-aware dither, side by side at twice the size, as a PNG.
Needs Debian's python3-skimage (tools/install-deps.sh quality).
"""

import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.ndimage import gaussian_filter
from skimage import io
from skimage.color import deltaE_ciede2000, rgb2lab
from skimage.metrics import structural_similarity

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLES = ["samples/coffee.png", "tests/data/chelsea.png", "tests/data/rocket.jpg"]
MODES = ["normal", "qfli", "dfli", "xs-dfli"]
DITHERS = ["none", "floyd-steinberg", "pattern", "random", "mix-aware"]


def crop_320x200(picture):
    """The picture as tavrix's "320x200 crop" prescales it: drawn by nearest pixel onto a
    1280x800 canvas, centred and cut, then a 4x4 box filter rounded to nearest."""
    h, w = picture.shape[:2]
    dw, dh = 1280, (h * 1280 + w // 2) // w
    if dh < 800:
        dw, dh = (w * 800 + h // 2) // h, 800
    left, top = int((1280 - dw) / 2), int((800 - dh) / 2)  # truncated toward zero
    cols = (np.arange(1280) - left) * w // dw
    rows = (np.arange(800) - top) * h // dh
    canvas = picture[rows][:, cols].astype(np.int64)
    sums = canvas.reshape(200, 4, 320, 4, 3).sum(axis=(1, 3))
    return ((sums + 8) >> 4).astype(np.uint8)


def load_rgb(path):
    picture = io.imread(path)
    if picture.ndim == 2:
        picture = np.stack([picture] * 3, axis=-1)
    return picture[..., :3]


def to_linear(srgb):
    return np.where(srgb <= 0.04045, srgb / 12.92, ((srgb + 0.055) / 1.055) ** 2.4)


def to_srgb(linear):
    linear = np.clip(linear, 0, 1)
    return np.where(linear < 0.0031308, linear * 12.92, 1.055 * linear ** (1 / 2.4) - 0.055)


def measures(source, result):
    """(dE00, SSIM of blurred lightness, dE00b) of two 8-bit RGB pictures."""
    a, b = source / 255.0, result / 255.0
    lab_a, lab_b = rgb2lab(a), rgb2lab(b)
    de00 = deltaE_ciede2000(lab_a, lab_b).mean()
    la = gaussian_filter(lab_a[..., 0], sigma=1)
    lb = gaussian_filter(lab_b[..., 0], sigma=1)
    ssim = structural_similarity(la, lb, data_range=100)
    blur = lambda p: to_srgb(np.stack([gaussian_filter(to_linear(p[..., c]), sigma=1) for c in range(3)], -1))
    de00b = deltaE_ciede2000(rgb2lab(blur(a)), rgb2lab(blur(b))).mean()
    return de00, ssim, de00b


def convert(cli, source_png, mode, dither, out_png):
    out_prg = os.path.splitext(out_png)[0] + ".prg"
    args = [cli, "-q", "-f", "--mode", mode, "--dither", dither, "--png", out_png, "--prg", out_prg]
    if dither == "random":
        args += ["--seed", "1"]
    subprocess.run(args + [source_png], check=True)
    return load_rgb(out_png)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", default=os.path.join(ROOT, "build", "tavrix-cli"))
    parser.add_argument("--dithers", default=",".join(DITHERS), help="comma-separated (default: all)")
    parser.add_argument("--side-by-side", metavar="FILE")
    parser.add_argument("pictures", nargs="*", default=[os.path.join(ROOT, p) for p in SAMPLES])
    opts = parser.parse_args()
    if not os.access(opts.cli, os.X_OK):
        sys.exit(f"quality: {opts.cli} is not there; build it first (make build)")
    dithers = opts.dithers.split(",")
    unknown = [d for d in dithers if d not in DITHERS]
    if unknown:
        sys.exit(f"quality: unknown dither {unknown[0]}; known: {', '.join(DITHERS)}")
    if opts.side_by_side and not {"floyd-steinberg", "mix-aware"} <= set(dithers):
        sys.exit("quality: --side-by-side needs floyd-steinberg and mix-aware among the dithers")

    table = {}  # (mode, dither) -> list of (dE00, SSIM, dE00b), one per picture
    shown = {}
    with tempfile.TemporaryDirectory() as tmp:
        for n, path in enumerate(opts.pictures):
            source = crop_320x200(load_rgb(path))
            source_png = os.path.join(tmp, f"source{n}.png")
            io.imsave(source_png, source, check_contrast=False)
            for mode in MODES:
                for dither in dithers:
                    result = convert(opts.cli, source_png, mode, dither, os.path.join(tmp, "out.png"))
                    table.setdefault((mode, dither), []).append(measures(source, result))
                    if n == 0 and mode == "xs-dfli":
                        shown[dither] = result

    names = ", ".join(os.path.relpath(p, ROOT) for p in opts.pictures)
    print(f"Means over {len(opts.pictures)} pictures ({names}), 320x200 crop\n")
    print(f"{'mode':8} {'dither':16} {'dE00':>7} {'SSIM-L':>7} {'dE00b':>7}")
    for mode in MODES:
        for dither in dithers:
            de00, ssim, de00b = np.mean(table[(mode, dither)], axis=0)
            print(f"{mode:8} {dither:16} {de00:7.3f} {ssim:7.4f} {de00b:7.3f}")
        print()
    if not {"floyd-steinberg", "mix-aware"} <= set(dithers):
        return
    print("mix-aware against Floyd-Steinberg in the same mode:")
    for mode in MODES:
        fs = np.mean(table[(mode, "floyd-steinberg")], axis=0)
        mix = np.mean(table[(mode, "mix-aware")], axis=0)
        print(f"  {mode:8} dE00b {100 * (mix[2] - fs[2]) / fs[2]:+6.1f} %   SSIM-L {mix[1] - fs[1]:+.4f}   "
              f"dE00 {mix[0] - fs[0]:+.3f}")

    if opts.side_by_side:
        pair = np.concatenate([shown["floyd-steinberg"], np.full((200, 4, 3), 255, np.uint8), shown["mix-aware"]], 1)
        io.imsave(opts.side_by_side, pair.repeat(2, 0).repeat(2, 1), check_contrast=False)
        print(f"\nwritten: {opts.side_by_side}")


if __name__ == "__main__":
    main()
