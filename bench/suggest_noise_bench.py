#!/usr/bin/python3
"""Does following `vekcli --suggest` ever lose on clean or noisy photos? The check behind the
noise rows of suggest/suggestion_table.h.

Classes: clean photos (every photograph and painting of Debian's wallpaper packages found:
plasma-workspace-wallpapers, mate-backgrounds, ukui-wallpapers, lomiri-wallpapers; each reduced
four times by area averaging, as the quality benchmark does, and saved at quality 85, 90 and
95), and the quality benchmark's noisy inputs (its 12 photographs with Gaussian noise of sigma 5,
10 and 20 drawn as it draws them, saved at 95). For every input the suggestion is followed as
printed and scored with SSIMULACRA2 (quality_ssimulacra2.py) against re-encoding alone
(`vekcli IN OUT x`); the table gives the mean and the worst gain per class and level, and every
input more than 0.3 below re-encoding is listed.

    /usr/bin/python3 bench/suggest_noise_bench.py [--vekcli build/bin/vekcli] [--jobs 4]
"""
import argparse
import glob
import os
import shlex
import subprocess
import sys
import tempfile
from multiprocessing import Pool

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quality_ssimulacra2 import ssimulacra2  # noqa: E402

# The quality benchmark's photographs and noise, in the order it draws the noise.
BENCH_PHOTOS = ["Autumn", "BytheWater", "ColdRipple", "ColorfulCups", "DarkestHour", "EveningGlow",
                "FallenLeaf", "Grey", "Kite", "OneStandsOut", "Path", "summer_1am"]
SIGMAS = [5, 10, 20]
CLEAN_QUALITIES = [85, 90, 95]
VEKCLI = "vekcli"
WORK = ""


def rgb(path):
    return np.ascontiguousarray(cv2.imread(path, cv2.IMREAD_COLOR)[:, :, ::-1])


def write_jpeg(path, img, quality):
    cv2.imwrite(path, np.ascontiguousarray(img[:, :, ::-1]), [cv2.IMWRITE_JPEG_QUALITY, quality])


def sources():
    """Name -> the largest picture of each wallpaper (the big copies of a picture left out)."""
    found = {}
    for folder in sorted(glob.glob("/usr/share/wallpapers/*/contents/images")):
        files = [f for f in os.listdir(folder) if "x" in f]
        largest = max(files, key=lambda f: int(f.split("x")[0]) * int(f.split("x")[1].split(".")[0]))
        found[folder.split("/")[4]] = os.path.join(folder, largest)
    for path in sorted(glob.glob("/usr/share/backgrounds/*.jpg") + glob.glob("/usr/share/backgrounds/mate/*/*.jpg")):
        name = os.path.basename(path).rsplit(".", 1)[0]
        if "_3840x" not in name and "_5640x" not in name:
            found[name] = path
    return found


def make_inputs():
    """(class, level, picture, input JPEG, reference PNG)."""
    cases, refs = [], {}
    for name, path in sources().items():
        img = rgb(path)
        h, w = img.shape[:2]
        ref = cv2.resize(img, (w // 4, h // 4), interpolation=cv2.INTER_AREA)
        if min(ref.shape[:2]) < 200:
            continue
        refs[name] = ref
        rpath = os.path.join(WORK, name + ".png")
        cv2.imwrite(rpath, np.ascontiguousarray(ref[:, :, ::-1]))
        for q in CLEAN_QUALITIES:
            p = os.path.join(WORK, f"{name}-q{q}.jpg")
            write_jpeg(p, ref, q)
            cases.append(("clean", f"quality {q}", name, p, rpath))
    rng = np.random.default_rng(20)
    for name in BENCH_PHOTOS:
        for s in SIGMAS:
            noisy = np.clip(refs[name].astype(np.float64) + rng.normal(0, s, refs[name].shape) + 0.5, 0, 255)
            p = os.path.join(WORK, f"{name}-s{s}.jpg")
            write_jpeg(p, noisy.astype(np.uint8), 95)
            cases.append(("noise", f"sigma {s}", name, p, os.path.join(WORK, name + ".png")))
    return cases


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=dict(os.environ, VEK_THREADS="1"))


def measure(case):
    cls, level, name, inp, rpath = case
    text = subprocess.run([VEKCLI, "--suggest", inp], check=True, capture_output=True, text=True).stdout
    steps = [shlex.split(line)[3:] for line in text.splitlines() if line.startswith("vekcli ")]
    noise = text.splitlines()[1].split(": ", 1)[1]
    out = os.path.join(WORK, f"{os.getpid()}.jpg")
    ref = rgb(rpath)
    run([VEKCLI, inp, out, "x"])
    alone = ssimulacra2(ref, rgb(out))
    cur = inp
    for words in steps:
        run([VEKCLI, cur, out] + words)
        cur = out
    followed = ssimulacra2(ref, rgb(out)) if steps else alone
    os.remove(out)
    return cls, level, name, noise, " then ".join(" ".join(s) for s in steps) or "nothing", followed - alone


def main():
    global VEKCLI, WORK
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--vekcli", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "bin",
                                                     "vekcli"))
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args()
    VEKCLI = os.path.abspath(args.vekcli)
    with tempfile.TemporaryDirectory(prefix="vek-suggest-") as work:
        WORK = work
        cases = make_inputs()
        with Pool(args.jobs, initializer=_init, initargs=(VEKCLI, WORK)) as pool:
            results = pool.map(measure, cases)
    print(f"Following `vekcli --suggest` against re-encoding alone (SSIMULACRA2), "
          f"{len({r[2] for r in results if r[0] == 'clean'})} clean pictures, {len(BENCH_PHOTOS)} noisy.\n")
    print("| class | level | mean gain | worst gain (picture, its noise line, the steps) | inputs given a step |")
    print("|---|---|---|---|---|")
    groups = {}
    for r in results:
        groups.setdefault((r[0], r[1]), []).append(r)
    for (cls, level), rs in groups.items():
        worst = min(rs, key=lambda r: r[5])
        stepped = sum(r[4] != "nothing" for r in rs)
        print(f"| {cls} | {level} | {np.mean([r[5] for r in rs]):+.2f} | {worst[5]:+.2f} ({worst[2]}, {worst[3]}, "
              f"{worst[4]}) | {stepped} of {len(rs)} |")
    losses = sorted((r for r in results if r[5] < -0.3), key=lambda r: r[5])
    print("\nMore than 0.3 below re-encoding:" + ("" if losses else " none."))
    for r in losses:
        print(f"- {r[0]}, {r[1]}, {r[2]}: {r[5]:+.2f} ({r[3]}; {r[4]})")


def _init(vekcli, work):
    global VEKCLI, WORK
    VEKCLI, WORK = vekcli, work


if __name__ == "__main__":
    main()
