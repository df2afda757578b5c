#!/usr/bin/python3
"""Quality benchmark of vek's methods against the tools a user would pick instead.

References: Debian's wallpaper photographs reduced four times (area average) to near-pristine
pictures, plus a synthetic graphic with text. Tasks: block artefacts (the reference saved at a
low JPEG quality), Gaussian noise, 2x enlargement of a 2x-reduced reference, and re-saved files
(saved blocky, decoded, saved again at a high quality; one of them moved by 3 pixels between
the saves); and the classes of JPEG a user has beyond the natural photos: fine texture
(grass, foliage, bark, bristles from Debian's wallpaper packages), text and line art (a
terminal, a chart, a document page and the graphic, drawn by this script at 1x), the natural
photos saved with 4:4:4 chroma, and camera qualities 85 to 95. The peers jpeg2png and knusperli, which Debian lacks, are measured when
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

# Fine texture: photographs of Debian's wallpaper packages (gnome-backgrounds has none; these are
# mate-backgrounds' and lomiri-wallpapers'), reduced by area averaging at least four times, to
# about 640 samples across.
TEXTURE = {"GreenMeadow": "/usr/share/backgrounds/mate/nature/GreenMeadow.jpg",
           "Dragonfly": "/usr/share/backgrounds/Dragonfly_by_Bolly.jpg",
           "Kleiber": "/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg",
           "Brushes": "/usr/share/backgrounds/Picture_1A_by_freespace.jpg"}
# Text and line art, drawn here at 1x (pristine): the graphic of the other tasks beside them.
TEXT = ["terminal", "chart", "document", GRAPHIC]
# The classes' tasks: the pictures, and the levels as (name, quality, 4:4:4 chroma).
CLASS_LEVELS = [("4:2:0 q20", 20, False), ("4:2:0 q40", 40, False), ("4:4:4 q20", 20, True), ("4:4:4 q40", 40, True)]
CLASSES = {
    "texture": CLASS_LEVELS,
    "text": CLASS_LEVELS,
    "natural444": [("4:4:4 q20", 20, True), ("4:4:4 q40", 40, True)],
    "camera": [("quality 85", 85, False), ("quality 90", 90, False), ("quality 95", 95, False)],
}
CLASS_TITLES = {"texture": "fine texture (" + ", ".join(TEXTURE) + ")",
                "text": "text and line art (" + ", ".join(TEXT) + ")",
                "natural444": "natural photos saved with 4:4:4 chroma",
                "camera": "camera qualities (the natural photos, 4:2:0)"}


def pictures(task):
    """The pictures a task's means are taken over."""
    if task == "texture":
        return list(TEXTURE)
    if task == "text":
        return TEXT
    return PHOTOS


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


def write_jpeg_444(path, rgb, quality):
    """Saved by libjpeg's cjpeg with full-resolution chroma (OpenCV here cannot choose)."""
    ppm = path + ".ppm"
    cv2.imwrite(ppm, np.ascontiguousarray(rgb[:, :, ::-1]))
    run(["cjpeg", "-quality", str(quality), "-sample", "1x1", "-outfile", path, ppm])
    os.remove(ppm)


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


def _font(name, size):
    from PIL import ImageFont
    import matplotlib
    return ImageFont.truetype(os.path.join(matplotlib.get_data_path(), "fonts", "ttf", name), size)


def terminal(width=640, height=400):
    """A terminal: light monospaced text on a dark ground, a coloured prompt and listing."""
    from PIL import Image, ImageDraw
    img = Image.new("RGB", (width, height), (30, 32, 36))
    d = ImageDraw.Draw(img)
    mono = _font("DejaVuSansMono.ttf", 13)
    lines = [("user@host:~/photos$ ", "ls -l --color"), ("", "total 48M"),
             ("", "-rw-r--r-- 1 user user 3.1M Jan  3 06:12 IMG_0412.jpg"),
             ("", "-rw-r--r-- 1 user user 2.9M Jan  3 06:13 IMG_0413.jpg"),
             ("", "drwxr-xr-x 2 user user 4.0K Jan  3 06:20 enhanced"),
             ("user@host:~/photos$ ", "vekcli --suggest IMG_0412.jpg"),
             ("", "JPEG quality: about 20"), ("", "Noise: 1.2"),
             ("", "vekcli IMG_0412.jpg OUT.jpg Deblock 8 8 10"),
             ("user@host:~/photos$ ", "for f in *.jpg; do vekcli \"$f\" \"enhanced/$f\" Deblock; done"),
             ("", "Deblock: 8 8 10 .........."), ("", "Deblock: 8 8 10 .........."),
             ("user@host:~/photos$ ", "grep -c error build.log"), ("", "0"),
             ("user@host:~/photos$ ", "make -j5 2>&1 | tail -3"),
             ("", "[ 98%] Linking CXX executable bin/vekcli"), ("", "[100%] Built target vekcli"),
             ("user@host:~/photos$ ", "_")]
    colours = [(230, 230, 230), (120, 200, 255), (255, 210, 90)]
    for i, (prompt, text) in enumerate(lines):
        y = 8 + 21 * i
        d.text((8, y), prompt, font=mono, fill=(110, 220, 110))
        x = 8 + d.textlength(prompt, font=mono)
        fill = colours[2] if "drwx" in text else colours[1] if text.endswith(".jpg") else colours[0]
        d.text((x, y), text, font=mono, fill=fill)
    return np.asarray(img).copy()


def chart(width=640, height=400):
    """A chart: axes, grid lines, two curves, bars, a legend and labels, drawn by matplotlib."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig = plt.figure(figsize=(width / 100, height / 100), dpi=100)
    ax = fig.add_subplot(1, 1, 1)
    x = np.arange(12)
    ax.bar(x, 20 + 8 * np.sin(x / 2.0), color="#9ecae1", label="photos a month")
    ax.plot(x, 25 + 10 * np.cos(x / 3.0), color="#d62728", linewidth=1.5, marker="o", markersize=4, label="batch")
    ax.plot(x, 15 + x * 1.2, color="#2ca02c", linewidth=1, linestyle="--", label="trend")
    ax.set_xticks(x, ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"])
    ax.set_ylabel("thousands")
    ax.set_title("Photos enhanced in 2026")
    ax.grid(alpha=0.4)
    ax.legend(loc="upper left", fontsize=9)
    fig.canvas.draw()
    img = np.asarray(fig.canvas.buffer_rgba())[:, :, :3].copy()
    plt.close(fig)
    return img


def document(width=640, height=400):
    """A page of a document: a heading, paragraphs of serif text, a rule and a small table."""
    from PIL import Image, ImageDraw
    img = Image.new("RGB", (width, height), (255, 255, 255))
    d = ImageDraw.Draw(img)
    head, body, small = _font("DejaVuSans-Bold.ttf", 20), _font("DejaVuSerif.ttf", 12), _font("DejaVuSans.ttf", 11)
    d.text((40, 24), "3. Removing block artefacts", font=head, fill=(0, 0, 0))
    d.line((40, 54, 600, 54), fill=(0, 0, 0), width=1)
    words = ("A photo saved at a low JPEG quality shows the edges of its eight by eight blocks and a "
             "ringing next to every sharp edge. The file still holds the coefficients each block was "
             "made of, and the steps they were quantised with: any picture whose blocks fall inside "
             "those bins could have been the photo. Deblock smooths the picture along its structure "
             "and keeps it inside the bins, so that what the file holds stays. ").split() * 3
    y, line = 66, ""
    for w in words:
        if d.textlength(line + " " + w, font=body) > 560:
            d.text((40, y), line.strip(), font=body, fill=(20, 20, 20))
            y, line = y + 18, ""
            if y > 250:
                break
        line += " " + w
    rows = [("quality", "before", "after"), ("10", "-3.8", "16.1"), ("20", "34.4", "44.6"), ("30", "50.1", "55.6")]
    for i, r in enumerate(rows):
        yy = 280 + 22 * i
        for j, c in enumerate(r):
            d.text((60 + 140 * j, yy), c, font=small, fill=(0, 0, 0))
        d.line((50, yy + 18, 470, yy + 18), fill=(120, 120, 120), width=1)
    return np.asarray(img).copy()


def texture_reference(path):
    img = read_rgb(path)
    h, w = img.shape[:2]
    f = max(4, w // 640)
    return cv2.resize(img, (w // f, h // f), interpolation=cv2.INTER_AREA)


def make_references():
    refs = {}
    for name in PHOTOS:
        folder = os.path.join(WALLPAPERS, name, "contents", "images")
        largest = max(os.listdir(folder), key=lambda f: int(f.split("x")[0]) * int(f.split("x")[1].split(".")[0]))
        img = read_rgb(os.path.join(folder, largest))
        h, w = img.shape[:2]
        refs[name] = cv2.resize(img, (w // 4, h // 4), interpolation=cv2.INTER_AREA)
    refs[GRAPHIC] = synthetic_graphic()
    if any(t in CLASSES for t in TASKS):
        refs.update({name: texture_reference(path) for name, path in TEXTURE.items()})
        refs.update({"terminal": terminal(), "chart": chart(), "document": document()})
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
    go.vek = True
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


vek_suggested.vek = True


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
        if name not in PHOTOS and name != GRAPHIC:
            continue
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
    for task, levels in CLASSES.items():
        if task not in TASKS:
            continue
        for name in pictures(task):
            rpath = os.path.join(WORK, name + ".png")
            for level, q, full_chroma in levels:
                p = os.path.join(WORK, f"{name}-{task}-q{q}-{'444' if full_chroma else '420'}.jpg")
                (write_jpeg_444 if full_chroma else write_jpeg)(p, refs[name], q)
                cases.append((task, level, name, p, rpath))
    return cases


# The peers of the classes' tasks, grouped by tool: a tool's score at a level is its best
# setting's mean there, the same setting for every picture.
CLASS_PEER_TOOLS = ["jpegqs", "G'MIC", "jpeg2png", "knusperli"]


def class_rows():
    rows = {"re-encode alone (vekcli x)": vek_steps(("x",)), DEBLOCK_DEFAULT: vek_steps(("Deblock",))}
    rows.update({k: v for k, v in ARTEFACT_PEERS.items() if k.startswith(tuple(CLASS_PEER_TOOLS))})
    return rows, []


TASK_ROWS = {"artefacts": artefact_rows, "noise": noise_rows, "enlarge": enlarge_rows, "resaved": resaved_rows}
TASK_ROWS.update({task: class_rows for task in CLASSES})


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
        means = [(np.mean([results[(task, level, p, r)][0] for p in pictures(task)]), r) for r in grid]
        best[level] = max(means)[1] if means else None
    for row in rows:
        cells = []
        for level in levels:
            vals = [results[(task, level, p, row)] for p in pictures(task) if (task, level, p, row) in results]
            if not vals:
                cells.append("–")
                continue
            s = np.array([v[0] for v in vals])
            g = results.get((task, level, GRAPHIC, row)) if task not in CLASSES else None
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
    vals = [results[(task, level, p, row)] for p in pictures(task)]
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
    class_report(results, suggest)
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


def scores(results, task, level, row, names=None):
    return np.array([results[(task, level, p, row)][0] for p in (names or pictures(task))])


def best_peer(results, task, level, names=None):
    """Each peer tool's best single setting at a level (its mean over the pictures), and the best
    of the tools: [(tool, row, mean)], best first."""
    rows = [r for r in class_rows()[0] if r.startswith(tuple(CLASS_PEER_TOOLS))
            and all((task, level, p, r) in results for p in (names or pictures(task)))]
    tools = []
    for t in CLASS_PEER_TOOLS:
        mine = [(scores(results, task, level, r, names).mean(), r) for r in rows if r.startswith(t)]
        if mine:
            m, r = max(mine)
            tools.append((t, r, m))
    return sorted(tools, key=lambda x: -x[2])


def verdict_lines(results, task, levels, names=None, label=None):
    """Per level: Deblock against re-encoding (mean, worst picture), the best peer's best setting,
    Deblock against it, and --suggest's worst picture against re-encoding."""
    lines = []
    for level in levels:
        re = scores(results, task, level, "re-encode alone (vekcli x)", names)
        de = scores(results, task, level, DEBLOCK_DEFAULT, names)
        peers = best_peer(results, task, level, names)
        sg = ""
        if (task, level, (names or pictures(task))[0], "vekcli --suggest") in results:
            sgs = scores(results, task, level, "vekcli --suggest", names)
            sg = f"{(sgs - re).mean():+.2f}, {(sgs - re).min():+.2f}"
        if peers:
            t, r, m = peers[0]
            peer = f"{r} ({m:.1f})"
            lead = f"{de.mean() - m:+.2f}"
        else:
            peer, lead = "–", "–"
        lines.append(f"| {label or ''}{level} | {re.mean():.1f} | {de.mean():.1f} | {(de - re).mean():+.2f}, "
                     f"{(de - re).min():+.2f} | {peer} | {lead} | {sg} |")
    return lines


VERDICT_HEAD = ["| level | re-encode | Deblock | Deblock − re-encode (mean, worst picture) | best peer (its best "
                "setting) | Deblock − best peer | --suggest − re-encode (mean, worst picture) |",
                "|---|---|---|---|---|---|---|"]


def class_report(results, suggest):
    """Each class's table, what it says, and the harder set (texture and text together)."""
    for task, levels in CLASSES.items():
        if task not in TASKS:
            continue
        names = [lv for lv, _, _ in levels]
        rows = list(class_rows()[0]) + (["vekcli --suggest"] if suggest else [])
        print(f"### {CLASS_TITLES[task]}: {len(pictures(task))} pictures\n")
        lines = ["| row | " + " | ".join(names) + " |", "|---" * (len(names) + 1) + "|"]
        for row in rows:
            lines.append(f"| {row} | " + " | ".join(cell(results, task, lv, row) for lv in names) + " |")
        print("\n".join(lines) + "\n")
        print("\n".join(VERDICT_HEAD + verdict_lines(results, task, names)) + "\n")
        if task in ("texture", "text"):
            per = [f"{p} {lv}: {(scores(results, task, lv, DEBLOCK_DEFAULT, [p]) - scores(results, task, lv, 're-encode alone (vekcli x)', [p]))[0]:+.2f}"
                   for lv in names for p in pictures(task)]
            print("Deblock − re-encode per picture: " + "; ".join(per) + "\n")
    if "texture" in TASKS and "text" in TASKS:
        # The harder set: both classes' pictures, one mean.
        merged = {}
        for (task, level, name, row), v in results.items():
            if task in ("texture", "text"):
                merged[("harder", level, name, row)] = v
        names = list(TEXTURE) + TEXT
        print("### the harder set (fine texture and text together)\n")
        print("\n".join(VERDICT_HEAD + verdict_lines(merged, "harder", [lv for lv, _, _ in CLASS_LEVELS], names)) + "\n")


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
        # The peers' scores of an earlier run stand for theirs: only vek's rows are measured.
        earlier = {}
        if args.peers_from:
            with open(args.peers_from) as f:
                earlier = {tuple(k.split("|")): tuple(v) for k, v in json.load(f)["scores"].items()}
        results = {}
        for task, level, name, inp, rpath in cases:
            table_rows = TASK_ROWS[task]()[0]
            rows = list(table_rows) + (["vekcli --suggest"] if suggest and task != "enlarge" else [])
            for row in rows:
                key = (task, level, name, row)
                if earlier and row in table_rows and not getattr(table_rows[row], "vek", False) and key in earlier:
                    results[key] = earlier[key]
                else:
                    jobs.append((task, level, name, inp, rpath, row, suggest))
        workers = len(os.sched_getaffinity(0))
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
    ap.add_argument("--peers-from", help="take the peers' scores from an earlier run's JSON file (--raw) and "
                    "measure only vek's rows")
    ap.add_argument("--from-raw", help="print the tables of an earlier run's JSON file, measuring nothing")
    ap.add_argument("--tasks", default=",".join(TASK_ROWS), help="the tasks to measure, comma-separated "
                    "(default: all of " + ",".join(TASK_ROWS) + ")")
    ap.add_argument("--plot", help="also draw SSIMULACRA2 against JPEG quality for the artefacts task into this PNG")
    ap.add_argument("--plot-classes", help="also draw each class's means (Deblock, re-encoding, each peer's best "
                    "setting) into this PNG")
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
    if args.plot_classes:
        plot_classes(results, args.plot_classes)


def plot_classes(results, path):
    """One panel a class: the mean SSIMULACRA2 at each of its levels for re-encoding, Deblock
    and each peer tool at its best setting there."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    tasks = [t for t in CLASSES if (t, CLASSES[t][0][0], pictures(t)[0], DEBLOCK_DEFAULT) in results]
    fig, axes = plt.subplots(1, len(tasks), figsize=(4.2 * len(tasks), 4.6), squeeze=False)
    for ax, task in zip(axes[0], tasks):
        levels = [lv for lv, _, _ in CLASSES[task]]
        xs = range(len(levels))
        ax.plot(xs, [scores(results, task, lv, "re-encode alone (vekcli x)").mean() for lv in levels], "k--",
                linewidth=2, marker="o", markersize=3, label="re-encode alone")
        ax.plot(xs, [scores(results, task, lv, DEBLOCK_DEFAULT).mean() for lv in levels], linewidth=3, marker="o",
                markersize=3, label="vek Deblock (defaults)")
        for tool in CLASS_PEER_TOOLS:
            ys = []
            for lv in levels:
                best = [m for t, _, m in best_peer(results, task, lv) if t == tool]
                ys.append(best[0] if best else np.nan)
            if not all(np.isnan(ys)):
                ax.plot(xs, ys, linewidth=1.2, alpha=0.85, marker="o", markersize=3, label=f"{tool} (best setting)")
        ax.set_xticks(list(xs), levels)
        ax.set_title(CLASS_TITLES[task].split(" (")[0], fontsize=10)
        ax.grid(alpha=0.3)
    axes[0][0].set_ylabel("mean SSIMULACRA2 of the quality-90 result")
    axes[0][-1].legend(fontsize=7, loc="lower right")
    fig.tight_layout()
    fig.savefig(path, dpi=100)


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
