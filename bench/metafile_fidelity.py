#!/usr/bin/env python3
"""Fidelity of the metafile and SVG drawing against an office suite's own.

    bench/metafile_fidelity.py BUILD [--helper PROGRAM] [--work DIR] [--rows 32,64]

The drawings of bench/metafile-fidelity/ (SVG) are exported to WMF and EMF
by LibreOffice and by Inkscape, and gnuplot.gp writes EMF figures with
gnuplot's own EMF terminal. LibreOffice then renders every WMF, EMF and SVG
file to PNG: the reference. BUILD/kolvara-picture-grid draws each file
through the program's picture loader (--helper: with another build's
kolvara-decoder) and compares it with the reference at each cell centre of
a grid of 32 and 64 rows; a cell counts when red, green and blue are all
within 48. A metafile's reference is drawn from a drawing document that
holds it at the top left corner of the page at its exact size (its frame or
box), so that where LibreOffice places a picture opened on its own does not
enter the comparison. The SVG files are also compared with a browser's
rendering (Chromium, headless, at the drawing's size), which is what an SVG
is most often seen in: the "SVG (browser)" rows. Exports and references are
kept in the work folder (default BUILD/metafile-fidelity) and made only once.

Needs libreoffice-draw, inkscape, gnuplot and chromium (scripts/deps.sh --bench).
Prints a table per format and rows, and the per-file figures to
WORK/files.tsv.
"""
import argparse
import base64
import glob
import os
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.join(HERE, "metafile-fidelity")


def run(args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kw)


def soffice(env, fmt, outdir, files):
    files = [f for f in files if not os.path.exists(
        os.path.join(outdir, os.path.splitext(os.path.basename(f))[0] + "." + fmt))]
    if files:
        os.makedirs(outdir, exist_ok=True)
        run(["soffice", "--headless", "--convert-to", fmt, "--outdir", outdir, *files], env=env)


def exports(work, env):
    svgs = sorted(glob.glob(os.path.join(SOURCES, "*.svg")))
    files = {"svg": [], "emf": [], "wmf": []}
    svg_dir = os.path.join(work, "svg")
    os.makedirs(svg_dir, exist_ok=True)
    for s in svgs:
        target = os.path.join(svg_dir, os.path.basename(s))
        shutil.copy(s, target)
        files["svg"].append(target)
    for fmt in ("emf", "wmf"):
        # LibreOffice: one batch for all drawings, then named after the exporter.
        lo = os.path.join(work, "lo-" + fmt)
        soffice(env, fmt, lo, svgs)
        for s in svgs:
            stem = os.path.splitext(os.path.basename(s))[0]
            src = os.path.join(lo, stem + "." + fmt)
            dst = os.path.join(work, fmt, "lo-" + stem + "." + fmt)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            if os.path.exists(src) and not os.path.exists(dst):
                shutil.copy(src, dst)
            if os.path.exists(dst):
                files[fmt].append(dst)
        for s in svgs:
            stem = os.path.splitext(os.path.basename(s))[0]
            dst = os.path.join(work, fmt, "ink-" + stem + "." + fmt)
            if not os.path.exists(dst):
                subprocess.run(["inkscape", s, "--export-type=" + fmt, "--export-filename=" + dst],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if os.path.exists(dst) and os.path.getsize(dst) > 0:
                files[fmt].append(dst)
    gp = os.path.join(work, "emf")
    if not glob.glob(os.path.join(gp, "gnuplot-*.emf")):
        run(["gnuplot", "-c", os.path.join(SOURCES, "gnuplot.gp"), gp], env=env)
    files["emf"] += sorted(glob.glob(os.path.join(gp, "gnuplot-*.emf")))
    return files


PAGE = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.graphics">
<office:automatic-styles>
<style:style style:name="gr1" style:family="graphic"><style:graphic-properties draw:stroke="none" draw:fill="none"/></style:style>
</office:automatic-styles>
<office:body><office:drawing><draw:page draw:name="page1">
<draw:frame draw:style-name="gr1" svg:x="0mm" svg:y="0mm" svg:width="%fmm" svg:height="%fmm">
<draw:image><office:binary-data>%s</office:binary-data></draw:image></draw:frame>
</draw:page></office:drawing></office:body></office:document>
"""


def size_mm(path):
    """The frame (EMF) or box (WMF) of a metafile in millimetres."""
    with open(path, "rb") as f:
        head = f.read(40)
    if head[:4] == b"\xd7\xcd\xc6\x9a":
        left, top, right, bottom, inch = struct.unpack_from("<hhhhH", head, 6)
        return abs(right - left) * 25.4 / inch, abs(bottom - top) * 25.4 / inch
    left, top, right, bottom = struct.unpack_from("<iiii", head, 24)
    return abs(right - left) / 100.0, abs(bottom - top) / 100.0


def references(work, env, files):
    refs = {}
    for fmt, paths in files.items():
        outdir = os.path.join(work, "ref-" + fmt)
        if fmt != "svg":
            # The metafile in a drawing, at the page's top left corner.
            pages = os.path.join(work, "page-" + fmt)
            os.makedirs(pages, exist_ok=True)
            for p in paths:
                doc = os.path.join(pages, os.path.splitext(os.path.basename(p))[0] + ".fodg")
                if not os.path.exists(doc):
                    with open(p, "rb") as f:
                        data = base64.b64encode(f.read()).decode()
                    width, height = size_mm(p)
                    with open(doc, "w") as f:
                        f.write(PAGE % (width, height, data))
        sources = paths if fmt == "svg" else [
            os.path.join(work, "page-" + fmt, os.path.splitext(os.path.basename(p))[0] + ".fodg")
            for p in paths]
        soffice(env, "png", outdir, sources)
        for p in paths:
            ref = os.path.join(outdir, os.path.splitext(os.path.basename(p))[0] + ".png")
            if os.path.exists(ref):
                refs[p] = ref
    return refs


def browser_references(work, build, env, paths):
    """Each SVG as Chromium draws it, at the size the program gives it."""
    refs = {}
    outdir = os.path.join(work, "ref-svg-browser")
    os.makedirs(outdir, exist_ok=True)
    for p in paths:
        ref = os.path.join(outdir, os.path.splitext(os.path.basename(p))[0] + ".png")
        if not os.path.exists(ref):
            labels = subprocess.run([os.path.join(build, "kolvara-convert"), "-r", "1", "-o",
                                     os.devnull, p], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True, env=env).stderr
            size = labels.split("幅 ")[1].split("\n")[0].replace(" x 高さ ", ",")
            # A fresh profile, no network, as root without its sandbox.
            args = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update",
                    "--disable-sync", "--hide-scrollbars", "--force-device-scale-factor=1",
                    "--default-background-color=ffffffff",
                    "--user-data-dir=" + os.path.join(work, "chromium"),
                    "--window-size=" + size, "--screenshot=" + ref, "file://" + p]
            if os.geteuid() == 0:
                args.insert(1, "--no-sandbox")
            subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        if os.path.exists(ref):
            refs[p] = ref
    return refs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--helper")
    parser.add_argument("--work")
    parser.add_argument("--rows", default="32,64")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work or os.path.join(build, "metafile-fidelity"))
    rows = [int(r) for r in args.rows.split(",")]
    env = dict(os.environ, HOME=os.path.join(work, "home"), QT_QPA_PLATFORM="offscreen")
    os.makedirs(env["HOME"], exist_ok=True)

    files = exports(work, env)
    refs = references(work, env, files)
    # A build of the programs alone builds the grid tool on demand.
    subprocess.run(["cmake", "--build", build, "--target", "kolvara-picture-grid"],
                   stdout=subprocess.DEVNULL, check=True)
    tool = [os.path.join(build, "kolvara-picture-grid")]
    if args.helper:
        tool += ["--helper", os.path.abspath(args.helper)]

    browser = browser_references(work, build, env, files["svg"])
    files["svg (browser)"] = files["svg"]

    totals = {}
    lines = ["file\treference\trows\tcells\twithin\tshare"]
    for fmt in ("wmf", "emf", "svg", "svg (browser)"):
        for path in files[fmt]:
            ref = (browser if fmt == "svg (browser)" else refs).get(path)
            name = os.path.basename(path)
            if not ref:
                print("no reference for", name, file=sys.stderr)
                continue
            mode = "compare" if fmt.startswith("svg") else "compare-in-corner"
            result = subprocess.run(tool + [mode, path, ref] + [str(r) for r in rows],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                    env=env)
            got = {}
            for line in result.stdout.splitlines():
                r, cells, within = (int(v) for v in line.split())
                got[r] = (cells, within)
            for r in rows:
                cells, within = got.get(r, (0, 0))
                if not got:
                    # A file the build refuses counts as drawn wrong everywhere.
                    cells = r * r * 4 // 3
                    print("refused:", name, result.stderr.strip()[:200], file=sys.stderr)
                t = totals.setdefault((fmt, r), [0, 0, 0])
                t[0] += 1
                t[1] += cells
                t[2] += within
                lines.append("%s\t%s\t%d\t%d\t%d\t%.1f%%" % (
                    name, "browser" if fmt == "svg (browser)" else "libreoffice", r, cells,
                    within, 100.0 * within / max(cells, 1)))
    with open(os.path.join(work, "files.tsv"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("| format | rows | files | cells | within 48 |")
    print("|---|---:|---:|---:|---:|")
    for fmt in ("wmf", "emf", "svg", "svg (browser)"):
        for r in rows:
            if (fmt, r) in totals:
                n, cells, within = totals[(fmt, r)]
                print("| %s | %d | %d | %d | %.1f%% |" % (fmt.upper(), r, n, cells,
                                                        100.0 * within / max(cells, 1)))


if __name__ == "__main__":
    main()
