#!/usr/bin/python3
"""Writes a HEIC the way phones do: the picture as a grid of HEVC tiles, the grid cropped
to the picture's size, and a small HEVC thumbnail.

  heic_grid.py OUT.heic --size WxH --columns N [--thumbnail PICTURE] TILE...

The tiles (PNG or JPEG, all of one size, row by row, enough to cover WxH) and the
thumbnail are each encoded by heif-enc (libheif's own encoder); their HEVC configuration
and data are then put into one file with a 'grid' item (ISO/IEC 23008-12), its tiles as
hidden 'hvc1' items it derives from ('dimg'), and the thumbnail linked to it ('thmb').
"""
import argparse
import os
import struct
import subprocess
import tempfile


def box(kind, payload):
    return struct.pack('>I4s', 8 + len(payload), kind) + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack('>I', version << 24 | flags) + payload)


def boxes(data, start=0, end=None):
    """(type, payload start, payload end) of each box in data[start:end]."""
    end = len(data) if end is None else end
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack_from('>I4s', data, at)
        header = 8
        if size == 1:
            size = struct.unpack_from('>Q', data, at + 8)[0]
            header = 16
        elif size == 0:
            size = end - at
        yield kind, at + header, at + size
        at += size


def child(data, start, end, kind):
    for k, s, e in boxes(data, start, end):
        if k == kind:
            return s, e
    raise ValueError('no %s box' % kind)


def encoded_item(path):
    """The hvcC box, the size and the data of the primary item of a one-picture HEIF file."""
    data = open(path, 'rb').read()
    ms, me = child(data, 0, len(data), b'meta')
    ms += 4  # full box header
    ps, pe = child(data, ms, me, b'pitm')
    primary = struct.unpack_from('>H', data, ps + 4)[0]
    ls, le = child(data, ms, me, b'iloc')
    version = data[ls]
    sizes = struct.unpack_from('>H', data, ls + 4)[0]
    offset_size, length_size, base_size = sizes >> 12, sizes >> 8 & 15, sizes >> 4 & 15
    index_size = sizes & 15 if version in (1, 2) else 0
    at = ls + 6
    count = struct.unpack_from('>H', data, at)[0]
    at += 2

    def number(size):
        nonlocal at
        value = int.from_bytes(data[at:at + size], 'big') if size else 0
        at += size
        return value

    item_data = None
    for _ in range(count):
        item = number(2)
        if version in (1, 2):
            number(2)
        number(2)  # data reference
        base = number(base_size)
        extents = number(2)
        chunks = []
        for _ in range(extents):
            number(index_size)
            offset, length = number(offset_size), number(length_size)
            chunks.append(data[base + offset:base + offset + length])
        if item == primary:
            item_data = b''.join(chunks)
    rs, re_ = child(data, ms, me, b'iprp')
    cs, ce = child(data, rs, re_, b'ipco')
    config = size = None
    for kind, s, e in boxes(data, cs, ce):
        if kind == b'hvcC':
            config = data[s - 8:e]
        elif kind == b'ispe':
            size = struct.unpack_from('>II', data, s + 4)
    if not config or not size:
        raise ValueError('no hvcC or ispe in %s' % path)
    return config, size, item_data


def encode(picture, quality, work):
    heic = os.path.join(work, '%d.heic' % len(os.listdir(work)))
    subprocess.run(['heif-enc', '-q', str(quality), '-o', heic, picture], check=True, stdout=subprocess.DEVNULL)
    return encoded_item(heic)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('out')
    parser.add_argument('--size', required=True)
    parser.add_argument('--columns', type=int, required=True)
    parser.add_argument('--thumbnail')
    parser.add_argument('--quality', type=int, default=80)
    parser.add_argument('tiles', nargs='+')
    args = parser.parse_args()
    width, height = (int(n) for n in args.size.split('x'))
    columns = args.columns
    rows = len(args.tiles) // columns
    with tempfile.TemporaryDirectory() as work:
        tiles = [encode(tile, args.quality, work) for tile in args.tiles]
        thumb = encode(args.thumbnail, args.quality, work) if args.thumbnail else None
    tile_width, tile_height = tiles[0][1]
    if (len(args.tiles) != rows * columns or any(t[1] != (tile_width, tile_height) for t in tiles) or
            columns * tile_width < width or rows * tile_height < height):
        raise SystemExit('the tiles do not cover %dx%d in %d columns' % (width, height, columns))

    grid_id, thumb_id = 1, 2
    tile_ids = list(range(3, 3 + len(tiles)))
    large = width > 65535 or height > 65535
    grid = struct.pack('>BBBB', 0, 1 if large else 0, rows - 1, columns - 1)
    grid += struct.pack('>II' if large else '>HH', width, height)

    # Properties: one hvcC per distinct configuration, the sizes, then who has which.
    properties, index_of = [], {}

    def prop(payload):
        if payload not in index_of:
            properties.append(payload)
            index_of[payload] = len(properties)
        return index_of[payload]

    def ispe(w, h):
        return prop(full_box(b'ispe', 0, 0, struct.pack('>II', w, h)))

    associations = [(grid_id, [ispe(width, height)])]
    if thumb:
        associations.append((thumb_id, [prop(thumb[0]) | 0x80, ispe(*thumb[1])]))
    for item, (config, size, _) in zip(tile_ids, tiles):
        associations.append((item, [prop(config) | 0x80, ispe(*size)]))
    ipma = struct.pack('>I', len(associations))
    for item, props in associations:
        ipma += struct.pack('>HB', item, len(props)) + bytes(props)
    iprp = box(b'iprp', box(b'ipco', b''.join(properties)) + full_box(b'ipma', 0, 0, ipma))

    def infe(item, kind, hidden=False):
        return full_box(b'infe', 2, 1 if hidden else 0, struct.pack('>HH4s', item, 0, kind) + b'\0')

    entries = [infe(grid_id, b'grid')] + ([infe(thumb_id, b'hvc1')] if thumb else [])
    entries += [infe(i, b'hvc1', True) for i in tile_ids]
    iinf = full_box(b'iinf', 0, 0, struct.pack('>H', len(entries)) + b''.join(entries))
    references = box(b'dimg', struct.pack('>HH', grid_id, len(tile_ids)) + b''.join(struct.pack('>H', i)
                                                                                      for i in tile_ids))
    if thumb:
        references += box(b'thmb', struct.pack('>HHH', thumb_id, 1, grid_id))
    iref = full_box(b'iref', 0, 0, references)
    hdlr = full_box(b'hdlr', 0, 0, struct.pack('>I4s12x', 0, b'pict') + b'\0')
    pitm = full_box(b'pitm', 0, 0, struct.pack('>H', grid_id))
    ftyp = box(b'ftyp', b'heic' + struct.pack('>I', 0) + b'mif1heic')

    payloads = [(grid_id, grid)] + ([(thumb_id, thumb[2])] if thumb else [])
    payloads += [(i, data) for i, (_, _, data) in zip(tile_ids, tiles)]

    def iloc(mdat_start):
        body = struct.pack('>BBH', 0x44, 0x00, len(payloads))
        at = mdat_start + 8
        for item, data in payloads:
            body += struct.pack('>HHHII', item, 0, 1, at, len(data))
            at += len(data)
        return full_box(b'iloc', 0, 0, body)

    def meta(mdat_start):
        return full_box(b'meta', 0, 0, hdlr + pitm + iloc(mdat_start) + iinf + iref + iprp)

    # The item offsets point into mdat, which follows meta, whose size does not depend on them.
    start = len(ftyp) + len(meta(0))
    mdat = box(b'mdat', b''.join(data for _, data in payloads))
    with open(args.out + '.tmp', 'wb') as out:
        out.write(ftyp + meta(start) + mdat)
    os.replace(args.out + '.tmp', args.out)


if __name__ == '__main__':
    main()
