#!/usr/bin/env python3
"""Mutation campaign: runs the real kolvara-convert on fresh mutations of valid
pictures and classifies every run.

    tests/fuzz/campaign.py [--convert build/kolvara-convert] [--jobs 2]
                           [--seed S] [--results DIR] FORMAT=COUNT ...

FORMAT is bmp, ico, jpeg, gif, png, webp, tiff, emf, wmf, svg, heic, avif or
jxl; for example `bmp=2000 png=2000 emf=300`. Seeds are the valid pictures of
tests/fuzz/corpus/raster-decoder, tests/fuzz/corpus/metafile and
tests/fuzz/corpus/photo-decoder. Each mutation
applies one to four of: bit flips, byte and integer sets (at interesting
values, header bytes more often), truncation, insertion, deletion, copying a
range inside the file, splicing with another seed of the same format, and
duplicating, dropping or swapping whole chunks, segments, records or boxes
(PNG, JPEG, GIF, EMF, WMF, HEIF and AVIF); PNG chunk CRCs and the WMF header checksum are usually fixed
again afterwards so that decoders look deeper.

Each run has a wall-clock limit (--timeout, 20 s), an address-space ceiling
(--address-space-mib, 4096; 0 for none, which the sanitizer build needs) and is
measured for peak memory, the helper's included. Classes:

    clean     exit 0 with an output file
    refused   exit 1, the last line of standard error begins "kolvara-convert: ",
              and no output file is left behind
    crash     ended by a signal, or refused because the decoder helper crashed
              (a sanitizer report in the helper ends it so too)
    hang      still running at the time limit (killed), or refused because the
              helper ran out of its CPU time or wall clock
    memory    peak resident memory above --memory-mib (1024), whatever the exit
    other     anything else

The table of counts per format goes to standard output and RESULTS/summary.md;
every input of a bad class (crash, hang, memory, other) is kept as
RESULTS/<format>/<class>/<number>.<ext> with a .txt of what happened. Every
distinct refusal, numbers and file name left out, is listed with its count in
RESULTS/refusals.txt, and the summary counts the runs whose standard error holds
ASCII words other than "kolvara-convert", the file's name and the formats'
names: a library's own English text, which the program must never show. Runs
are reproducible from the seed printed at the start. Exit status 1 when any
run was bad.
"""
import argparse
import collections
import concurrent.futures
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SEED_FOLDERS = [os.path.join(ROOT, "tests", "fuzz", "corpus", "raster-decoder"),
                os.path.join(ROOT, "tests", "fuzz", "corpus", "metafile"),
                os.path.join(ROOT, "tests", "fuzz", "corpus", "photo-decoder")]
EXTENSIONS = {"bmp": "bmp", "ico": "ico", "jpeg": "jpg", "gif": "gif", "png": "png",
              "webp": "webp", "tiff": "tif", "emf": "emf", "wmf": "wmf", "svg": "svg",
              "heic": "heic", "avif": "avif", "jxl": "jxl"}
FORMAT_OF_EXTENSION = {"bmp": "bmp", "ico": "ico", "jpg": "jpeg", "jpeg": "jpeg",
                       "gif": "gif", "png": "png", "webp": "webp", "tif": "tiff",
                       "emf": "emf", "wmf": "wmf", "svg": "svg", "svgz": "svg",
                       "heic": "heic", "avif": "avif", "jxl": "jxl"}
CLASSES = ["clean", "refused", "crash", "hang", "memory", "other"]
BAD = {"crash", "hang", "memory", "other"}
# The program's reasons for a helper that crashed, or that ran out of time.
HELPER_CRASHED = "描画中に異常終了しました"
HELPER_OUT_OF_TIME = ("描画が処理時間の上限の", "描画が制限時間の")
# The only ASCII words the program's messages hold, besides its own name and
# the file's: the formats' names, XML (in the reasons for SVG) and the "x" of
# a size ("幅 N x 高さ N", "N文字 x N行").
OWN_WORDS = ["JPEG XL", "BMP", "ICO", "EMF", "WMF", "JPEG", "GIF", "PNG", "WebP", "TIFF",
             "SVG", "HEIF", "AVIF", "XML"]


def foreign_words(stderr, picture):
    """The ASCII words of a refusal's standard error that are not the program's own."""
    text = stderr.replace(picture, "").replace(os.path.basename(picture), "")
    text = text.replace("kolvara-convert:", "").replace(" x ", " ")
    for word in OWN_WORDS:
        text = text.replace(word, "")
    return re.findall(r"[A-Za-z]+", text)

INTERESTING_8 = [0x00, 0x01, 0x7F, 0x80, 0xFF, 0x10, 0x20, 0x40]
INTERESTING_16 = [0, 1, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x4000, 16, 32]
INTERESTING_32 = [0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000,
                  0xFFFFFFFF, 0x40000000, 0x100000, 8192, 32767, 32768, 65536]


# --- Structure of the formats: (start, end) ranges of whole units.

def png_chunks(data):
    units, at = [], 8
    while at + 12 <= len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        end = at + 12 + length
        if end > len(data):
            break
        units.append((at, end))
        at = end
    return units


def fix_png_crcs(data):
    data = bytearray(data)
    for start, end in png_chunks(bytes(data)):
        crc = zlib.crc32(bytes(data[start + 4:end - 4])) & 0xFFFFFFFF
        data[end - 4:end] = struct.pack(">I", crc)
    return bytes(data)


def jpeg_segments(data):
    units, at = [], 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker = data[at + 1]
        if marker == 0xD9 or 0xD0 <= marker <= 0xD7 or marker == 0x01:
            break
        end = at + 2 + struct.unpack(">H", data[at + 2:at + 4])[0]
        if marker == 0xDA:  # the scan runs to the next marker that is no restart
            end = min(end, len(data))
            while end + 1 < len(data) and not (data[end] == 0xFF and data[end + 1] not in
                                               (0x00, *range(0xD0, 0xD8))):
                end += 1
        if end > len(data):
            break
        units.append((at, end))
        at = end
    return units


def gif_blocks(data):
    # The header and screen descriptor with its colour table, then extension
    # blocks and images with their sub-blocks.
    if len(data) < 13:
        return []
    at = 13 + (3 * 2 ** ((data[10] & 7) + 1) if data[10] & 0x80 else 0)
    units = []
    while at < len(data) and data[at] in (0x21, 0x2C):
        start = at
        if data[at] == 0x21:
            at += 2
        else:
            if at + 10 > len(data):
                break
            flags = data[at + 9]
            at += 10 + (3 * 2 ** ((flags & 7) + 1) if flags & 0x80 else 0) + 1
        while at < len(data) and data[at] != 0:
            at += 1 + data[at]
        at += 1
        if at > len(data):
            break
        units.append((start, at))
    return units


def emf_records(data):
    units, at = [], 0
    while at + 8 <= len(data):
        size = struct.unpack("<I", data[at + 4:at + 8])[0]
        if size < 8 or at + size > len(data):
            break
        units.append((at, at + size))
        at += size
    return units[1:]  # the header record stays first


def wmf_records(data):
    units, at = [], 22 + 18
    while at + 6 <= len(data):
        size = 2 * struct.unpack("<I", data[at:at + 4])[0]
        if size < 6 or at + size > len(data):
            break
        units.append((at, at + size))
        at += size
    return units


def fix_wmf_checksum(data):
    if len(data) < 22 or data[:4] != b"\xd7\xcd\xc6\x9a":
        return data
    checksum = 0
    for (word,) in struct.iter_unpack("<H", data[:20]):
        checksum ^= word
    return data[:20] + struct.pack("<H", checksum) + data[22:]


def bmff_boxes(data, at=0, end=None, depth=0):
    # ISO base media file boxes, and those inside the meta box and its
    # property containers (HEIF and AVIF keep their structure there).
    end = len(data) if end is None else end
    units = []
    while at + 8 <= end:
        size = struct.unpack(">I", data[at:at + 4])[0]
        kind = data[at + 4:at + 8]
        if size < 8 or at + size > end:
            break
        units.append((at, at + size))
        if depth < 3 and kind in (b"meta", b"iprp", b"ipco"):
            inner = at + 12 if kind == b"meta" else at + 8  # meta is a full box
            units += bmff_boxes(data, inner, at + size, depth + 1)
        at += size
    return units


UNITS = {"png": png_chunks, "jpeg": jpeg_segments, "gif": gif_blocks, "emf": emf_records,
         "wmf": wmf_records, "heic": bmff_boxes, "avif": bmff_boxes}


# --- Mutations.

def position(rng, data):
    # Headers decide the most, so half the point mutations land in the first 128 bytes.
    if rng.random() < 0.5:
        return rng.randrange(min(len(data), 128))
    return rng.randrange(len(data))


def mutate_once(rng, data, fmt, others):
    if not data:
        return bytes(rng.randrange(256) for _ in range(rng.randint(1, 64)))
    data = bytearray(data)
    op = rng.choices(
        ["flip", "byte", "int", "truncate", "insert", "delete", "copy", "splice", "unit"],
        weights=[20, 15, 20, 6, 8, 6, 6, 7, 12])[0]
    if op == "flip":
        for _ in range(rng.randint(1, 8)):
            at = position(rng, data)
            data[at] ^= 1 << rng.randrange(8)
    elif op == "byte":
        data[position(rng, data)] = rng.choice(INTERESTING_8 + [rng.randrange(256)])
    elif op == "int":
        width = rng.choice([2, 4])
        values = INTERESTING_16 if width == 2 else INTERESTING_32 + [len(data), len(data) // 4]
        value = rng.choice(values) + rng.choice([0, 0, 0, 1, -1])
        value &= (1 << (8 * width)) - 1
        packed = struct.pack((rng.choice("<>")) + ("H" if width == 2 else "I"), value)
        at = min(position(rng, data), max(0, len(data) - width))
        data[at:at + width] = packed
    elif op == "truncate":
        del data[rng.randrange(len(data)):]
    elif op == "insert":
        at = rng.randrange(len(data) + 1)
        if rng.random() < 0.5:
            piece = bytes(rng.randrange(256) for _ in range(rng.randint(1, 32)))
        else:
            start = rng.randrange(len(data))
            piece = bytes(data[start:start + rng.randint(1, 256)]) * rng.randint(1, 16)
        data[at:at] = piece
    elif op == "delete":
        at = rng.randrange(len(data))
        del data[at:at + rng.randint(1, 64)]
    elif op == "copy":
        start = rng.randrange(len(data))
        piece = data[start:start + rng.randint(1, 64)]
        at = rng.randrange(len(data))
        data[at:at + len(piece)] = piece
    elif op == "splice":
        other = rng.choice(others)
        cut = rng.randrange(len(data))
        data = data[:cut] + other[rng.randrange(len(other)):]
    elif op == "unit":
        units = UNITS.get(fmt, lambda d: [])(bytes(data))
        if not units:
            return mutate_once(rng, bytes(data), fmt, others)
        a = rng.choice(units)
        b = rng.choice(units)
        kind = rng.choice(["duplicate", "drop", "swap", "repeat"])
        if kind == "duplicate":
            data[b[0]:b[0]] = data[a[0]:a[1]]
        elif kind == "drop":
            del data[a[0]:a[1]]
        elif kind == "repeat":
            data[a[1]:a[1]] = bytes(data[a[0]:a[1]]) * rng.randint(2, 64)
        elif a != b:
            first, second = sorted([a, b])
            data = (data[:first[0]] + data[second[0]:second[1]] + data[first[1]:second[0]] +
                    data[first[0]:first[1]] + data[second[1]:])
    return bytes(data)


def mutate(rng, data, fmt, others):
    for _ in range(rng.choice([1, 1, 2, 2, 3, 4])):
        data = mutate_once(rng, data, fmt, others)
    if fmt == "png" and rng.random() < 0.7:
        data = fix_png_crcs(data)
    if fmt == "wmf" and rng.random() < 0.7:
        data = fix_wmf_checksum(data)
    return data


# --- Running.

def run_one(args, fmt, number, data):
    folder = tempfile.mkdtemp(prefix="kolvara-campaign-")
    try:
        picture = os.path.join(folder, "m%d.%s" % (number, EXTENSIONS[fmt]))
        output = os.path.join(folder, "out.html")
        with open(picture, "wb") as f:
            f.write(data)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        env.pop("KOLVARA_DEBUG", None)
        started = time.monotonic()
        # Standard streams are files of the run's own, not /dev/null: tests that
        # replace device files elsewhere on the machine cannot break a run.
        with open(os.path.join(folder, "stderr"), "wb") as err, \
                open(os.path.join(folder, "stdout"), "wb") as stdout, \
                open(os.path.join(folder, "stdin"), "wb+") as stdin:
            # prlimit sets the limits and then becomes the converter.
            ceiling = ["--as=%d" % (args.address_space_mib << 20)] if args.address_space_mib else []
            command = ["prlimit", *ceiling, "--core=0", "--", args.convert, "-o", output, picture]
            child = subprocess.Popen(command, stdin=stdin, stdout=stdout, stderr=err, env=env,
                                     start_new_session=True)
            timed_out = False
            while True:
                pid, status, usage = os.wait4(child.pid, os.WNOHANG)
                if pid:
                    break
                if time.monotonic() - started > args.timeout:
                    timed_out = True
                    os.killpg(child.pid, signal.SIGKILL)
                    pid, status, usage = os.wait4(child.pid, 0)
                    break
                time.sleep(0.005)
            child.returncode = 0  # reaped here, not by Popen
        seconds = time.monotonic() - started
        with open(os.path.join(folder, "stderr"), "rb") as err:
            stderr = err.read().decode("utf-8", "replace")
        peak_mib = usage.ru_maxrss / 1024
        output_left = os.path.exists(output)
        lines = stderr.strip().splitlines()
        last = lines[-1] if lines else ""
        if timed_out:
            cls = "hang"
        elif os.WIFSIGNALED(status):
            cls = "crash"
        elif peak_mib > args.memory_mib:
            cls = "memory"
        elif os.WEXITSTATUS(status) == 0 and output_left:
            cls = "clean"
        elif (os.WEXITSTATUS(status) == 1 and last.startswith("kolvara-convert: ") and
              not output_left):
            if HELPER_CRASHED in last:
                cls = "crash"
            elif any(reason in last for reason in HELPER_OUT_OF_TIME):
                cls = "hang"
            else:
                cls = "refused"
        else:
            cls = "other"
        # Refusals counted by kind: the path and the numbers left out.
        message = re.sub(r"[0-9]+", "N", last.replace(picture, "FILE"))
        detail = {"status": (("signal %d" % os.WTERMSIG(status)) if os.WIFSIGNALED(status)
                             else "exit %d" % os.WEXITSTATUS(status)),
                  "seconds": seconds, "peak_mib": peak_mib, "stderr": stderr,
                  "foreign": [] if cls == "clean" else foreign_words(stderr, picture)}
        return cls, message, seconds, peak_mib, detail
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def load_seeds():
    seeds = collections.defaultdict(list)
    for folder in SEED_FOLDERS:
        for name in sorted(os.listdir(folder)):
            fmt = FORMAT_OF_EXTENSION.get(name.rsplit(".", 1)[-1].lower())
            if fmt:
                with open(os.path.join(folder, name), "rb") as f:
                    seeds[fmt].append(f.read())
    return seeds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("plan", nargs="+", help="FORMAT=COUNT")
    parser.add_argument("--convert", default=os.path.join(ROOT, "build", "kolvara-convert"))
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--seed", default=None)
    parser.add_argument("--results", default=None)
    parser.add_argument("--timeout", type=float, default=20.0)
    parser.add_argument("--memory-mib", type=float, default=1024.0)
    parser.add_argument("--address-space-mib", type=int, default=4096)
    args = parser.parse_args()

    plan = []
    for item in args.plan:
        fmt, _, count = item.partition("=")
        if fmt not in EXTENSIONS or not count.isdigit():
            parser.error("not FORMAT=COUNT with a known format: %s" % item)
        plan.append((fmt, int(count)))
    seed = args.seed or os.urandom(8).hex()
    results = args.results or os.path.join(ROOT, "build", "campaign-" + time.strftime("%Y%m%d-%H%M%S"))
    os.makedirs(results, exist_ok=True)
    seeds = load_seeds()
    print("seed %s, results in %s, %s" % (seed, results, args.convert), flush=True)

    rows = []
    bad_total = 0
    for fmt, count in plan:
        if not seeds[fmt]:
            sys.exit("no seed pictures for %s" % fmt)
        counts = collections.Counter()
        messages = collections.Counter()
        foreign = collections.Counter()  # ends with ASCII words not the program's, by text
        slowest, slowest_number, peak = 0.0, 0, 0.0
        started = time.monotonic()
        inputs = {}

        def job(number):
            rng = random.Random("%s/%s/%d" % (seed, fmt, number))
            data = mutate(rng, rng.choice(seeds[fmt]), fmt, seeds[fmt])
            inputs[number] = data
            return number, run_one(args, fmt, number, data)

        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for number, (cls, message, seconds, peak_mib, detail) in pool.map(job, range(count)):
                counts[cls] += 1
                if seconds > slowest:
                    slowest, slowest_number = seconds, number
                peak = max(peak, peak_mib)
                if cls == "refused":
                    messages[message] += 1
                if detail["foreign"]:
                    foreign["%s: %s: %s" % (cls, " ".join(detail["foreign"]), message)] += 1
                data = inputs.pop(number)
                if cls in BAD:
                    bad_total += 1
                    folder = os.path.join(results, fmt, cls)
                    os.makedirs(folder, exist_ok=True)
                    base = os.path.join(folder, "%d.%s" % (number, EXTENSIONS[fmt]))
                    with open(base, "wb") as f:
                        f.write(data)
                    with open(base + ".txt", "w") as f:
                        f.write("seed %s number %d\n%s, %.2f s, peak %.0f MiB\n%s" % (
                            seed, number, detail["status"], detail["seconds"],
                            detail["peak_mib"], detail["stderr"]))
                    print("  %s %s #%d: %s" % (fmt, cls, number, base), flush=True)
        wall = time.monotonic() - started
        rows.append({"fmt": fmt, "count": count, "counts": counts, "slowest": slowest,
                     "slowest_number": slowest_number, "peak": peak, "wall": wall,
                     "messages": messages, "foreign": foreign})
        print("%s: %d runs in %.0f s: %s" % (fmt, count, wall, ", ".join(
            "%s %d" % (c, counts[c]) for c in CLASSES)), flush=True)

    lines = ["| format | runs | " + " | ".join(CLASSES) +
             " | slowest s (number) | peak MiB | wall s | foreign text |",
             "|---|---:|" + "---:|" * len(CLASSES) + "---:|---:|---:|---:|"]
    for row in rows:
        lines.append("| %s | %d | %s | %.2f (%d) | %.0f | %.0f | %d |" % (
            row["fmt"].upper(), row["count"], " | ".join(str(row["counts"][c]) for c in CLASSES),
            row["slowest"], row["slowest_number"], row["peak"], row["wall"],
            sum(row["foreign"].values())))
    lines += ["", "Foreign text: runs not clean whose standard error holds ASCII words that",
              "are not the program's own (listed in refusals.txt).",
              "", "Most frequent refusals:"]
    for row in rows:
        for message, n in row["messages"].most_common(4):
            lines.append("- %s %d × %s" % (row["fmt"].upper(), n, message[:120]))
    summary = "seed %s, %s, %d workers\n\n%s\n" % (seed, args.convert, args.jobs, "\n".join(lines))
    with open(os.path.join(results, "summary.md"), "w") as f:
        f.write(summary)
    with open(os.path.join(results, "refusals.txt"), "w") as f:
        for row in rows:
            for message, n in row["messages"].most_common():
                f.write("%s %d × %s\n" % (row["fmt"].upper(), n, message))
            for text, n in row["foreign"].most_common():
                f.write("%s %d × foreign text in %s\n" % (row["fmt"].upper(), n, text))
    print()
    print(summary)
    return 1 if bad_total else 0


if __name__ == "__main__":
    sys.exit(main())
