#!/usr/bin/env python3
"""Writes the colour tables res/xml/501.xml ... res/xml/531.xml.

Each table has 256 entries; entry k is the colour of windowed grey level k.
Most tables are piecewise-linear ramps through a few control colours; a few
are built from hue or wavelength.  Rows that other code relies on are pinned
as control points, and check_pinned_rows() refuses to write tables that miss them.

Usage: python3 res/tools/make_colour_tables.py [output folder]   (default: res/xml)
"""
import colorsys
import math
import os
import sys

N = 256


def clamp8(v):
    return max(0, min(255, int(math.floor(v + 0.5))))


def ramp(points):
    """Linear interpolation through (index, red, green, blue) control points."""
    points = sorted(points)
    assert points[0][0] == 0 and points[-1][0] == N - 1, points
    table = []
    for k in range(N):
        for (k0, *c0), (k1, *c1) in zip(points, points[1:]):
            if k0 <= k <= k1:
                t = 0.0 if k1 == k0 else (k - k0) / (k1 - k0)
                table.append(tuple(clamp8(a + (b - a) * t) for a, b in zip(c0, c1)))
                break
    return table


def hue_wheel(start_deg, end_deg, value=lambda t: 1.0, saturation=1.0):
    table = []
    for k in range(N):
        t = k / (N - 1)
        h = ((start_deg + (end_deg - start_deg) * t) % 360.0) / 360.0
        r, g, b = colorsys.hsv_to_rgb(h, saturation, value(t))
        table.append((clamp8(r * 255), clamp8(g * 255), clamp8(b * 255)))
    return table


def spectrum():
    """Visible wavelengths 380 to 700 nm, dimmed towards both ends of the eye's range."""
    table = []
    for k in range(N):
        w = 380.0 + 320.0 * k / (N - 1)
        if w < 440:
            r, g, b = -(w - 440) / 60, 0.0, 1.0
        elif w < 490:
            r, g, b = 0.0, (w - 440) / 50, 1.0
        elif w < 510:
            r, g, b = 0.0, 1.0, -(w - 510) / 20
        elif w < 580:
            r, g, b = (w - 510) / 70, 1.0, 0.0
        elif w < 645:
            r, g, b = 1.0, -(w - 645) / 65, 0.0
        else:
            r, g, b = 1.0, 0.0, 0.0
        if w < 420:
            f = 0.3 + 0.7 * (w - 380) / 40
        elif w > 680:
            f = 0.3 + 0.7 * (700 - w) / 20
        else:
            f = 1.0
        table.append(tuple(clamp8(255 * (c * f) ** 0.8) if c > 0 else 0 for c in (r, g, b)))
    return table


def stern():
    """Red flashes up at the bottom, then climbs again; green is linear; blue rises, falls and rises."""
    table = []
    for k in range(N):
        t = k / (N - 1)
        r = t / 0.0547 if t < 0.0547 else max(0.25, 1.0 - (t - 0.0547) / 0.2) if t < 0.25 else 0.25 + 0.75 * (t - 0.25) / 0.75
        g = t
        b = t / 0.5 if t < 0.5 else max(0.0, 1.0 - (t - 0.5) / 0.235) if t < 0.735 else (t - 0.735) / 0.265
        table.append((clamp8(r * 255), clamp8(g * 255), clamp8(b * 255)))
    return table


def gray_rainbow():
    """Grey for the lower half, then a rainbow from blue to red over the upper half."""
    lower = [(k, k, k) for k in range(128)]
    upper = ramp([(0, 0, 0, 255), (40, 0, 255, 255), (64, 0, 255, 0),
                  (88, 255, 255, 0), (127, 255, 0, 0), (255, 255, 0, 0)])[:128]
    # Blend over the first entries of the rainbow so the hand-over has no hard step in brightness.
    out = lower
    for i, c in enumerate(upper):
        a = min(1.0, i / 16.0)
        g = 127
        out.append(tuple(clamp8(g * (1 - a) + x * a) for x in c))
    return out


def cardiac():
    """A closed loop of hues starting and ending at the same green."""
    start = (73, 193, 3)
    h0, s0, v0 = colorsys.rgb_to_hsv(*(c / 255 for c in start))
    table = []
    for k in range(N):
        t = k / (N - 1)
        h = (h0 - t) % 1.0  # green -> yellow -> red -> magenta -> blue -> cyan -> green
        v = v0 * (1.0 - 0.25 * math.sin(math.pi * t))
        r, g, b = colorsys.hsv_to_rgb(h, s0, v)
        table.append((clamp8(r * 255), clamp8(g * 255), clamp8(b * 255)))
    table[0] = table[-1] = start
    return table


# id: (menu name, "Type" attribute, entries as (red, green, blue))
TABLES = {
    501: ("BlackBody", "BlackBody", ramp([(0, 0, 0, 0), (80, 160, 16, 0), (150, 240, 96, 0),
                                          (210, 255, 200, 40), (255, 255, 255, 255)])),
    502: ("Bones", "Bones", ramp([(0, 0, 0, 0), (96, 84, 84, 116), (192, 168, 199, 199),
                                  (255, 255, 255, 255)])),
    503: ("Cardiac", "Cardiac", cardiac()),
    504: ("ColdMetalNeuro", "ColdMetalNeuro", ramp([(0, 0, 0, 0), (85, 0, 30, 170), (170, 40, 190, 255),
                                                    (255, 255, 255, 255)])),
    505: ("WarmMetal", "Color", ramp([(0, 0, 0, 0), (70, 110, 40, 20), (150, 230, 130, 50),
                                      (210, 255, 215, 150), (255, 255, 255, 255)])),
    506: ("Flow", "Flow", ramp([(0, 0, 255, 255), (64, 0, 0, 255), (128, 0, 0, 0),
                                (192, 255, 0, 0), (255, 255, 255, 0)])),
    507: ("Gray", "Gray", [(k, k, k) for k in range(N)]),
    508: ("GrayInverse", "Gray", [(255 - k,) * 3 for k in range(N)]),
    509: ("GrayRainbow", "GrayRainbow", gray_rainbow()),
    510: ("HotGreen", "HotGreen", ramp([(0, 0, 0, 0), (110, 0, 170, 0), (180, 150, 255, 30),
                                      (255, 255, 255, 255)])),
    511: ("HotIron", "HotIron", [(min(255, 2 * k), max(0, 2 * k - 255), max(0, 4 * k - 765)) for k in range(N)]),
    512: ("HotMetal", "HotMetal", ramp([(0, 0, 0, 0), (128, 179, 0, 0), (182, 255, 72, 0),
                                      (255, 255, 255, 251)])),
    513: ("HotMetalNeuro", "HotMetalBold", ramp([(0, 0, 0, 0), (64, 150, 0, 0), (128, 255, 90, 0),
                                                (192, 255, 210, 40), (255, 255, 255, 255)])),
    514: ("HUE1", "HUE1", hue_wheel(0.0, 300.0)),
    515: ("HUE2", "HUE2", hue_wheel(240.0, -60.0, value=lambda t: min(1.0, 0.15 + 1.7 * t))),
    516: ("InvRainbow", "Inv_Rainbow1", ramp([(0, 255, 0, 0), (51, 255, 255, 0), (102, 0, 255, 0),
                                             (153, 0, 255, 255), (204, 0, 0, 255), (255, 128, 0, 255)])),
    517: ("Ired", "ired", ramp([(0, 255, 255, 255), (170, 255, 0, 0), (255, 128, 0, 0)])),
    518: ("JET", "JET", ramp([(0, 17, 5, 142), (32, 0, 0, 255), (96, 0, 255, 255), (128, 136, 251, 125),
                             (160, 255, 255, 0), (224, 255, 0, 0), (255, 131, 12, 6)])),
    519: ("Muscles", "MusclesBones", ramp([(0, 0, 0, 0), (80, 120, 20, 20), (160, 220, 100, 90),
                                           (220, 240, 200, 180), (255, 255, 255, 255)])),
    520: ("NIH", "NIH", ramp([(0, 0, 0, 0), (40, 110, 0, 160), (80, 0, 0, 255), (120, 0, 200, 255),
                              (150, 0, 255, 0), (190, 255, 255, 0), (230, 255, 0, 0), (255, 255, 0, 0)])),
    521: ("NullNeuro", "NULL", [(212, 213, 213)] * N),
    522: ("Perfusion", "Perfusion", ramp([(0, 0, 0, 0), (50, 0, 0, 200), (100, 0, 200, 100),
                                          (150, 230, 230, 0), (205, 255, 40, 0), (255, 255, 255, 255)])),
    523: ("Rainbow1", "Rainbow1", ramp([(0, 128, 0, 255), (51, 0, 0, 255), (102, 0, 255, 255),
                                        (153, 0, 255, 0), (204, 255, 255, 0), (255, 255, 0, 0)])),
    524: ("Rainbow2", "Rainbow2", ramp([(0, 0, 0, 0), (36, 100, 0, 150), (73, 0, 0, 255), (109, 0, 255, 255),
                                        (146, 0, 255, 0), (182, 255, 255, 0), (219, 255, 0, 0),
                                        (255, 255, 255, 255)])),
    525: ("Rainbow3", "Rainbow3", ramp([(0, 0, 0, 255), (51, 0, 255, 255), (102, 0, 255, 0),
                                        (153, 255, 255, 0), (204, 255, 0, 0), (255, 255, 0, 255)])),
    526: ("Ratio", "Ratio", ramp([(0, 0, 0, 160), (64, 60, 110, 255), (128, 255, 255, 255),
                                  (192, 255, 110, 60), (255, 160, 0, 0)])),
    527: ("RedVessels", "RedVessels", ramp([(0, 0, 0, 0), (160, 160, 160, 160), (200, 200, 40, 30),
                                            (255, 255, 90, 70)])),
    528: ("Spectrum", "Spectrum", spectrum()),
    529: ("Stern", "Stern", stern()),
    530: ("UCLA", "UCLA", ramp([(0, 0, 0, 0), (40, 0, 0, 120), (85, 150, 0, 170), (130, 230, 0, 60),
                                (175, 255, 120, 0), (220, 255, 230, 0), (255, 255, 255, 255)])),
    531: ("WarmBody", "HotMetal", ramp([(0, 0, 0, 0), (100, 180, 40, 0), (180, 255, 150, 30),
                                       (230, 255, 220, 120), (255, 255, 250, 220)])),
}

# Rows other code and users rely on: (id, entry) -> (red, green, blue).
PINNED = {
    (507, 0): (0, 0, 0), (507, 128): (128, 128, 128), (507, 255): (255, 255, 255),
    (508, 0): (255, 255, 255), (508, 128): (127, 127, 127), (508, 255): (0, 0, 0),
    (512, 0): (0, 0, 0), (512, 128): (179, 0, 0), (512, 255): (255, 255, 251),
    (518, 0): (17, 5, 142), (518, 128): (136, 251, 125), (518, 255): (131, 12, 6),
    (503, 0): (73, 193, 3), (503, 255): (73, 193, 3),
}


def check_pinned_rows():
    for tid, (_, _, entries) in TABLES.items():
        assert len(entries) == N, (tid, len(entries))
        assert all(0 <= c <= 255 for e in entries for c in e), tid
    for (tid, k), rgb in PINNED.items():
        assert TABLES[tid][2][k] == rgb, (tid, k, TABLES[tid][2][k], rgb)
    assert all(e == (212, 213, 213) for e in TABLES[521][2])


def write_table(folder, tid):
    name, type_attr, entries = TABLES[tid]
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             '<!-- %s: entry k is the colour of windowed grey level k (written by res/tools/make_colour_tables.py) -->' % name,
             '<LUT Type="%s" ColorLevel="256">' % type_attr]
    lines += ['  <Color Blue="%d" Green="%d" Red="%d" />' % (b, g, r) for r, g, b in entries]
    lines.append('</LUT>')
    data = '\ufeff' + '\r\n'.join(lines) + '\r\n'
    with open(os.path.join(folder, '%d.xml' % tid), 'wb') as f:
        f.write(data.encode('utf-8'))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'xml')
    assert sorted(TABLES) == list(range(501, 532))
    check_pinned_rows()
    for tid in sorted(TABLES):
        write_table(folder, tid)


if __name__ == '__main__':
    main()
