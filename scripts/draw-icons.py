#!/usr/bin/env python3
"""Draws the client's flat icons into src/vexoDMC/img.

Each icon is a small SVG drawing on a 64 x 64 grid in the client's theme colour (#1976D2); the icons of
"buttons" stand on the theme-coloured push buttons and are drawn in white instead (marks of outside
services keep their own colours); rsvg-convert (Debian package librsvg2-bin) renders it at the size its
folder uses. The PNG files are committed; run this again after changing a drawing:

    scripts/draw-icons.py            # every icon drawn here
    scripts/draw-icons.py filter     # only icons whose path contains "filter"
"""
import os
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "vexoDMC", "img")
THEME = "#1976D2"
RED = "#E53935"
SIZES = {"archive": 48, "buttons": 64, "detectors": 64, "player": 64, "social": 64, "tabBar": 32,
         "tiles": 128, "toolBar": 48}


def stroke(d, colour=THEME, width=6):
    return (f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="{width}" '
            'stroke-linecap="round" stroke-linejoin="round"/>')


def fill(d, colour=THEME):
    return f'<path d="{d}" fill="{colour}"/>'


def circle(cx, cy, r, colour=THEME, width=0):
    if width:
        return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="none" stroke="{colour}" stroke-width="{width}"/>'
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{colour}"/>'


def rect(x, y, w, h, colour=THEME, rx=0, width=0):
    if width:
        return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{rx}" fill="none" '
                f'stroke="{colour}" stroke-width="{width}"/>')
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{rx}" fill="{colour}"/>'


def text(x, y, size, body, colour="#FFFFFF", weight="bold"):
    return (f'<text x="{x}" y="{y}" font-family="DejaVu Sans" font-size="{size}" font-weight="{weight}" '
            f'text-anchor="middle" fill="{colour}">{body}</text>')


# A camera body with its lens cone, the shape several icons build on.
CAMERA = rect(6, 20, 36, 26, rx=4) + fill("M42 28 L58 20 L58 46 L42 38 Z")


def badge(inner, colour=THEME):
    """A small disc at the bottom right that carries a sign (plus, cross, pencil)."""
    return circle(48, 48, 14, "#FFFFFF") + circle(48, 48, 11, colour) + inner


def panels(cells):
    """A layout icon: cells given as (x, y, w, h) on the 64 grid."""
    return "".join(rect(x + 1, y + 1, w - 2, h - 2, "#0D47A1") for x, y, w, h in cells)


def grid(n):
    step = 64 / n
    return panels([(i * step, j * step, step, step) for i in range(n) for j in range(n)])


ICONS = {
    # Archive player controls.
    "archive/backward": fill("M34 14 L10 32 L34 50 Z") + fill("M56 14 L32 32 L56 50 Z"),
    "archive/forward": fill("M8 14 L32 32 L8 50 Z") + fill("M30 14 L54 32 L30 50 Z"),
    "archive/stop": rect(14, 14, 36, 36, rx=3),
    "archive/polzunok_top": fill("M12 6 L52 6 L52 34 L32 58 L12 34 Z"),
    # Tool bar and form buttons.
    "buttons/add_device": CAMERA + badge(stroke("M48 42 L48 54 M42 48 L54 48", "#FFFFFF", 4)),
    "buttons/edit_device": CAMERA + badge(stroke("M43 53 L53 43", "#FFFFFF", 4)),
    "buttons/del_device": CAMERA + badge(stroke("M43 43 L53 53 M53 43 L43 53", "#FFFFFF", 4), RED),
    "buttons/search_device": CAMERA + circle(44, 44, 10, "#FFFFFF") + circle(44, 44, 8, THEME, 4)
    + stroke("M50 50 L60 60", THEME, 5),
    "buttons/camera-select4": CAMERA + badge(stroke("M42 48 L46 52 L54 43", "#FFFFFF", 4)),
    "buttons/angle-arrow-down": stroke("M14 24 L32 42 L50 24", THEME, 7),
    "buttons/filter": fill("M6 8 L58 8 L38 32 L38 54 L26 60 L26 32 Z"),
    "buttons/google_logo": circle(32, 32, 28, THEME) + text(32, 45, 38, "G"),
    "buttons/online_access": circle(32, 32, 24, THEME, 5) + stroke("M8 32 L56 32", THEME, 4)
    + '<ellipse cx="32" cy="32" rx="11" ry="24" fill="none" stroke="%s" stroke-width="4"/>' % THEME,
    "buttons/path": fill("M4 14 L24 14 L30 20 L60 20 L60 54 L4 54 Z"),
    "buttons/search_path": fill("M4 14 L24 14 L30 20 L60 20 L60 54 L4 54 Z") + circle(38, 38, 11, "#FFFFFF")
    + circle(38, 38, 8, THEME, 4) + stroke("M44 44 L52 52", "#FFFFFF", 5),
    "buttons/pwd": rect(12, 28, 40, 30, rx=4) + stroke("M20 28 L20 20 A12 12 0 0 1 44 20 L44 28", THEME, 6)
    + circle(32, 42, 5, "#FFFFFF"),
    "buttons/rotate-to-left": stroke("M22 14 A22 22 0 1 1 12 40", THEME, 6) + fill("M10 4 L30 12 L14 28 Z"),
    "buttons/rotate-to-right": stroke("M42 14 A22 22 0 1 0 52 40", THEME, 6) + fill("M54 4 L34 12 L50 28 Z"),
    "buttons/save": fill("M8 8 L48 8 L56 16 L56 56 L8 56 Z") + rect(18, 8, 24, 16, "#FFFFFF")
    + rect(16, 34, 32, 22, "#FFFFFF"),
    "buttons/settings": circle(32, 32, 17, THEME, 10)
    + "".join(f'<rect x="28" y="4" width="8" height="12" fill="{THEME}" transform="rotate({a} 32 32)"/>'
              for a in range(0, 360, 45)),
    "buttons/settings_flat_icon": circle(32, 32, 20, THEME) + circle(32, 32, 8, "#FFFFFF")
    + "".join(f'<rect x="27" y="2" width="10" height="14" fill="{THEME}" transform="rotate({a} 32 32)"/>'
              for a in range(0, 360, 60)),
    "buttons/stop": rect(12, 12, 40, 40, rx=4),
    "buttons/stretch": stroke("M6 32 L58 32", THEME, 5) + fill("M4 32 L16 22 L16 42 Z")
    + fill("M60 32 L48 22 L48 42 Z") + rect(4, 6, 4, 52) + rect(56, 6, 4, 52),
    "buttons/swap-horizontal-orientation-arrows": stroke("M8 22 L52 22 M40 12 L52 22 L40 32", THEME, 5)
    + stroke("M56 44 L12 44 M24 34 L12 44 L24 54", THEME, 5),
    "buttons/switch-vertical-orientation-arrows": stroke("M22 56 L22 12 M12 24 L22 12 L32 24", THEME, 5)
    + stroke("M44 8 L44 52 M34 40 L44 52 L54 40", THEME, 5),
    "buttons/telegram": circle(32, 32, 28, THEME) + fill("M14 31 L48 17 L42 48 L32 40 L26 46 L26 37 Z", "#FFFFFF")
    + stroke("M26 37 L44 22", THEME, 3),
    "buttons/test": circle(32, 32, 26, THEME, 5) + stroke("M20 33 L29 42 L45 24", THEME, 6),
    "buttons/youtube": rect(4, 12, 56, 40, RED, rx=12) + fill("M26 22 L44 32 L26 42 Z", "#FFFFFF"),
    # Detector panels.
    "detectors/motion": CAMERA + stroke("M6 12 L18 12 M2 6 L12 6", THEME, 3),
    "detectors/object": rect(10, 10, 44, 44, THEME, rx=2, width=5) + rect(22, 22, 20, 20, rx=2),
    "detectors/face": circle(32, 28, 14) + fill("M8 60 C8 42 56 42 56 60 Z"),
    "detectors/face_recognition": circle(32, 30, 12) + fill("M14 56 C14 42 50 42 50 56 Z")
    + stroke("M4 16 L4 4 L16 4 M48 4 L60 4 L60 16 M60 48 L60 60 L48 60 M16 60 L4 60 L4 48", THEME, 4),
    "detectors/license_plate": rect(4, 18, 56, 28, THEME, rx=4, width=4) + text(32, 39, 17, "A123", THEME),
    "detectors/people_counter": circle(20, 20, 9) + fill("M4 50 C4 32 36 32 36 50 Z") + circle(44, 22, 8)
    + fill("M30 52 C30 36 60 36 60 52 Z"),
    "detectors/queue": "".join(circle(x, 22, 7) + fill(f"M{x - 10} 52 C{x - 10} 34 {x + 10} 34 {x + 10} 52 Z")
                               for x in (12, 32, 52)),
    "detectors/abandoned": fill("M14 26 L50 26 L54 56 L10 56 Z") + stroke("M24 26 L24 18 L40 18 L40 26", THEME, 4)
    + circle(48, 14, 9, RED) + rect(47, 8, 2, 7, "#FFFFFF") + rect(47, 17, 2, 2, "#FFFFFF"),
    "detectors/fire": fill("M32 4 C44 20 54 28 50 44 C48 54 40 60 32 60 C24 60 14 54 14 42 C14 32 22 28 24 18 "
                           "C30 26 30 30 34 32 C36 24 36 14 32 4 Z", "#F4511E")
    + fill("M32 36 C38 42 42 48 38 54 C36 58 28 58 26 54 C24 48 28 44 32 36 Z", "#FFB300"),
    # Player.
    "player/play_button": circle(32, 32, 28, THEME) + fill("M26 18 L46 32 L26 46 Z", "#FFFFFF"),
    "player/play_text": rect(2, 16, 60, 32, THEME, rx=8) + text(32, 39, 18, "PLAY"),
    # Social services: letter marks of our own.
    "social/fb_logo": rect(4, 4, 56, 56, THEME, rx=10) + text(32, 50, 44, "f"),
    "social/go_logo": circle(32, 32, 28, "#E53935") + text(32, 45, 36, "G"),
    "social/tw_logo": circle(32, 32, 28, "#29B6F6") + text(32, 45, 36, "t"),
    "social/vk_logo": rect(4, 4, 56, 56, "#4A76A8", rx=14) + text(32, 42, 26, "vk"),
    # Tab bar: the sync of devices.
    "tabBar/syncDevice": stroke("M10 28 A22 22 0 0 1 50 20", THEME, 5) + fill("M56 6 L56 26 L38 22 Z")
    + stroke("M54 36 A22 22 0 0 1 14 44", THEME, 5) + fill("M8 58 L8 38 L26 42 Z"),
    # Tiles: a camera streaming to the video service.
    "tiles/youtube_logo": rect(4, 14, 56, 36, RED, rx=10) + fill("M26 22 L42 32 L26 42 Z", "#FFFFFF"),
}


# Marks of outside services: their colours stay on any surface.
OWN_COLOURS = {"buttons/google_logo", "buttons/telegram", "buttons/youtube"}


def on_button(body):
    """The drawing in white on the theme colour: the two colours change places."""
    return body.replace(THEME, "#000001").replace("#FFFFFF", THEME).replace("#000001", "#FFFFFF")


def svg(body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">'
            + body + "</svg>")


def main():
    pick = sys.argv[1] if len(sys.argv) > 1 else ""
    for name, body in sorted(ICONS.items()):
        if pick not in name:
            continue
        folder = name.split("/")[0]
        out = os.path.join(ROOT, name + ".png")
        os.makedirs(os.path.dirname(out), exist_ok=True)
        size = str(SIZES[folder])
        if folder == "buttons" and name not in OWN_COLOURS:
            body = on_button(body)
        subprocess.run(["rsvg-convert", "-w", size, "-h", size, "-o", out], input=svg(body).encode(),
                       check=True)
        print(out)


if __name__ == "__main__":
    main()
