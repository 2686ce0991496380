#!/usr/bin/env python3
"""Writes the BMP, PNG and GIF fixtures of the picture-format tests.

Each file is built byte by byte here, independently of the library and of
the codec libraries, in one of the variants other programs produce. The
tests decode them and compare with Qt's decoders and with the pixel values
this script puts in. Run from this folder: python3 make_fixtures.py
"""
import struct
import zlib

W, H = 13, 7


def rgb(x, y):
    """The colour of pixel (x, y) in the full-colour fixtures."""
    return ((x * 19 + 7) & 255, (y * 37 + 11) & 255, ((x + y) * 23 + 5) & 255)


def index(x, y, colours):
    return (x * 3 + y * 5) % colours


def palette(n):
    return [((i * 67 + 13) & 255, (i * 29 + 101) & 255, (i * 151 + 3) & 255) for i in range(n)]


# ------------------------------------------------------------------ BMP

def bmp_file(header, pal_bytes, pixels, extra=b""):
    off = 14 + len(header) + len(extra) + len(pal_bytes)
    return b"BM" + struct.pack("<IHHI", off + len(pixels), 0, 0, off) + header + extra + pal_bytes + pixels


def info_header(w, h, bpp, compression=0, size_image=0, clr_used=0):
    return struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, compression, size_image, 2835, 2835, clr_used, 0)


def pack_row(values, bpp):
    bits = "".join(format(v, "0%db" % bpp) for v in values)
    bits += "0" * (-len(bits) % 32)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def pad4(b):
    return b + b"\0" * (-len(b) % 4)


def bmp_indexed(bpp, colours, top_down=False, core=False):
    pal = palette(colours)
    rows = [pack_row([index(x, y, colours) for x in range(W)], bpp) for y in range(H)]
    if not top_down:
        rows.reverse()
    if core:
        header = struct.pack("<IHHHH", 12, W, H, 1, bpp)
        pal_bytes = b"".join(bytes((b, g, r)) for r, g, b in pal)
    else:
        header = info_header(W, -H if top_down else H, bpp, clr_used=colours if colours != 1 << bpp else 0)
        pal_bytes = b"".join(bytes((b, g, r, 0)) for r, g, b in pal)
    return bmp_file(header, pal_bytes, b"".join(rows))


def bmp_direct(bpp, mode):
    rows = []
    for y in reversed(range(H)):
        row = b""
        for x in range(W):
            r, g, b = rgb(x, y)
            if bpp == 24:
                row += bytes((b, g, r))
            elif bpp == 16 and mode == "555":
                row += struct.pack("<H", (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3))
            elif bpp == 16 and mode == "565":
                row += struct.pack("<H", (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3))
            elif bpp == 32 and mode == "rgb":
                row += bytes((b, g, r, 0))
            elif bpp == 32 and mode == "v5":
                row += bytes((b, g, r, (x * 20) & 255))
        rows.append(pad4(row))
    pixels = b"".join(rows)
    if mode == "565":
        return bmp_file(info_header(W, H, 16, 3), b"", pixels, struct.pack("<III", 0xF800, 0x07E0, 0x001F))
    if mode == "v5":
        header = struct.pack("<IiiHHIIiiII", 124, W, H, 1, 32, 3, len(pixels), 2835, 2835, 0, 0)
        header += struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
        header += b"BGRs" + b"\0" * 36 + b"\0" * 12 + struct.pack("<IIII", 4, 0, 0, 0)
        assert len(header) == 124
        return bmp_file(header, b"", pixels)
    return bmp_file(info_header(W, H, bpp), b"", pixels)


def bmp_rle(bpp):
    """RLE8 or RLE4 with runs, absolute runs of odd length, a delta, end of
    line and end of bitmap; the pixels the delta skips keep colour 0."""
    colours = 16 if bpp == 4 else 40
    pal = palette(colours)
    data = b""
    for fy in range(H):  # file rows run bottom-up
        if fy == 2:
            data += bytes((0, 2, 5, 1))  # delta: 5 right, 1 up, so row 2 is skipped
            rest = W - 5
            data += bytes((rest, (3 << 4 | 3) if bpp == 4 else 3))
            data += b"\0\0"
            continue
        if fy == 3:
            continue  # reached by the delta
        vals = [index(x, H - 1 - fy, colours) for x in range(W)]
        # a run of 4 equal values, then the rest as an absolute run of 9
        data += bytes((4, (vals[0] << 4 | vals[0]) if bpp == 4 else vals[0]))
        absval = vals[4:]
        if bpp == 8:
            data += bytes((0, len(absval))) + bytes(absval) + (b"\0" if len(absval) % 2 else b"")
        else:
            packed = bytes(((absval[i] << 4) | (absval[i + 1] if i + 1 < len(absval) else 0)) for i in range(0, len(absval), 2))
            data += bytes((0, len(absval))) + packed + (b"\0" if len(packed) % 2 else b"")
        data += b"\0\0"
    data += b"\0\1"
    header = info_header(W, H, bpp, 2 if bpp == 4 else 1, len(data), colours)
    return bmp_file(header, b"".join(bytes((b, g, r, 0)) for r, g, b in pal), data)


# ------------------------------------------------------------------ PNG

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png_file(w, h, depth, ctype, sample, pal=None, trns=None, interlace=False):
    """sample(x, y) gives the channel values of one pixel."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]

    def row_bytes(xs, y):
        if depth < 8:
            return pack_row([sample(x, y)[0] for x in xs], depth)[: (len(xs) * depth + 7) // 8]
        fmt = ">" + ("H" if depth == 16 else "B") * channels
        return b"".join(struct.pack(fmt, *sample(x, y)) for x in xs)

    raw = b""
    if interlace:
        for x0, y0, dx, dy in ADAM7:
            xs = list(range(x0, w, dx))
            if not xs:
                continue
            for y in range(y0, h, dy):
                raw += b"\0" + row_bytes(xs, y)
    else:
        for y in range(h):
            raw += b"\0" + row_bytes(list(range(w)), y)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ctype, 0, 0, 1 if interlace else 0))
    if pal:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in pal))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    out += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    return out


def png_variants():
    v = {}
    for depth in (1, 2, 4, 8, 16):
        top = (1 << depth) - 1
        v["gray%d" % depth] = png_file(W, H, depth, 0, lambda x, y, t=top: ((x * 5 + y * 3) % (t + 1),))
    v["gray8_trns"] = png_file(W, H, 8, 0, lambda x, y: ((x * 40) % 256,), trns=struct.pack(">H", 80))
    v["gray16_trns"] = png_file(W, H, 16, 0, lambda x, y: ((x * 10000) % 65536,), trns=struct.pack(">H", 30000))
    v["graya8"] = png_file(W, H, 8, 4, lambda x, y: ((x * 19) & 255, (y * 40 + x) & 255))
    v["graya16"] = png_file(W, H, 16, 4, lambda x, y: ((x * 4999) & 65535, (y * 9000 + x * 7) & 65535))
    v["rgb8"] = png_file(W, H, 8, 2, rgb)
    v["rgb16"] = png_file(W, H, 16, 2, lambda x, y: tuple(c * 257 + x for c in rgb(x, y)))
    v["rgb8_trns"] = png_file(W, H, 8, 2, lambda x, y: rgb(x % 3, y), trns=struct.pack(">HHH", *rgb(1, 0)))
    for depth in (1, 2, 4, 8):
        n = min(1 << depth, 40)
        pal = palette(n)
        alphas = bytes((i * 53) & 255 for i in range(n // 2))  # entries past the table stay opaque
        v["pal%d" % depth] = png_file(W, H, depth, 3, lambda x, y, n=n: (index(x, y, n),), pal=pal, trns=alphas)
    v["rgba8"] = png_file(W, H, 8, 6, lambda x, y: rgb(x, y) + ((x * 20 + y) & 255,))
    v["rgba16"] = png_file(W, H, 16, 6, lambda x, y: tuple(c * 257 for c in rgb(x, y)) + ((x * 5000 + y) & 65535,))
    v["rgba8_interlaced"] = png_file(W, H, 8, 6, lambda x, y: rgb(x, y) + ((x * 20 + y) & 255,), interlace=True)
    v["pal4_interlaced"] = png_file(W, H, 4, 3, lambda x, y: (index(x, y, 16),), pal=palette(16), interlace=True)
    v["gray1_interlaced_3x2"] = png_file(3, 2, 1, 0, lambda x, y: ((x + y) % 2,), interlace=True)
    v["rgb16_interlaced_1x1"] = png_file(1, 1, 16, 2, lambda x, y: (65535, 32768, 1), interlace=True)
    # The colours of half-transparent pixels must survive with their alpha.
    v["half_alpha"] = png_file(2, 1, 8, 6, lambda x, y: (200, 100, 50, 128) if x == 0 else (10, 20, 30, 0))
    return v


# ------------------------------------------------------------------ GIF

def lzw(indices, min_size):
    """Codes every pixel as a literal and sends a clear code before the
    decoder's table would make codes wider, so the width never changes."""
    clear = 1 << min_size
    width = min_size + 1
    per_clear = (1 << min_size) - 2
    codes = []
    for i, v in enumerate(indices):
        if i % per_clear == 0:
            codes.append(clear)
        codes.append(v)
    codes.append(clear + 1)
    acc = nbits = 0
    out = bytearray()
    for c in codes:
        acc |= c << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 255)
            acc >>= 8
            nbits -= 8
    if nbits:
        out.append(acc & 255)
    blocks = b"".join(bytes((len(out[i:i + 255]),)) + bytes(out[i:i + 255]) for i in range(0, len(out), 255))
    return bytes((min_size,)) + blocks + b"\0"


def gif_table(colours):
    bits = max(1, (colours - 1).bit_length())
    pal = palette(colours) + [(0, 0, 0)] * ((1 << bits) - colours)
    return bits, b"".join(bytes(c) for c in pal)


def gif_image(left, top, w, h, pixel, colours, local=False, interlace=False, gce_transparent=None):
    out = b""
    if gce_transparent is not None:
        out += b"\x21\xf9\x04" + bytes((1,)) + struct.pack("<H", 0) + bytes((gce_transparent,)) + b"\0"
    flags = 0x40 if interlace else 0
    table = b""
    if local:
        bits, table = gif_table(colours)
        flags |= 0x80 | (bits - 1)
    out += b"\x2c" + struct.pack("<HHHH", left, top, w, h) + bytes((flags,)) + table
    order = list(range(h))
    if interlace:
        order = list(range(0, h, 8)) + list(range(4, h, 8)) + list(range(2, h, 4)) + list(range(1, h, 2))
    indices = [pixel(x, y) for y in order for x in range(w)]
    return out + lzw(indices, max(2, (colours - 1).bit_length()))


def gif_file(sw, sh, colours, images, version=b"GIF89a", global_table=True):
    flags = 0
    table = b""
    if global_table:
        bits, table = gif_table(colours)
        flags = 0x80 | 0x70 | (bits - 1)
    return version + struct.pack("<HHBBB", sw, sh, flags, 0, 0) + table + b"".join(images) + b"\x3b"


def gif_variants():
    v = {}
    px = lambda x, y: index(x, y, 16)
    v["basic"] = gif_file(W, H, 16, [gif_image(0, 0, W, H, px, 16)], version=b"GIF87a")
    v["transparent"] = gif_file(W, H, 16, [gif_image(0, 0, W, H, px, 16, gce_transparent=3)])
    v["interlaced"] = gif_file(W, 11, 16, [gif_image(0, 0, W, 11, px, 16, interlace=True)])
    v["local_offset"] = gif_file(16, 12, 4, [gif_image(3, 2, 9, 5, lambda x, y: index(x, y, 8), 8, local=True,
                                                       gce_transparent=5)])
    second = gif_image(0, 0, W, H, lambda x, y: 0, 16)
    v["animated"] = gif_file(W, H, 16, [gif_image(0, 0, W, H, px, 16), second])
    v["colours256"] = gif_file(W, H, 256, [gif_image(0, 0, W, H, lambda x, y: (x * 31 + y * 17) % 256, 256)])
    return v


def main():
    for i, (bpp, colours) in enumerate(((1, 2), (4, 16), (8, 20))):
        open("bmp%d.bmp" % bpp, "wb").write(bmp_indexed(bpp, colours))
    open("bmp8_topdown.bmp", "wb").write(bmp_indexed(8, 20, top_down=True))
    open("bmp8_core.bmp", "wb").write(bmp_indexed(8, 256, core=True))
    open("bmp16_555.bmp", "wb").write(bmp_direct(16, "555"))
    open("bmp16_565.bmp", "wb").write(bmp_direct(16, "565"))
    open("bmp24.bmp", "wb").write(bmp_direct(24, ""))
    open("bmp32_rgb.bmp", "wb").write(bmp_direct(32, "rgb"))
    open("bmp32_v5.bmp", "wb").write(bmp_direct(32, "v5"))
    open("bmp_rle8.bmp", "wb").write(bmp_rle(8))
    open("bmp_rle4.bmp", "wb").write(bmp_rle(4))
    for name, data in png_variants().items():
        open("png_%s.png" % name, "wb").write(data)
    for name, data in gif_variants().items():
        open("gif_%s.gif" % name, "wb").write(data)


if __name__ == "__main__":
    main()
