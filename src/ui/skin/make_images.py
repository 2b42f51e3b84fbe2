#!/usr/bin/python3
"""Draws every image of the window skin, and on request a product folder's pictures
(logos, Progress-page banner and icon) from its name, brand and colour.

One flat style throughout: rounded shapes drawn at four times the size and scaled
down for clean edges, a blue accent (#1398F0, the combo's selection colour), a green
alternative for the big buttons, neutral greys for secondary controls. Text is drawn
at its final size so it stays crisp. Running it twice gives the same bytes.

Every image is drawn twice: at the skin's size ("name.png", for 100 %) and at twice
that size from the same shapes ("name@2x.png", which the kit uses above 100 %,
scaled down smoothly between 100 % and 200 %). The icon has its own sizes.

Usage: make_images.py                       (writes the skin's images into src/ui/skin/)
       make_images.py --product FOLDER --name NAME --brand BRAND [--colour #RRGGBB]
                      [--banner #BASE,#LIGHT]   (writes FOLDER's pictures)
"""
import argparse
import io
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
FONT_REGULAR = os.path.join(FONT_DIR, "DejaVuSans.ttf")
FONT_BOLD = os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf")

SS = 4  # supersampling factor for shapes
K = 1  # drawing scale: 1 for the skin's images, 2 for their @2x twins

# Palette.
BLUE = {"normal": "#1398F0", "hot": "#38A9F4", "pushed": "#0B7BC6", "disabled": "#A6D3F3"}
GREEN = {"normal": "#1FAE5B", "hot": "#33C26F", "pushed": "#178C48", "disabled": "#A5DBBB"}
INK = "#434549"  # the skin's dark text colour
MUTED = "#8A8F99"
FAINT = "#C9CCD2"
BORDER = "#A0A0A4"  # the edit box's frame
ACCENT = BLUE["normal"]


def rgba(colour, alpha=255):
    colour = colour.lstrip("#")
    return (int(colour[0:2], 16), int(colour[2:4], 16), int(colour[4:6], 16), alpha)


def save(img, folder, name):
    if K != 1:
        stem, ext = os.path.splitext(name)
        name = "%s@%dx%s" % (stem, K, ext)
    img.save(os.path.join(folder, name), optimize=False)


def new_image(w, h, colour):
    """A plain image of w x h final pixels at the drawing scale."""
    return Image.new("RGBA", (w * K, h * K), colour)


class Canvas:
    """A supersampled RGBA drawing; coordinates are in final pixels (floats allowed) at
    the skin's size, and the drawing scale K multiplies them."""

    def __init__(self, w, h, background=(0, 0, 0, 0)):
        self.w, self.h = w * K, h * K
        self.img = Image.new("RGBA", (self.w * SS, self.h * SS), background)
        self.layer = None

    @property
    def draw(self):
        # Each shape goes onto its own layer and is composited, so translucent fills
        # blend with what lies below instead of replacing it.
        if self.layer is not None:
            self.img.alpha_composite(self.layer)
        self.layer = Image.new("RGBA", self.img.size, (0, 0, 0, 0))
        return ImageDraw.Draw(self.layer)

    @staticmethod
    def _box(x0, y0, x1, y1):
        f = SS * K
        return (round(x0 * f), round(y0 * f), round(x1 * f) - 1, round(y1 * f) - 1)

    def rect(self, x0, y0, x1, y1, fill, radius=0.0, outline=None, width=1.0):
        self.draw.rounded_rectangle(
            self._box(x0, y0, x1, y1), radius=round(radius * SS * K), fill=fill,
            outline=outline, width=round(width * SS * K) if outline else 0)

    def ellipse(self, x0, y0, x1, y1, fill, outline=None, width=1.0):
        self.draw.ellipse(self._box(x0, y0, x1, y1), fill=fill, outline=outline,
                          width=round(width * SS * K) if outline else 0)

    def polyline(self, points, colour, width):
        pts = [(round(x * SS * K), round(y * SS * K)) for x, y in points]
        self.draw.line(pts, fill=colour, width=round(width * SS * K), joint="curve")
        r = width * SS * K / 2
        d = ImageDraw.Draw(self.layer)
        for x, y in (pts[0], pts[-1]):  # round caps, on the same layer as the line
            d.ellipse((x - r, y - r, x + r, y + r), fill=colour)

    def polygon(self, points, fill):
        self.draw.polygon([(round(x * SS * K), round(y * SS * K)) for x, y in points], fill=fill)

    def image(self):
        if self.layer is not None:
            self.img.alpha_composite(self.layer)
            self.layer = None
        return self.img.resize((self.w, self.h), Image.Resampling.LANCZOS)


def text(img, xy, s, size, colour, bold=False, anchor="la"):
    font = ImageFont.truetype(FONT_BOLD if bold else FONT_REGULAR, size * K)
    ImageDraw.Draw(img).text((xy[0] * K, xy[1] * K), s, font=font, fill=colour, anchor=anchor)


# ---------------------------------------------------------------- big buttons


def big_button(colour):
    """168 x 46, the size of Btn_Install and Btn_Run, so the kit draws it unscaled."""
    c = Canvas(168, 46)
    c.rect(0, 0, 168, 46, rgba(colour), radius=4)
    return c.image()


def interval_icon():
    """24 x 24 proceed mark drawn over the right end of the big button."""
    c = Canvas(24, 24)
    c.ellipse(2, 2, 22, 22, rgba("#FFFFFF", 56))
    c.polyline([(10.5, 7.5), (15, 12), (10.5, 16.5)], rgba("#FFFFFF"), 2.0)
    return c.image()


# ---------------------------------------------------------- secondary buttons


def grey_button(fill):
    """24 x 13; the skin takes the source 1,1,23,12 and stretches it, so flat inside."""
    return new_image(24, 13, rgba(fill))


def select_button(state):
    """31 x 30 browse button beside the folder box: frame and a folder glyph."""
    fills = {"normal": "#F6F7F8", "hot": "#EAF5FE", "pushed": "#D5EAFA", "disabled": "#F4F4F5"}
    frames = {"normal": BORDER, "hot": ACCENT, "pushed": BLUE["pushed"], "disabled": "#D4D6DA"}
    glyphs = {"normal": "#6B7079", "hot": ACCENT, "pushed": BLUE["pushed"], "disabled": FAINT}
    c = Canvas(31, 30)
    c.rect(0, 0, 31, 30, rgba(fills[state]), outline=rgba(frames[state]), width=1)
    g = rgba(glyphs[state])
    # folder: tab and body outlines
    c.polyline([(8.5, 20.5), (8.5, 10), (13, 10), (14.5, 11.8), (22.5, 11.8), (22.5, 20.5),
                (8.5, 20.5)], g, 1.5)
    c.polyline([(8.5, 14), (22.5, 14)], g, 1.5)
    return c.image()


# -------------------------------------------------------------------- caption


def caption_button(kind, state):
    """19 x 20 minimise and close buttons on the white banner."""
    c = Canvas(19, 20)
    backs = {"hot": "#EEF0F3", "pushed": "#DEE1E6"}
    glyph = {"normal": MUTED, "hot": INK, "pushed": INK, "disabled": "#D3D6DB"}[state]
    if kind == "close" and state in ("hot", "pushed"):
        c.rect(0, 0, 19, 20, rgba("#E5484D" if state == "hot" else "#C7373C"), radius=3)
        glyph = "#FFFFFF"
    elif state in backs:
        c.rect(0, 0, 19, 20, rgba(backs[state]), radius=3)
    g = rgba(glyph)
    if kind == "close":
        c.polyline([(5.5, 6), (13.5, 14)], g, 1.4)
        c.polyline([(13.5, 6), (5.5, 14)], g, 1.4)
    else:
        c.polyline([(5.5, 10.5), (13.5, 10.5)], g, 1.4)
    return c.image()


# ------------------------------------------------------------------ check box


def check_box(state):
    """23 x 23; the skin takes the source 1,1,22,22 (a 21 x 21 cell)."""
    c = Canvas(23, 23)
    x0, y0, x1, y1 = 3.5, 3.5, 19.5, 19.5  # 16 px box centred in the cell
    if state == "checked":
        c.rect(x0, y0, x1, y1, rgba(ACCENT), radius=3)
        c.polyline([(7.3, 11.6), (10.2, 14.5), (15.8, 8.6)], rgba("#FFFFFF"), 2.0)
    else:
        frame = {"normal": "#B4B8C0", "hot": ACCENT, "disabled": "#D8DADE"}[state]
        fill = "#F1F2F4" if state == "disabled" else "#FFFFFF"
        c.rect(x0, y0, x1, y1, rgba(frame), radius=3)
        c.rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, rgba(fill), radius=2)
    return c.image()


# ---------------------------------------------------------------------- combo


def combo_face(state):
    """40 x 31 combo face; the skin's corner 2,2,24,2 keeps the frame and the 24 px
    arrow cell and stretches the middle."""
    frames = {"normal": BORDER, "hot": ACCENT, "pushed": BLUE["pushed"], "disabled": "#D4D6DA"}
    fills = {"normal": "#FFFFFF", "hot": "#FFFFFF", "pushed": "#F3F9FE", "disabled": "#F4F4F5"}
    arrows = {"normal": "#6B7079", "hot": ACCENT, "pushed": BLUE["pushed"], "disabled": FAINT}
    c = Canvas(40, 31)
    c.rect(0, 0, 40, 31, rgba(frames[state]), radius=2)
    c.rect(1, 1, 39, 30, rgba(fills[state]), radius=1)
    cx, cy = 40 - 12, 15.5
    c.polyline([(cx - 4, cy - 2), (cx, cy + 2), (cx + 4, cy - 2)], rgba(arrows[state]), 1.6)
    return c.image()


# ------------------------------------------------------------------- chevrons


def chevron(direction):
    if direction in ("down", "up"):
        c = Canvas(12, 8)
        ys = (2, 6) if direction == "down" else (6, 2)
        c.polyline([(2, ys[0]), (6, ys[1]), (10, ys[0])], rgba("#6B7079"), 1.6)
    else:
        c = Canvas(8, 12)
        c.polyline([(2.5, 2), (6, 6), (2.5, 10)], rgba("#6B7079"), 1.6)
    return c.image()


# ------------------------------------------------------------------- progress


def progress(colour):
    """630 x 9, the bar's own size: a rounded track, or the same shape filled."""
    c = Canvas(630, 9)
    c.rect(0, 0, 630, 9, rgba(colour), radius=4.5)
    return c.image()


# --------------------------------------------------------------------- brands


def brand_banner(brand, base, light):
    """650 x 320 picture shown in place of the advertising view."""
    c = Canvas(650, 320, rgba(base))
    # soft flat discs in a lighter tint for depth
    c.ellipse(420, -140, 820, 260, rgba(light, 70))
    c.ellipse(500, 150, 760, 410, rgba(light, 55))
    c.ellipse(-120, 200, 160, 480, rgba(light, 45))
    # a large product mark on the right
    c.rect(468, 94, 600, 226, rgba("#FFFFFF", 40), radius=30)
    c.rect(484, 110, 584, 210, rgba("#FFFFFF"), radius=22)
    arrow = rgba(base)
    c.polyline([(534, 132), (534, 178)], arrow, 9)
    c.polyline([(514, 160), (534, 180), (554, 160)], arrow, 9)
    c.polyline([(510, 192), (558, 192)], arrow, 7)
    img = c.image()
    text(img, (56, 118), brand, 44, rgba("#FFFFFF"), bold=True)
    text(img, (58, 180), "Fast, safe and simple to set up.", 17, rgba("#FFFFFF", 230))
    text(img, (58, 208), "Your software is on its way.", 17, rgba("#FFFFFF", 190))
    return img


# ---------------------------------------------------------- product pictures


def product_mark(size, colour=ACCENT):
    """The sample product's rounded mark: an arrow into a tray."""
    c = Canvas(size, size)
    s = size / 64.0
    c.rect(2 * s, 2 * s, 62 * s, 62 * s, rgba(colour), radius=14 * s)
    w = rgba("#FFFFFF")
    stroke = max(5.5 * s, 1.6)
    c.polyline([(32 * s, 14 * s), (32 * s, 38 * s)], w, stroke)
    c.polyline([(22 * s, 29 * s), (32 * s, 39 * s), (42 * s, 29 * s)], w, stroke)
    c.polyline([(18 * s, 48 * s), (46 * s, 48 * s)], w, max(4.5 * s, 1.4))
    return c.image()


def product_logo(name, brand, colour):
    """318 x 83 product logo on the white banner (PNG resource 104)."""
    img = new_image(318, 83, (0, 0, 0, 0))
    img.alpha_composite(product_mark(68, colour), (6 * K, 7 * K))
    text(img, (90, 38), name, 31, rgba("#2D3440"), bold=True, anchor="ls")
    text(img, (92, 62), "by " + brand, 15, rgba(MUTED), anchor="ls")
    return img


def caption_logo(brand, colour):
    """111 x 10 caption mark (PNG resource 108)."""
    img = new_image(111, 10, (0, 0, 0, 0))
    img.alpha_composite(product_mark(10, colour), (0, 0))
    text(img, (15, 9), brand.upper(), 9, rgba(MUTED), bold=True, anchor="ls")
    return img


def icon(path, colour=ACCENT):
    """The product icon: BMP entries for the small sizes, which every Windows version and
    Wine read, and the 256 px entry as PNG (a quarter megabyte less in the installer;
    Windows reads PNG entries since Vista, Wine too)."""
    small = [16, 24, 32, 48]
    entries = []
    for n in small:
        one = io.BytesIO()
        product_mark(n, colour).save(one, format="ICO", sizes=[(n, n)], bitmap_format="bmp")
        data = one.getvalue()
        size, offset = struct.unpack_from("<II", data, 6 + 8)
        entries.append((n, 32, data[offset:offset + size]))
    png = io.BytesIO()
    product_mark(256, colour).save(png, format="PNG", optimize=True)
    entries.append((256, 32, png.getvalue()))
    out = bytearray(struct.pack("<HHH", 0, 1, len(entries)))
    offset = 6 + 16 * len(entries)
    for n, bits, data in entries:
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, bits, len(data), offset)
        offset += len(data)
    for _, _, data in entries:
        out += data
    with open(path, "wb") as f:
        f.write(bytes(out))


# ----------------------------------------------------------------------- main


def draw_all():
    skin = HERE
    states = ("normal", "hot", "pushed", "disabled")
    for colours, suffix in ((BLUE, "_blue"), (GREEN, "_green"), (GREEN, "")):
        # the suffix-less set is the skin's own default before the colour is chosen
        for st in states:
            save(big_button(colours[st]), skin, "btn_%s%s.png" % (st, suffix))
    save(interval_icon(), skin, "btn_interval.png")
    greys = {"normal": "#F6F7F8", "hot": "#ECEEF1", "pushed": "#DFE2E6", "disabled": "#F4F4F5"}
    for st in states:
        save(grey_button(greys[st]), skin, "btn_%s_1.png" % st)
        save(select_button(st), skin, "select_%s.png" % st)
        save(caption_button("close", st), skin, "close_%s.png" % st)
        save(caption_button("minimal", st), skin, "minimal_%s.png" % st)
    for st in ("normal", "hot", "checked", "disabled"):
        save(check_box(st), skin, "box_%s.png" % st)
    save(combo_face("normal"), skin, "dn_cb_nor.png")
    for st, short in (("normal", "nor"), ("hot", "hot"), ("pushed", "pushed"),
                      ("disabled", "disabled")):
        save(combo_face(st), skin, "down_cb_%s.png" % short)
    save(chevron("down"), skin, "Down.png")
    save(chevron("up"), skin, "Up.png")
    save(chevron("right"), skin, "right.png")
    save(progress("#E4E7EC"), skin, "progress_background.png")
    save(progress(ACCENT), skin, "progress_fore.png")
    save(new_image(4, 1, rgba("#EEEEEE")), skin, "separator_background.png")
    # the maker's own banner: the default brand's picture
    save(brand_banner("Pelmarch", "#1398F0", "#7CCBFA"), skin, "pelmarch.png")


def lighter(colour, amount=0.45):
    r, g, b, _ = rgba(colour)
    return "#%02X%02X%02X" % tuple(int(c + (255 - c) * amount) for c in (r, g, b))


def draw_product(folder, name, brand, colour, banner):
    """A product folder's logos and banner (banner.png, which the build packs into the
    skin under the brand's image name)."""
    base, light = banner
    save(brand_banner(brand, base, light), folder, "banner.png")
    save(product_logo(name, brand, colour), folder, "logo.png")
    save(caption_logo(brand, colour), folder, "caption_logo.png")


def main():
    global K
    parser = argparse.ArgumentParser()
    parser.add_argument("--product", help="product folder to draw the pictures of")
    parser.add_argument("--name", help="product name on the logo")
    parser.add_argument("--brand", help="brand on the logos and the banner")
    parser.add_argument("--colour", default=ACCENT, help="the product mark's colour")
    parser.add_argument("--banner", help="banner base and light colour, BASE,LIGHT "
                        "(default: the colour and a lighter tint of it)")
    args = parser.parse_args()
    for font in (FONT_REGULAR, FONT_BOLD):
        if not os.path.exists(font):
            sys.exit("missing font %s (fonts-dejavu-core)" % font)
    if args.product:
        if not args.name or not args.brand:
            sys.exit("--product needs --name and --brand")
        banner = args.banner.split(",") if args.banner else (args.colour, lighter(args.colour))
        for K in (1, 2):
            draw_product(args.product, args.name, args.brand, args.colour, banner)
        K = 1
        icon(os.path.join(args.product, "icon.ico"), args.colour)
        return
    for K in (1, 2):
        draw_all()


if __name__ == "__main__":
    main()
