#!/usr/bin/python3
"""Draws the sample product's logo, caption logo and icon (flat, no external assets)."""
import os
from PIL import Image, ImageDraw

here = os.path.dirname(os.path.abspath(__file__))

def logo():
    img = Image.new("RGBA", (318, 83), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((0, 8, 66, 74), radius=14, fill=(0, 152, 239, 255))
    d.polygon([(20, 24), (20, 58), (50, 41)], fill=(255, 255, 255, 255))
    d.text((82, 22), "Sample Tool", fill=(45, 52, 64, 255))
    d.text((82, 46), "by Brandname", fill=(120, 128, 140, 255))
    img.save(os.path.join(here, "logo.png"))

def caption():
    img = Image.new("RGBA", (111, 10), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rectangle((0, 0, 9, 9), fill=(0, 152, 239, 255))
    img.save(os.path.join(here, "caption_logo.png"))

def icon():
    img = Image.new("RGBA", (256, 256), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((8, 8, 248, 248), radius=48, fill=(0, 152, 239, 255))
    d.polygon([(90, 64), (90, 192), (196, 128)], fill=(255, 255, 255, 255))
    img.save(os.path.join(here, "icon.ico"), sizes=[(16, 16), (32, 32), (48, 48), (256, 256)])

if __name__ == "__main__":
    logo(); caption(); icon()
