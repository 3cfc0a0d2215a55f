#!/usr/bin/env python3
"""Turns a plain MPEG transport or program stream (made with ffmpeg) into a .TiVo file as a
TiVo sends it, for the tests of Tervane's decoder, and writes beside it the plain stream the
decoder must give back. Written for the tests from the format as the open decoders' notes
describe it (tivodecode-ng's TiVo-Decrypt-Notes, TivoLibre), apart from Tervane's code; its
Turing is tests/support/turing.py.

  tivo_encode.py --mak MAK --in plain.ts --out rec.TiVo --expect expected.ts [--block-every N]

A transport stream gains the TiVo's private stream (type 0x97 in the program map, each of its
packets naming every stream's id and frame header); its audio and video packets are
scrambled after their clear headers. In a program stream, a video PES packet without a
timestamp gets a PES extension whose private data is its frame header, and is scrambled
(its check word drawn from the key stream first); later timestamped video packets are
scrambled too, continuing the key stream. The details chunks hold pyTivo-style XML.
"""
import argparse
import hashlib
import os
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from turing import Turing  # noqa: E402

PRIVATE_PID = 0x1F00
LICENCE = (b'<?xml version="1.0" encoding="utf-8"?>\n<license xmlns="http://www.tivo.com/developer/xml/license-1.0">'
           b'<notice>Made for the tests.</notice><created>01/04/2027 12:00:00</created>'
           b'<salt>0123456789abcdef0123456789abcdef</salt></license>\n')


def details(series):
    return ('<?xml version="1.0" encoding="utf-8"?>\n<TvBusMarshalledStruct:TvBusEnvelope>'
            '<showing><program><title>Test Show</title>%s</program></showing>'
            '</TvBusMarshalledStruct:TvBusEnvelope>\n' % ('<uniqueId>SH000001</uniqueId>' if series else '')).encode()


def recording_key(mak, clear_chunk):
    return hashlib.sha1(mak.encode() + clear_chunk).digest()


def details_key(mak, clear_chunk):
    salt = hashlib.md5(("tivo:TiVo DVR:" + mak).encode()).hexdigest()
    return recording_key(salt, clear_chunk)


def frame_cipher(key, stream_id, block):
    base = key[:16] + bytes([stream_id, (block >> 16) & 0xFF, (block >> 8) & 0xFF, block & 0xFF])
    return Turing(hashlib.sha1(base[:17]).digest(), hashlib.sha1(base).digest())


def frame_header(block, check=0):
    """The 16 bytes whose scattered bits carry the block number and check word, every
    marker bit set."""
    b = bytearray(16)
    b[0] |= 0x80
    b[1] |= 0x40 | ((block >> 18) & 0x3F)
    b[2] = (block >> 10) & 0xFF
    b[3] |= 0x20 | (((block >> 8) & 0x03) << 6) | ((block >> 3) & 0x1F)
    b[4] |= 0x10 | ((block & 0x07) << 5)
    b[11] |= (check >> 30) & 0x03
    b[12] = (check >> 22) & 0xFF
    b[13] |= 0x02 | (((check >> 16) & 0x3F) << 2) | ((check >> 15) & 0x01)
    b[14] = (check >> 7) & 0xFF
    b[15] |= 0x01 | ((check & 0x7F) << 1)
    return bytes(b)


class Bits:
    def __init__(self, data):
        self.data, self.at, self.short = data, 0, False

    def peek(self, n):
        if self.at + n > len(self.data) * 8:
            self.short = True
            return -1
        v = 0
        for i in range(n):
            bit = self.at + i
            v = (v << 1) | ((self.data[bit // 8] >> (7 - bit % 8)) & 1)
        return v

    def skip(self, n):
        self.at += n

    def to_start_code(self):
        self.at = (self.at + 7) // 8 * 8
        while not self.short and self.peek(24) == 0:
            self.skip(8)


def clear_prefix(data):
    """The clear bytes at the start of a PES packet as the TiVo leaves them, or None when
    the walk needs more bytes than `data` holds (or ends at its very end)."""
    b = Bits(data)
    while b.peek(24) == 1:
        code = b.peek(32) & 0xFF
        if code == 0xBD or 0xC0 <= code <= 0xEF:
            # The PES header, as long as its header data length says; sound has no more.
            b.skip(64)
            b.skip(8 + 8 * b.peek(8))
            if code <= 0xDF:
                break
            b.to_start_code()
        elif code == 0xB3:
            b.skip(94)
            for _ in range(2):
                b.skip(1 + (512 if b.peek(1) == 1 else 0))
            b.to_start_code()
        elif code == 0xB5:
            b.skip(32)
            kind = b.peek(4)
            if kind == 1:
                b.skip(48)
            elif kind == 2:
                b.skip(7)
                b.skip(1 + (24 if b.peek(1) == 1 else 0) + 29)
            elif kind == 8:
                b.skip(33)
                b.skip(1 + (20 if b.peek(1) == 1 else 0))
            else:
                break
            b.to_start_code()
        elif code == 0xB8:
            b.skip(59)
            b.to_start_code()
        elif code == 0xB2:
            b.skip(32)
            while not b.short and b.peek(24) != 1:
                b.skip(8)
            b.to_start_code()
        elif code == 0x00:
            b.skip(42)
            kind = b.peek(3)
            b.skip(19 + (4 if kind in (2, 3) else 0) + (4 if kind == 3 else 0))
            # Extra information bytes, each behind a 1, then the 0 that ends them; the
            # picture's extensions and user data stay clear too, up to its first slice.
            while not b.short and b.peek(1) == 1:
                b.skip(9)
            b.skip(1)
            b.to_start_code()
        elif code in (0xB7, 0xF9):
            b.skip(32)
        else:
            break
        if b.short:
            return None
    if b.short or b.at // 8 >= len(data):
        return None
    return b.at // 8


def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def payload_start(p):
    control = (p[3] >> 4) & 3
    if not control & 1:
        return 188
    return 4 if not control & 2 else min(188, 5 + p[4])


def encode_ts(data, key, block_every):
    packets = [bytearray(data[i:i + 188]) for i in range(0, len(data) - len(data) % 188, 188)]
    pmt_pid, streams, out = None, {}, []
    counter = 0
    for p in packets:
        pid = ((p[1] & 0x1F) << 8) | p[2]
        if pid == 0 and p[1] & 0x40:
            s = payload_start(p) + 1 + p[payload_start(p)]
            pmt_pid = ((p[s + 10] & 0x1F) << 8) | p[s + 11]
        if pid == pmt_pid and p[1] & 0x40:
            s = payload_start(p) + 1 + p[payload_start(p)]
            length = ((p[s + 1] & 0x0F) << 8) | p[s + 2]
            section = bytes(p[s:s + 3 + length - 4])
            at = 12 + (((section[10] & 0x0F) << 8) | section[11])
            while at < len(section):
                kind, es_pid = section[at], ((section[at + 1] & 0x1F) << 8) | section[at + 2]
                streams.setdefault(es_pid, {"id": 0xE0 if kind in (1, 2) else 0xC0, "cipher": None, "block": -1})
                at += 5 + (((section[at + 3] & 0x0F) << 8) | section[at + 4])
            grown = bytearray(section + bytes([0x97, 0xE0 | (PRIVATE_PID >> 8), PRIVATE_PID & 0xFF, 0xF0, 0x00]))
            grown[1] = (grown[1] & 0xF0) | (((len(grown) + 4 - 3) >> 8) & 0x0F)
            grown[2] = (len(grown) + 4 - 3) & 0xFF
            grown += crc32_mpeg(grown).to_bytes(4, "big")
            body = bytes([0]) + bytes(grown)
            q = bytearray(p[:4])
            q[3] = (q[3] & 0xCF) | 0x10
            q += body + b"\xFF" * (184 - len(body))
            out.append(q)
            out.append(private_packet(streams, counter // block_every))
            continue
        if pid in streams and counter and counter % block_every == 0:
            out.append(private_packet(streams, counter // block_every))
        out.append(p)
        if pid in streams:
            counter += 1
    # The plain stream the decoder must give back, then the same scrambled.
    expected = b"".join(bytes(p) for p in out)
    clears = {}
    for pid in streams:
        run = []
        for index in [i for i, p in enumerate(out) if packet_pid(p) == pid] + [len(out)]:
            if index == len(out) or out[index][1] & 0x40:
                assign_clear(out, run, clears)
                run = []
            if index < len(out):
                run.append(index)
    block = 0
    for index, p in enumerate(out):
        pid = packet_pid(p)
        if pid == PRIVATE_PID:
            block = frame_block(p)
        if pid not in streams:
            continue
        start = payload_start(p) + clears.get(index, 0)
        if start >= 188:
            continue
        stream = streams[pid]
        if stream["block"] != block:
            stream["cipher"], stream["block"] = frame_cipher(key, stream["id"], block), block
        p[start:] = stream["cipher"].crypt(bytes(p[start:]))
        p[3] |= 0xC0
    return b"".join(bytes(p) for p in out), expected


def packet_pid(p):
    return ((p[1] & 0x1F) << 8) | p[2]


def assign_clear(out, run, clears):
    """The clear bytes of each packet of one PES run, as the decoder finds them: the header
    walk over the run's payloads as they come (at most 32 packets); a run that ends before
    the walk does is all scrambled."""
    if not run or not out[run[0]][1] & 0x40:
        return
    joined, total = b"", 0
    for k, index in enumerate(run):
        joined += bytes(out[index][payload_start(out[index]):])
        prefix = clear_prefix(joined)
        if prefix is not None:
            total = prefix
            break
        if k + 1 == 32:
            total = len(joined)
            break
    for index in run:
        size = 188 - payload_start(out[index])
        clears[index] = min(size, total)
        total -= clears[index]


def frame_block(p):
    s = payload_start(p)
    h = p[s + 10 + 4:s + 10 + 20]
    return ((h[1] & 0x3F) << 18) | (h[2] << 10) | ((h[3] & 0xC0) << 2) | ((h[3] & 0x1F) << 3) | ((h[4] & 0xE0) >> 5)


PRIVATE_COUNTER = [0]


def private_packet(streams, block):
    entries = b"".join(pid.to_bytes(2, "big") + bytes([s["id"], 0x10]) + frame_header(block)
                       for pid, s in sorted(streams.items()))
    body = b"TiVo" + bytes([0x81, 0x03, 0x7D, 0x00, 0x00, len(entries)]) + entries
    header = bytes([0x47, 0x40 | (PRIVATE_PID >> 8), PRIVATE_PID & 0xFF, 0x10 | (PRIVATE_COUNTER[0] & 0x0F)])
    PRIVATE_COUNTER[0] += 1
    return bytearray(header + body + b"\xFF" * (184 - len(body)))


def encode_ps(data, key, block_every):
    out, expected = bytearray(), bytearray()
    i, video, count = 0, None, 0
    while i + 4 <= len(data):
        if data[i:i + 3] != b"\0\0\1":
            j = data.find(b"\0\0\1", i)
            j = len(data) if j < 0 else j
            out += data[i:j]
            expected += data[i:j]
            i = j
            continue
        sid = data[i + 3]
        if sid < 0xBB:
            size = 14 + (data[i + 13] & 7) if sid == 0xBA else 4
            out += data[i:i + size]
            expected += data[i:i + size]
            i += size
            continue
        size = 6 + ((data[i + 4] << 8) | data[i + 5])
        p = bytearray(data[i:i + size])
        i += size
        if sid != 0xE0:
            out += p
            expected += p
            continue
        payload = p[9 + p[8]:]
        if not p[7] & 0xC0:
            # No timestamp: the PES extension with the frame header takes the header's place.
            block = count // block_every
            count += 1
            header = bytes([0x8E]) + frame_header(block, 0x12345678)
            plain = bytearray(p[:6] + bytes([p[6], 0x01, len(header)]) + header + payload)
            length = len(plain) - 6
            plain[4], plain[5] = length >> 8, length & 0xFF
            if video is None or video[1] != block:
                video = (frame_cipher(key, 0xE0, block), block)
            video[0].stream(4)
            expected += plain
            scrambled = bytearray(plain)
            scrambled[6] |= 0x30
            scrambled[9 + scrambled[8]:] = video[0].crypt(bytes(plain[9 + plain[8]:]))
            out += scrambled
        elif video is not None:
            expected += p
            p[6] |= 0x30
            p[9 + p[8]:] = video[0].crypt(bytes(payload))
            out += p
        else:
            out += p
            expected += p
    return bytes(out), bytes(expected)


def chunk(index, kind, data):
    padded = data + b"\0" * (-len(data) % 4)
    return (12 + len(padded)).to_bytes(4, "big") + len(data).to_bytes(4, "big") + index.to_bytes(2, "big") + \
        kind.to_bytes(2, "big") + padded


def tivo_file(mak, plain, transport, block_every):
    key = recording_key(mak, LICENCE)
    recording, expected = (encode_ts if transport else encode_ps)(plain, key, block_every)
    chunks = [(0, LICENCE), (1, details(False)), (1, details(True))]
    offset = 16 + sum(12 + len(c) + (-len(c) % 4) for _, c in chunks)
    mpeg_offset = (offset + 1023) // 1024 * 1024
    meta = Turing(*[hashlib.sha1(b).digest() for b in
                    (details_key(mak, LICENCE)[:16] + b"\0", details_key(mak, LICENCE)[:16] + b"\0\0\0\0")])
    body, at = b"", 16
    for index, (kind, data) in enumerate(chunks):
        if kind == 1:
            stream_at = at + 12
            meta.stream(stream_at - meta_position(meta))
            data = meta.crypt(data)
            meta.position = stream_at + len(data)
        c = chunk(index, kind, data)
        body += c
        at += len(c)
    flags = 0x20 | 0x0D if transport else 0x05
    header = b"TiVo" + (4).to_bytes(2, "big") + flags.to_bytes(2, "big") + (0).to_bytes(2, "big") + \
        mpeg_offset.to_bytes(4, "big") + len(chunks).to_bytes(2, "big")
    preamble = header + body
    return preamble + b"\0" * (mpeg_offset - len(preamble)) + recording, expected


def meta_position(cipher):
    return getattr(cipher, "position", 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mak", required=True)
    parser.add_argument("--in", dest="source", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--expect", required=True)
    parser.add_argument("--block-every", type=int, default=40, help="stream packets between new frame blocks")
    options = parser.parse_args()
    plain = open(options.source, "rb").read()
    transport = plain[:1] == b"\x47"
    tivo, expected = tivo_file(options.mak, plain, transport, options.block_every)
    open(options.out, "wb").write(tivo)
    open(options.expect, "wb").write(expected)


if __name__ == "__main__":
    main()
