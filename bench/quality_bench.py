#!/usr/bin/python3
"""Quality benchmark of vek's methods against the tools a user would pick instead.

References: Debian's wallpaper photographs reduced four times (area average) to near-pristine
pictures, plus a synthetic graphic with text. Tasks: block artefacts (the reference saved at a
low JPEG quality), Gaussian noise, 2x enlargement of a 2x-reduced reference, and re-saved files
(saved blocky, decoded, saved again at a high quality; one of them moved by 3 pixels between
the saves). The peers jpeg2png and knusperli, which Debian lacks, are measured when
VEK_JPEG2PNG and VEK_KNUSPERLI name their programs (the project's shared/peers/build makes
both); their rows are left out otherwise. Every result
is measured as the quality-90 JPEG that vekcli writes (the peers' results are encoded the
same way), with SSIMULACRA2 (our port, quality_ssimulacra2.py), PSNR and SSIM.

Run it through bench/quality (which installs what it needs); it prints Markdown tables.
"""
import argparse
import hashlib
import itertools
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
from multiprocessing import Pool

import cv2
import numpy as np
from skimage.metrics import peak_signal_noise_ratio, structural_similarity
from skimage.restoration import denoise_tv_chambolle

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quality_ssimulacra2 import ssimulacra2  # noqa: E402

WALLPAPERS = "/usr/share/wallpapers"
PHOTOS = ["Autumn", "BytheWater", "ColdRipple", "ColorfulCups", "DarkestHour", "EveningGlow",
          "FallenLeaf", "Grey", "Kite", "OneStandsOut", "Path", "summer_1am"]
GRAPHIC = "graphic"
QUALITIES = [10, 20, 30, 40, 50, 75, 90]
SIGMAS = [5, 10, 20]
INPUT_QUALITY = 95  # noisy and reduced inputs are saved this way

VEKCLI = "vekcli"
WORK = ""
TASKS = ["artefacts", "noise", "enlarge"]


def run(cmd, **kw):
    env = dict(os.environ, VEK_THREADS="1", OMP_NUM_THREADS="1", MAGICK_THREAD_LIMIT="1")
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, **kw)


def read_rgb(path):
    img = cv2.imread(path, cv2.IMREAD_COLOR)
    if img is None:
        raise RuntimeError("cannot read " + path)
    return np.ascontiguousarray(img[:, :, ::-1])


def write_jpeg(path, rgb, quality):
    cv2.imwrite(path, np.ascontiguousarray(rgb[:, :, ::-1]), [cv2.IMWRITE_JPEG_QUALITY, quality])


def write_png(path, rgb):
    cv2.imwrite(path, np.ascontiguousarray(rgb[:, :, ::-1]))


def synthetic_graphic(width=640, height=400):
    """Flat fields, a gradient, thin lines and text: what a screenshot or chart holds."""
    img = np.full((height, width, 3), 245, np.uint8)
    img[:, :, 0] = np.linspace(250, 200, width, dtype=np.uint8)[None, :]
    cv2.rectangle(img, (20, 20), (300, 180), (30, 90, 200), -1)
    cv2.rectangle(img, (340, 20), (620, 180), (220, 60, 40), -1)
    cv2.circle(img, (480, 100), 50, (250, 220, 40), -1)
    for i in range(12):
        cv2.line(img, (20 + 24 * i, 200), (20 + 24 * i, 380), (20, 20, 20), 1)
    fonts = [cv2.FONT_HERSHEY_SIMPLEX, cv2.FONT_HERSHEY_DUPLEX, cv2.FONT_HERSHEY_PLAIN]
    for i, text in enumerate(["Quarterly report 2026", "JPEG artefacts: 8x8 blocks", "The quick brown fox 0123456789"]):
        cv2.putText(img, text, (320, 230 + 50 * i), fonts[i], 0.7 + 0.2 * (i == 2), (10, 10, 10), 1, cv2.LINE_AA)
    cv2.putText(img, "vek", (60, 120), cv2.FONT_HERSHEY_DUPLEX, 2.0, (255, 255, 255), 3, cv2.LINE_AA)
    return img


def make_references():
    refs = {}
    for name in PHOTOS:
        folder = os.path.join(WALLPAPERS, name, "contents", "images")
        largest = max(os.listdir(folder), key=lambda f: int(f.split("x")[0]) * int(f.split("x")[1].split(".")[0]))
        img = read_rgb(os.path.join(folder, largest))
        h, w = img.shape[:2]
        refs[name] = cv2.resize(img, (w // 4, h // 4), interpolation=cv2.INTER_AREA)
    refs[GRAPHIC] = synthetic_graphic()
    for name, img in refs.items():
        write_png(os.path.join(WORK, name + ".png"), img)
    return refs


# ---------------------------------------------------------------- rows: one way to treat an input
def vek_steps(*steps):
    """A row of vekcli steps, each (method, params...), the last one's output the result."""
    def go(inp, out):
        cur = inp
        for step in steps:
            run([VEKCLI, cur, out] + [str(s) for s in step])
            cur = out
        return read_rgb(out)
    return go


def vek_suggested(inp, out):
    """Follows `vekcli --suggest`: runs its command lines, with our file names."""
    text = subprocess.run([VEKCLI, "--suggest", inp], check=True, capture_output=True, text=True).stdout
    steps = [shlex.split(line) for line in text.splitlines() if line.startswith("vekcli ")]
    if not steps:
        steps = [["vekcli", inp, out, "x"]]
    cur = inp
    for words in steps:
        run([VEKCLI, cur, out] + words[3:])
        cur = out
    return read_rgb(out)


def reencoded(fn):
    """A peer: fn(rgb) gives its result, which is stored as vekcli stores one."""
    def go(inp, out):
        rgb = fn(read_rgb(inp), inp, out)
        write_jpeg(out, rgb, 90)
        return read_rgb(out)
    return go


def tool(cmd):
    """A peer run as a command on a PNG copy of the input: cmd(in_png, out_png)."""
    def fn(rgb, inp, out):
        src, dst = out + ".in.png", out + ".out.png"
        write_png(src, rgb)
        run(cmd(src, dst))
        result = read_rgb(dst)
        os.remove(src)
        os.remove(dst)
        return result
    return fn


def bilateral(d, sc, ss):
    return lambda rgb, i, o: cv2.bilateralFilter(rgb, d, sc, ss)


def tv(weight):
    return lambda rgb, i, o: np.clip(denoise_tv_chambolle(rgb / 255.0, weight=weight, channel_axis=-1) * 255 + 0.5,
                                     0, 255).astype(np.uint8)


def shifted_half(fn):
    """The result moved half a pixel right and down, so that a source pixel sits at the centre
    of its 2x2 block as in the centre-aligned resizers."""
    def go(inp, out):
        img = fn(inp, out).astype(np.float32)
        pad = np.pad(img, ((1, 0), (1, 0), (0, 0)), mode="edge")
        shifted = (pad[1:, 1:] + pad[:-1, 1:] + pad[1:, :-1] + pad[:-1, :-1]) / 4
        rgb = np.clip(shifted + 0.5, 0, 255).astype(np.uint8)
        write_jpeg(out, rgb, 90)
        return read_rgb(out)
    return go


def jpeg_tool(cmd, suffix=".jpg"):
    """A peer that reads the JPEG itself: cmd(in_jpg, out_file), out_file ending in suffix; its
    result is stored as vekcli stores one."""
    def go(inp, out):
        dst = out + ".tool" + suffix
        run(cmd(inp, dst))
        rgb = read_rgb(dst)
        os.remove(dst)
        write_jpeg(out, rgb, 90)
        return read_rgb(out)
    return go


def nl_means(h, hc):
    return lambda rgb, i, o: np.ascontiguousarray(
        cv2.fastNlMeansDenoisingColored(np.ascontiguousarray(rgb[:, :, ::-1]), None, h, hc, 7, 21)[:, :, ::-1])


DEBLOCK_DEFAULT = "Deblock defaults (8 8 10)"


def deblock_grid():
    rows = {}
    settings = [(s, 8, t) for s in (8, 12, 16) for t in (10, 20, 40)] + [(12, 4, 20), (12, 12, 20), (8, 12, 10)]
    for strength, iterations, texture in settings:
        rows[f"Deblock {strength} {iterations} {texture}"] = vek_steps(("Deblock", strength, iterations, texture))
    return rows


def cleanup_grid():
    rows = {}
    # Speed 127 (weights that fall fast with distance) beat the default 64 at every threshold
    # and quality in a first, wider grid.
    for thr in [4, 5, 6, 8, 10, 12, 16, 20, 24, 32]:
        rows[f"H+V {thr} 127 12"] = vek_steps(("HCleanup", thr, 127, 12), ("VCleanup", thr, 127, 12))
    return rows


def smartblur_grid():
    rows = {}
    for thr, passes in itertools.product([8, 12, 16, 20, 24, 32, 48], [1, 2, 3, 5, 8]):
        rows[f"SmartBlur {thr} 50 50 {passes}"] = vek_steps(("SmartBlur", thr, 50, 50, passes))
    return rows


def artefact_rows():
    rows = {"re-encode alone (vekcli x)": vek_steps(("x",)),
            DEBLOCK_DEFAULT: vek_steps(("Deblock",)),
            "H+V defaults (16 64 12)": vek_steps(("HCleanup",), ("VCleanup",)),
            "SmartBlur defaults": vek_steps(("SmartBlur",))}
    grid = cleanup_grid()
    rows.update(grid)
    deblock = deblock_grid()
    rows.update(deblock)
    rows.update(ARTEFACT_PEERS)
    return rows, list(grid) + list(deblock)


# The tools a user has for block artefacts, each at one or two settings.
ARTEFACT_PEERS = {
    "ImageMagick -selective-blur 0x2+10%": reencoded(tool(lambda s, d: ["convert", s, "-selective-blur", "0x2+10%", d])),
    "OpenCV bilateral 5/25/5": reencoded(bilateral(5, 25, 5)),
    "OpenCV fastNlMeansDenoisingColored 6/6": reencoded(nl_means(6, 6)),
    "G'MIC -smooth 30,0.7,0.3,0.6,1.1": reencoded(tool(lambda s, d: ["gmic", "-v", "-1", s, "-smooth", "30,0.7,0.3,0.6,1.1", "-o", d])),
    "G'MIC -smooth 60,0.7,0.3,0.6,1.1": reencoded(tool(lambda s, d: ["gmic", "-v", "-1", s, "-smooth", "60,0.7,0.3,0.6,1.1", "-o", d])),
    "jpegqs -q 3": jpeg_tool(lambda s, d: ["jpegqs", "-q", "3", "-t", "1", "-i", "0", s, d]),
    "jpegqs -q 6": jpeg_tool(lambda s, d: ["jpegqs", "-q", "6", "-t", "1", "-i", "0", s, d]),
    "jpegqs -q 6 -n 1": jpeg_tool(lambda s, d: ["jpegqs", "-q", "6", "-n", "1", "-t", "1", "-i", "0", s, d]),
}

# Peers Debian does not package: built from ../shared/peers (its `build DEST`) and named by
# VEK_JPEG2PNG and VEK_KNUSPERLI; their rows are left out when the variables are unset.
JPEG2PNG = os.environ.get("VEK_JPEG2PNG")
KNUSPERLI = os.environ.get("VEK_KNUSPERLI")
if JPEG2PNG:
    ARTEFACT_PEERS["jpeg2png"] = jpeg_tool(lambda s, d: [JPEG2PNG, s, "-o", d], ".png")
    ARTEFACT_PEERS["jpeg2png -w 0.6"] = jpeg_tool(lambda s, d: [JPEG2PNG, s, "-w", "0.6", "-o", d], ".png")
    ARTEFACT_PEERS["jpeg2png -w 0.6 -i 30"] = jpeg_tool(
        lambda s, d: [JPEG2PNG, s, "-w", "0.6", "-i", "30", "-o", d], ".png")
if KNUSPERLI:
    ARTEFACT_PEERS["knusperli"] = jpeg_tool(lambda s, d: [KNUSPERLI, s, d], ".ppm")


# Re-saved files: a photo saved blocky, decoded and saved again at a camera or web quality (the
# commonest blocky JPEG on the web), beside the first file itself; and a crop of the first
# file moved by 3 pixels before its second save, whose block grid no longer lines up.
RESAVED = [(15, 85, 0), (25, 85, 0), (35, 92, 0), (15, 85, 3)]


def resaved_level(first, second, moved):
    return f"{first} then {second}" + (f", moved {moved} px" if moved else "")


def first_level(first):
    return f"{first} once"


RESAVED_LEVELS = [resaved_level(*r) for r in RESAVED] + sorted({first_level(f) for f, _, _ in RESAVED})


def resaved_rows():
    rows = {"re-encode alone (vekcli x)": vek_steps(("x",)), DEBLOCK_DEFAULT: vek_steps(("Deblock",))}
    rows.update({k: v for k, v in ARTEFACT_PEERS.items() if k.startswith(("jpegqs", "G'MIC -smooth 30", "knusperli",
                                                                           "jpeg2png -w 0.6 -i"))})
    return rows, []


def resaved_share(results, row):
    """What a row gains over re-encoding on each re-saved file lined up with its first save, as a
    share of what it gains on the first file (mean over the photos of each gain)."""
    cells = []
    for first, second, moved in RESAVED:
        if moved:
            continue
        def gain(level):
            return np.mean([results[("resaved", level, p, row)][0] - results[("resaved", level, p, "re-encode alone (vekcli x)")][0]
                            for p in PHOTOS])
        g1, g2 = gain(first_level(first)), gain(resaved_level(first, second, moved))
        cells.append(f"{resaved_level(first, second, moved)}: {g2:+.1f} of {g1:+.1f}" +
                     (f" ({100 * g2 / g1:.0f} %)" if g1 > 0 else ""))
    return "; ".join(cells)


def noise_rows():
    rows = {"re-encode alone (vekcli x)": vek_steps(("x",)),
            "SmartBlur defaults (16 50 50 1)": vek_steps(("SmartBlur",)),
            "H+V defaults (16 64 12)": vek_steps(("HCleanup",), ("VCleanup",))}
    grid = smartblur_grid()
    rows.update(grid)
    rows.update({
        "ImageMagick -selective-blur 0x2+10%": reencoded(tool(lambda s, d: ["convert", s, "-selective-blur", "0x2+10%", d])),
        "OpenCV bilateral 9/50/5": reencoded(bilateral(9, 50, 5)),
        "G'MIC -smooth 30,0.7,0.3,0.6,1.1": reencoded(tool(lambda s, d: ["gmic", "-v", "-1", s, "-smooth", "30,0.7,0.3,0.6,1.1", "-o", d])),
        "scikit-image TV denoise 0.05": reencoded(tv(0.05)),
        "scikit-image TV denoise 0.1": reencoded(tv(0.1)),
    })
    return rows, list(grid)


def enlarge_rows():
    rd = vek_steps(("ResDouble",))
    rows = {
        "pixel doubling (nearest)": reencoded(lambda rgb, i, o: cv2.resize(rgb, None, fx=2, fy=2, interpolation=cv2.INTER_NEAREST)),
        "ResDouble defaults (10 40 10 20 0 0)": rd,
        "ResDouble defaults, moved half a pixel": shifted_half(rd),
        "ResDouble 10 40 10 60 2 0": vek_steps(("ResDouble", 10, 40, 10, 60, 2, 0)),
        "ResDouble 20 80 10 20 0 0": vek_steps(("ResDouble", 20, 80, 10, 20, 0, 0)),
        "ResDouble 10 40 10 20 0 1": vek_steps(("ResDouble", 10, 40, 10, 20, 0, 1)),
        "ImageMagick -filter Lanczos -resize 200%": reencoded(tool(lambda s, d: ["convert", s, "-filter", "Lanczos", "-resize", "200%", d])),
        "OpenCV Lanczos4": reencoded(lambda rgb, i, o: cv2.resize(rgb, None, fx=2, fy=2, interpolation=cv2.INTER_LANCZOS4)),
        "libvips resize 2 (lanczos3)": reencoded(tool(lambda s, d: ["vips", "resize", s, d, "2", "--kernel", "lanczos3"])),
    }
    return rows, []


# ---------------------------------------------------------------- inputs of each task
def make_inputs(refs):
    """(task, level, picture, input JPEG, reference PNG)."""
    cases = []
    rng = np.random.default_rng(20)
    for name, ref in refs.items():
        rpath = os.path.join(WORK, name + ".png")
        for q in QUALITIES:
            p = os.path.join(WORK, f"{name}-q{q}.jpg")
            write_jpeg(p, ref, q)
            cases.append(("artefacts", f"quality {q}", name, p, rpath))
        for s in SIGMAS:
            noisy = np.clip(ref.astype(np.float64) + rng.normal(0, s, ref.shape) + 0.5, 0, 255).astype(np.uint8)
            p = os.path.join(WORK, f"{name}-s{s}.jpg")
            write_jpeg(p, noisy, INPUT_QUALITY)
            cases.append(("noise", f"sigma {s}", name, p, rpath))
        h, w = ref.shape[:2]
        h2, w2 = h // 2 * 2, w // 2 * 2
        crop = ref[:h2, :w2]
        cpath = os.path.join(WORK, name + "-even.png")
        write_png(cpath, crop)
        small = cv2.resize(crop, (w2 // 2, h2 // 2), interpolation=cv2.INTER_AREA)
        p = os.path.join(WORK, f"{name}-half.jpg")
        write_jpeg(p, small, INPUT_QUALITY)
        cases.append(("enlarge", "area-reduced", name, p, cpath))
        if name == GRAPHIC:
            # Point-sampled: every second pixel, as a small picture or pixel art is made.
            p = os.path.join(WORK, f"{name}-point.jpg")
            write_jpeg(p, crop[::2, ::2], INPUT_QUALITY)
            cases.append(("enlarge", "point-sampled", name, p, cpath))
            # Pixel art: a small picture of flat cells whose faithful enlargement is doubling.
            art = crop[::4, ::4]
            apath = os.path.join(WORK, name + "-art2x.png")
            write_png(apath, cv2.resize(art, None, fx=2, fy=2, interpolation=cv2.INTER_NEAREST))
            p = os.path.join(WORK, f"{name}-art.png.jpg")
            write_jpeg(p, art, INPUT_QUALITY)
            cases.append(("enlarge", "pixel art", name, p, apath))
        for first in sorted({f for f, _, _ in RESAVED}):
            p = os.path.join(WORK, f"{name}-first{first}.jpg")
            write_jpeg(p, ref, first)
            cases.append(("resaved", first_level(first), name, p, rpath))
        for first, second, moved in RESAVED:
            decoded = read_rgb(os.path.join(WORK, f"{name}-first{first}.jpg"))[moved:, moved:]
            p = os.path.join(WORK, f"{name}-{first}-{second}-{moved}.jpg")
            write_jpeg(p, decoded, second)
            rp = rpath
            if moved:
                rp = os.path.join(WORK, f"{name}-moved{moved}.png")
                write_png(rp, ref[moved:, moved:])
            cases.append(("resaved", resaved_level(first, second, moved), name, p, rp))
    return cases


TASK_ROWS = {"artefacts": artefact_rows, "noise": noise_rows, "enlarge": enlarge_rows, "resaved": resaved_rows}


def measure(job):
    task, level, name, inp, rpath, row, suggest = job
    rows = dict(TASK_ROWS[task]()[0])
    if suggest:
        rows["vekcli --suggest"] = vek_suggested
    ref = read_rgb(rpath)
    tag = hashlib.md5(f"{task} {level} {name} {row}".encode()).hexdigest()[:12]
    out = os.path.join(WORK, "out", tag + ".jpg")
    img = rows[row](inp, out)
    os.remove(out)
    score = ssimulacra2(ref, img)
    psnr = peak_signal_noise_ratio(ref, img, data_range=255)
    ssim = structural_similarity(ref, img, channel_axis=-1, data_range=255)
    return task, level, name, row, score, psnr, ssim


def table(results, task, levels, rows, grid):
    """Markdown: per level, mean and worst SSIMULACRA2 over the photos, mean PSNR and SSIM, and
    the graphic's score."""
    lines = []
    head = "| row | " + " | ".join(levels) + " |"
    lines.append(head)
    lines.append("|---" * (len(levels) + 1) + "|")
    best = {}
    for level in levels:
        means = [(np.mean([results[(task, level, p, r)][0] for p in PHOTOS]), r) for r in grid]
        best[level] = max(means)[1] if means else None
    for row in rows:
        cells = []
        for level in levels:
            vals = [results[(task, level, p, row)] for p in PHOTOS if (task, level, p, row) in results]
            if not vals:
                cells.append("–")
                continue
            s = np.array([v[0] for v in vals])
            g = results.get((task, level, GRAPHIC, row))
            cell = f"{s.mean():.1f} / {s.min():.1f} · {np.mean([v[1] for v in vals]):.1f} dB · {np.mean([v[2] for v in vals]):.3f}"
            if g:
                cell += f" · g {g[0]:.1f}"
            cells.append(cell)
        lines.append(f"| {row} | " + " | ".join(cells) + " |")
    if grid:
        lines.append("")
        lines.append("Best grid row per level (mean SSIMULACRA2): " +
                     "; ".join(f"{lvl}: {best[lvl]}" for lvl in levels))
    return "\n".join(lines)


def suggestion_table(results, levels_by_task):
    """The suggestion against re-encoding, the defaults and the best grid row, per level."""
    lines = ["| level | re-encode | defaults | best grid row | suggested | suggested − re-encode (mean, worst photo) | suggested − best |",
             "|---|---|---|---|---|---|---|"]
    for task, levels, default, grid in levels_by_task:
        for level in levels:
            def scores(row):
                return np.array([results[(task, level, p, row)][0] for p in PHOTOS])
            re, de, sg = scores("re-encode alone (vekcli x)"), scores(default), scores("vekcli --suggest")
            best = max(grid, key=lambda r: scores(r).mean())
            bs = scores(best)
            lines.append(f"| {level} | {re.mean():.1f} | {de.mean():.1f} | {bs.mean():.1f} ({best}) | {sg.mean():.1f} | "
                         f"{(sg - re).mean():+.1f}, {(sg - re).min():+.1f} | {sg.mean() - bs.mean():+.1f} |")
    return "\n".join(lines)


def cell(results, task, level, row):
    vals = [results[(task, level, p, row)] for p in PHOTOS]
    s = np.array([v[0] for v in vals])
    return f"{s.mean():.1f} / {s.min():.1f} · {np.mean([v[1] for v in vals]):.1f} dB"


def summary(results, task, levels, default, grid, peers, suggest):
    """The rows that matter: re-encoding, the defaults, the best grid setting of each level, the
    suggestion and the peers; SSIMULACRA2 mean / worst photo and mean PSNR."""
    lines = ["| | " + " | ".join(levels) + " |", "|---" * (len(levels) + 1) + "|"]
    show = ["re-encode alone (vekcli x)", default] + (["vekcli --suggest"] if suggest else [])
    for row in show:
        lines.append(f"| {row} | " + " | ".join(cell(results, task, lv, row) for lv in levels) + " |")
    best = [max(grid, key=lambda r: np.mean([results[(task, lv, p, r)][0] for p in PHOTOS])) for lv in levels]
    lines.append("| best of the grid | " + " | ".join(f"{cell(results, task, lv, b)} ({b})" for lv, b in zip(levels, best)) + " |")
    for row in peers:
        lines.append(f"| {row} | " + " | ".join(cell(results, task, lv, row) for lv in levels) + " |")
    return "\n".join(lines)


def report(results, suggest):
    print(f"Cells: mean / worst SSIMULACRA2 over {len(PHOTOS)} photos · mean PSNR (· mean SSIM · g = the synthetic graphic).\n")
    tasks = [(t, lv, d) for t, lv, d in [("artefacts", [f"quality {q}" for q in QUALITIES], DEBLOCK_DEFAULT),
                                         ("noise", [f"sigma {s}" for s in SIGMAS], "SmartBlur defaults (16 50 50 1)")]
             if t in TASKS]
    for task, levels, default in tasks:
        rows, grid = TASK_ROWS[task]()
        peers = [r for r in rows if r not in grid and r != default and not r.startswith(("re-encode", "SmartBlur defaults"))]
        print(f"### {task}: summary\n")
        print(summary(results, task, levels, default, grid, peers, suggest))
        print()
    if "resaved" in TASKS:
        rows, _ = resaved_rows()
        print("### re-saved files (saved at the first quality, decoded, saved again at the second)\n")
        lines = ["| row | " + " | ".join(RESAVED_LEVELS) + " |", "|---" * (len(RESAVED_LEVELS) + 1) + "|"]
        for row in list(rows) + (["vekcli --suggest"] if suggest else []):
            lines.append(f"| {row} | " + " | ".join(cell(results, "resaved", lv, row) for lv in RESAVED_LEVELS) + " |")
        print("\n".join(lines))
        print(f"\nDeblock's gain over re-encoding on the re-saved file, of its gain on the first file: "
              f"{resaved_share(results, DEBLOCK_DEFAULT)}\n")
    if "enlarge" not in TASKS:
        return finish_report(results, suggest, tasks)
    rows, _ = enlarge_rows()
    print("### enlarge (photos and graphic area-reduced, the graphic point-sampled, pixel art against its doubling)\n")
    lines = ["| row | photos | graphic | graphic point-sampled | pixel art |", "|---|---|---|---|---|"]
    for row in rows:
        g = results[("enlarge", "area-reduced", GRAPHIC, row)]
        pt = results[("enlarge", "point-sampled", GRAPHIC, row)]
        art = results[("enlarge", "pixel art", GRAPHIC, row)]
        lines.append(f"| {row} | {cell(results, 'enlarge', 'area-reduced', row)} | "
                     f"{g[0]:.1f} · {g[1]:.1f} dB | {pt[0]:.1f} · {pt[1]:.1f} dB | {art[0]:.1f} · {art[1]:.1f} dB |")
    print("\n".join(lines))
    finish_report(results, suggest, tasks)


def finish_report(results, suggest, tasks):
    if suggest and tasks:
        print("\n### vekcli --suggest against the grid\n")
        print(suggestion_table(results, [(t, lv, d, TASK_ROWS[t]()[1]) for t, lv, d in tasks]))
    for task, levels, default in tasks:
        rows, grid = TASK_ROWS[task]()
        print(f"\n### {task}: every row\n")
        print(table(results, task, levels, list(rows) + (["vekcli --suggest"] if suggest else []), grid))


def metric_check(refs):
    """Our SSIMULACRA2 must give 100 for identical pictures and fall with the JPEG quality."""
    name = PHOTOS[0]
    ref = refs[name]
    scores = []
    for q in (10, 30, 50, 75, 90):
        ok, buf = cv2.imencode(".jpg", np.ascontiguousarray(ref[:, :, ::-1]), [cv2.IMWRITE_JPEG_QUALITY, q])
        scores.append(ssimulacra2(ref, cv2.imdecode(buf, cv2.IMREAD_COLOR)[:, :, ::-1]))
    same = ssimulacra2(ref, ref)
    if same != 100.0 or any(a >= b for a, b in zip(scores, scores[1:])):
        raise RuntimeError(f"SSIMULACRA2 port fails its check: {same} {scores}")
    return (f"SSIMULACRA2 check on {name}: identical {same:.1f}; JPEG quality 10 / 30 / 50 / 75 / 90: " +
            " / ".join(f"{v:.1f}" for v in scores))


def measure_all(args, suggest):
    global VEKCLI, WORK
    with tempfile.TemporaryDirectory(prefix="vek-quality-") as work:
        WORK = work
        os.mkdir(os.path.join(work, "out"))
        # A copy, so that a rebuild while the benchmark runs changes nothing.
        VEKCLI = shutil.copy(VEKCLI, os.path.join(work, "vekcli"))
        refs = make_references()
        print(metric_check(refs) + "\n")
        cases = make_inputs(refs)
        jobs = []
        cases = [c for c in cases if c[0] in TASKS]
        for task, level, name, inp, rpath in cases:
            rows = list(TASK_ROWS[task]()[0]) + (["vekcli --suggest"] if suggest and task != "enlarge" else [])
            jobs += [(task, level, name, inp, rpath, row, suggest) for row in rows]
        workers = len(os.sched_getaffinity(0))
        results = {}
        with Pool(workers, initializer=_init, initargs=(VEKCLI, WORK)) as pool:
            for task, level, name, row, score, psnr, ssim in pool.imap_unordered(measure, jobs, chunksize=4):
                results[(task, level, name, row)] = (score, psnr, ssim)
        if args.raw:
            estimates = {f"{t}|{lv}|{n}": subprocess.run([VEKCLI, "--suggest", i], capture_output=True, text=True).stdout
                         for t, lv, n, i, _ in cases if suggest and t != "enlarge"}
            with open(args.raw, "w") as f:
                json.dump({"scores": {"|".join(k): v for k, v in results.items()}, "suggest": estimates}, f, indent=0)
    return results


def main():
    global VEKCLI
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    built = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "bin", "vekcli")
    ap.add_argument("--vekcli", default=built if os.path.exists(built) else shutil.which("vekcli"),
                    help="the vekcli to measure (default: the one in build/, else the one on PATH)")
    ap.add_argument("--photos", type=int, default=len(PHOTOS), help="use only the first N photos")
    ap.add_argument("--no-suggest", action="store_true", help="leave out the row of vekcli --suggest")
    ap.add_argument("--raw", help="also write every score, and what --suggest printed, to this JSON file")
    ap.add_argument("--from-raw", help="print the tables of an earlier run's JSON file, measuring nothing")
    ap.add_argument("--tasks", default=",".join(TASK_ROWS), help="the tasks to measure, comma-separated "
                    "(default: artefacts,noise,enlarge)")
    ap.add_argument("--plot", help="also draw SSIMULACRA2 against JPEG quality for the artefacts task into this PNG")
    args = ap.parse_args()
    VEKCLI = os.path.abspath(args.vekcli)
    del PHOTOS[args.photos:]
    TASKS[:] = args.tasks.split(",")
    suggest = not args.no_suggest
    if args.from_raw:
        with open(args.from_raw) as f:
            results = {tuple(k.split("|")): tuple(v) for k, v in json.load(f)["scores"].items()}
    else:
        results = measure_all(args, suggest)
    report(results, suggest)
    if args.plot:
        plot(results, args.plot)


def plot(results, path):
    """Mean and worst photo's SSIMULACRA2 against the JPEG quality: re-encoding, vek's rows and
    the peers' (the best of each peer's settings at each level)."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    levels = [f"quality {q}" for q in QUALITIES]
    rows = [r for r in artefact_rows()[0] if all(("artefacts", lv, PHOTOS[0], r) in results for lv in levels)]
    shown = {"re-encode alone (vekcli x)": "re-encode alone", DEBLOCK_DEFAULT: "vek Deblock (defaults)",
             "H+V defaults (16 64 12)": "vek HCleanup + VCleanup"}
    if all(("artefacts", lv, PHOTOS[0], "vekcli --suggest") in results for lv in levels):
        shown["vekcli --suggest"] = "vekcli --suggest"
    for r in rows:
        if r in ARTEFACT_PEERS:
            shown[r] = r
    fig, axes = plt.subplots(1, 2, figsize=(13, 5.5), sharey=False)
    for ax, (title, agg) in zip(axes, [("mean over the photos", np.mean), ("worst photo", np.min)]):
        for r, label in shown.items():
            ys = [agg([results[("artefacts", lv, p, r)][0] for p in PHOTOS]) for lv in levels]
            style = {"linewidth": 3} if r == DEBLOCK_DEFAULT else {"linewidth": 1.2, "alpha": 0.85}
            if r == "re-encode alone (vekcli x)":
                style = {"linewidth": 2, "color": "black", "linestyle": "--"}
            ax.plot(QUALITIES, ys, marker="o", markersize=3, label=label, **style)
        ax.set_title(f"SSIMULACRA2, {title}")
        ax.set_xlabel("JPEG quality of the input")
        ax.grid(alpha=0.3)
    axes[0].set_ylabel("SSIMULACRA2 of the quality-90 result (higher is better)")
    axes[1].legend(fontsize=7, loc="lower right")
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def _init(vekcli, work):
    global VEKCLI, WORK
    VEKCLI, WORK = vekcli, work


if __name__ == "__main__":
    main()
