"""Qualcomm's Turing stream cipher (Rose and Hawkes, 2002) for the tests' .TiVo encoder,
written apart from Tervane's own from the cipher's published description, and checked
against its published test vectors (python3 turing.py). Slow; for small fixtures only.
Encryption by QUALCOMM."""
import os

M32 = 0xFFFFFFFF


def _rotl(w, n):
    return ((w << n) | (w >> (32 - n))) & M32 if n % 32 else w


def _sbox():
    # RC4 keyed with "Alan Turing", its permutation once 736 bytes have been drawn.
    s = list(range(256))
    key = b"Alan Turing"
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 255
        s[i], s[j] = s[j], s[i]
    i = j = 0
    for _ in range(736):
        i = (i + 1) & 255
        j = (j + s[i]) & 255
        s[i], s[j] = s[j], s[i]
    return s


def _qbox():
    here = os.path.dirname(os.path.abspath(__file__))
    text = open(os.path.join(here, "..", "..", "media", "tivo", "TuringQbox.inc")).read()
    words = [int(t.strip().rstrip(","), 16) for t in text.split() if t.startswith("0x")]
    assert len(words) == 256
    return words


def _gf_times(a, b):
    p = 0
    for bit in range(8):
        if b & (1 << bit):
            p ^= a
        a <<= 1
        if a & 0x100:
            a ^= 0x14D
    return p


SBOX = _sbox()
QBOX = _qbox()
MULTAB = [(_gf_times(x, 0xD0) << 24) | (_gf_times(x, 0x2B) << 16) | (_gf_times(x, 0x43) << 8) | _gf_times(x, 0x67)
          for x in range(256)]


def _byte(w, i):
    return (w >> (24 - 8 * i)) & 0xFF


def _fixed_s(w):
    for i in range(4):
        b = SBOX[_byte(w, i)]
        mask = ~(0xFF << (24 - 8 * i)) & M32
        w = ((w ^ _rotl(QBOX[b], 8 * i)) & mask) | (b << (24 - 8 * i))
    return w


def _mix(words):
    n = len(words)
    words[n - 1] = (words[n - 1] + sum(words[:n - 1])) & M32
    for i in range(n - 1):
        words[i] = (words[i] + words[n - 1]) & M32


class Turing:
    def __init__(self, key, iv):
        assert len(key) % 4 == 0 and 0 < len(key) <= 32 and len(iv) % 4 == 0 and len(key) + len(iv) <= 48
        self.k = [_fixed_s(int.from_bytes(key[i:i + 4], "big")) for i in range(0, len(key), 4)]
        _mix(self.k)
        r = [_fixed_s(int.from_bytes(iv[i:i + 4], "big")) for i in range(0, len(iv), 4)]
        r += self.k
        r.append((len(self.k) << 4) | (len(iv) // 4) | 0x01020300)
        j = 0
        while len(r) < 17:
            r.append(self._s((r[j] + r[-1]) & M32, 0))
            j += 1
        _mix(r)
        self.r = r
        self.pending = b""

    def _s(self, w, rot):
        w = _rotl(w, rot)
        b = [_byte(w, i) for i in range(4)]
        ws = [0, 0, 0, 0]
        for i, k in enumerate(self.k):
            for p in range(4):
                b[p] = SBOX[_byte(k, p) ^ b[p]]
                ws[p] ^= _rotl(QBOX[b[p]], i + 8 * p)
        out = 0
        for p in range(4):
            out ^= (ws[p] & (~(0xFF << (24 - 8 * p)) & M32)) | (b[p] << (24 - 8 * p))
        return out

    def _step(self):
        r = self.r
        w = r[15] ^ r[4] ^ ((r[0] << 8) & M32) ^ MULTAB[r[0] >> 24]
        self.r = r[1:] + [w]

    def _round(self):
        self._step()
        r = self.r
        a, b, c, d, e = r[16], r[13], r[6], r[1], r[0]
        e = (e + a + b + c + d) & M32
        a, b, c, d = [(x + e) & M32 for x in (a, b, c, d)]
        a, b, c, d, e = self._s(a, 0), self._s(b, 8), self._s(c, 16), self._s(d, 24), self._s(e, 0)
        e = (e + a + b + c + d) & M32
        a, b, c, d = [(x + e) & M32 for x in (a, b, c, d)]
        self._step()
        self._step()
        self._step()
        r = self.r
        out = [(a + r[14]) & M32, (b + r[12]) & M32, (c + r[8]) & M32, (d + r[1]) & M32, (e + r[0]) & M32]
        self._step()
        return b"".join(w.to_bytes(4, "big") for w in out)

    def stream(self, n):
        while len(self.pending) < n:
            self.pending += self._round()
        out, self.pending = self.pending[:n], self.pending[n:]
        return out

    def crypt(self, data):
        return bytes(x ^ y for x, y in zip(data, self.stream(len(data))))


if __name__ == "__main__":
    t = Turing(b"test key 128bits", b"\0\0\0\0")
    first = t.stream(20)
    assert first.hex() == "696626bbdc6e09f6da9abab5b56c14878246df18", first.hex()
    t.stream(9999 - 20)
    assert t.stream(20).hex() == "5da88ced8aa655ba7808eff8cf3263c075e4403c"
    block = first
    for _ in range(1000 if os.environ.get("QUICK") else 1000000):
        block = Turing(block, b"").stream(20)
    print("iterated", block.hex())
