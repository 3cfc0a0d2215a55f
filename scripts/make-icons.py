#!/usr/bin/env python3
"""Draws the application's PNG images into resources/: the tab icons and the device
icons. Standard library only (zlib, struct); run from anywhere:

    python3 scripts/make-icons.py
"""
import math
import os
import struct
import zlib

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")


class Canvas:
    """RGBA pixels with a few anti-aliased-enough shape fills (4x4 supersampling)."""

    def __init__(self, width, height, background=(0, 0, 0, 0)):
        self.width, self.height = width, height
        self.pixels = [list(background) for _ in range(width * height)]

    def blend(self, x, y, color, coverage):
        if coverage <= 0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        r, g, b, a = color
        dst = self.pixels[y * self.width + x]
        if a == 0:  # a clear colour cuts a hole
            dst[3] = round(dst[3] * (1 - coverage))
            return
        alpha = a / 255 * coverage
        out_a = alpha + dst[3] / 255 * (1 - alpha)
        if out_a <= 0:
            return
        for i, c in enumerate((r, g, b)):
            dst[i] = round((c * alpha + dst[i] * dst[3] / 255 * (1 - alpha)) / out_a)
        dst[3] = round(out_a * 255)

    def fill(self, inside, color, box=None):
        """Paints every pixel whose area `inside(x, y)` covers, sampled 4x4."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        for y in range(max(0, int(y0)), min(self.height, int(math.ceil(y1)))):
            for x in range(max(0, int(x0)), min(self.width, int(math.ceil(x1)))):
                hits = sum(inside(x + (i + 0.5) / 4, y + (j + 0.5) / 4) for i in range(4) for j in range(4))
                self.blend(x, y, color, hits / 16)

    def rect(self, x, y, w, h, color, radius=0):
        def inside(px, py):
            if not (x <= px <= x + w and y <= py <= y + h):
                return False
            cx = min(max(px, x + radius), x + w - radius)
            cy = min(max(py, y + radius), y + h - radius)
            return (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2
        self.fill(inside, color, (x, y, x + w + 1, y + h + 1))

    def circle(self, cx, cy, r, color, inner=0):
        self.fill(lambda px, py: inner ** 2 <= (px - cx) ** 2 + (py - cy) ** 2 <= r ** 2, color,
                  (cx - r, cy - r, cx + r + 1, cy + r + 1))

    def arc(self, cx, cy, r, thickness, start, end, color):
        """A ring segment between two angles in degrees (0 = right, counter-clockwise, y up)."""
        def inside(px, py):
            d = math.hypot(px - cx, py - cy)
            if not (r - thickness / 2 <= d <= r + thickness / 2):
                return False
            angle = math.degrees(math.atan2(cy - py, px - cx)) % 360
            return start <= angle <= end
        self.fill(inside, color, (cx - r - thickness, cy - r - thickness, cx + r + thickness, cy + r + thickness))

    def polygon(self, points, color):
        def inside(px, py):
            result = False
            j = len(points) - 1
            for i, (xi, yi) in enumerate(points):
                xj, yj = points[j]
                if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
                    result = not result
                j = i
            return result
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.fill(inside, color, (min(xs), min(ys), max(xs) + 1, max(ys) + 1))

    def line(self, x0, y0, x1, y1, width, color):
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy)
        nx, ny = -dy / length * width / 2, dx / length * width / 2
        self.polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], color)

    def save(self, name):
        raw = b"".join(b"\x00" + bytes(v for p in self.pixels[y * self.width:(y + 1) * self.width] for v in p)
                       for y in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0))
               + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
        with open(os.path.join(RESOURCES, name), "wb") as out:
            out.write(png)


WHITE = (255, 255, 255, 255)
GREY = (150, 150, 150, 255)
DARK = (60, 60, 60, 255)
BLUE = (40, 110, 220, 255)
GREEN = (60, 200, 90, 255)


def tab_tivo():
    """A television with two antennae: the Share tab."""
    c = Canvas(30, 30)
    c.line(15, 9, 9, 2, 2, WHITE)
    c.line(15, 9, 21, 2, 2, WHITE)
    c.rect(3, 9, 24, 17, WHITE, radius=4)
    c.rect(6, 12, 18, 11, (0, 0, 0, 0), radius=2)
    c.save("tivo.png")


def tab_settings():
    """A gear: the Settings tab."""
    c = Canvas(30, 30)
    for k in range(8):
        a = math.radians(k * 45)
        c.line(15 + 8 * math.cos(a), 15 + 8 * math.sin(a), 15 + 13 * math.cos(a), 15 + 13 * math.sin(a), 5, WHITE)
    c.circle(15, 15, 10, WHITE, inner=4)
    c.save("settings-icon.png")


def tab_wifi():
    """Radio waves over a dot: the Devices tab."""
    c = Canvas(30, 30)
    for r in (7, 13, 19):
        c.arc(15, 25, r, 3, 45, 135, WHITE)
    c.circle(15, 25, 2.5, WHITE)
    c.save("wifi.png")


def tab_transfers():
    """An up and a down arrow: the Transfers tab."""
    c = Canvas(30, 30)
    c.polygon([(9, 3), (2, 12), (7, 12), (7, 27), (11, 27), (11, 12), (16, 12)], WHITE)
    c.polygon([(21, 27), (14, 18), (19, 18), (19, 3), (23, 3), (23, 18), (28, 18)], WHITE)
    c.save("transfers.png")


def device_tivo():
    """A recorder box with its display and a green light: a TiVo device."""
    c = Canvas(64, 64)
    c.rect(4, 22, 56, 22, DARK, radius=4)
    c.rect(4, 22, 56, 5, GREY, radius=2)
    c.rect(10, 31, 24, 8, (20, 20, 30, 255), radius=1)
    c.circle(48, 35, 3, GREEN)
    c.rect(8, 44, 6, 3, DARK)
    c.rect(50, 44, 6, 3, DARK)
    c.save("icon2.png")


def device_pc():
    """A monitor on a stand: a computer."""
    c = Canvas(64, 64)
    c.rect(6, 8, 52, 36, DARK, radius=3)
    c.rect(10, 12, 44, 28, BLUE)
    c.polygon([(27, 44), (37, 44), (40, 54), (24, 54)], GREY)
    c.rect(18, 54, 28, 4, GREY, radius=2)
    c.save("pc.png")


def device_phone():
    """A phone with its screen and home button: another phone running this system."""
    c = Canvas(64, 64)
    c.rect(18, 4, 28, 56, DARK, radius=6)
    c.rect(21, 12, 22, 38, BLUE)
    c.circle(32, 55, 2.5, GREY)
    c.rect(28, 7, 8, 2, GREY, radius=1)
    c.save("iphone.png")


if __name__ == "__main__":
    os.makedirs(RESOURCES, exist_ok=True)
    for draw in (tab_tivo, tab_settings, tab_wifi, tab_transfers, device_tivo, device_pc, device_phone):
        draw()
