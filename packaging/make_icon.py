#!/usr/bin/env python3
"""Writes the program's icon, icons/kolvara.svg: a picture (sky, sun, hills)
told in a grid of square cells, each one solid colour, the way the program's
text art shows a picture. The PNG sizes are rendered from it at build time."""
import os

ROWS = [
    "SSSSSSSS",
    "SSSSSYYS",
    "SSSSYYYY",
    "SSSSSYYS",
    "SGGSSSSS",
    "GGGGGSSG",
    "GHGGGGGG",
    "HHHHGGGH",
]
COLORS = {"Y": "#F6B93B", "G": "#6AB04C", "H": "#3B7D3A"}
SKY = ["#4A90D9", "#5A9CE0", "#6AA8E6", "#7AB4EC", "#8AC0F0", "#9ACCF4", "#AAD8F8", "#BAE4FC"]
CELL, GAP, ORIGIN = 14, 2, 8


def main():
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">',
           '  <rect x="2" y="2" width="124" height="124" rx="18" ry="18" fill="#2E3440"/>']
    for y, row in enumerate(ROWS):
        for x, c in enumerate(row):
            fill = SKY[y] if c == "S" else COLORS[c]
            out.append(f'  <rect x="{ORIGIN + x * CELL + GAP // 2}" y="{ORIGIN + y * CELL + GAP // 2}" '
                       f'width="{CELL - GAP}" height="{CELL - GAP}" rx="2" fill="{fill}"/>')
    out.append("</svg>")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons", "kolvara.svg")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
