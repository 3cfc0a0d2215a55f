#!/usr/bin/python3
"""A TiVo's session against any TiVoConnect server: one client, one request at a time, in
the order a TiVo browses: the root, the music share, down to an artist and an album's page
by the titles given, a song and the same song with a Seek, the photo share down to a
folder, then a slideshow of its first 20 photos at 1920x1080 with their 120x90 thumbnails.
Each request is timed from the connect to the reply's last byte, as a TiVo reads it. The
first round draws every photo for the first time (cold); later rounds are warm.

Used to weigh this program against another server on one fixture (the same client, the
same order, rounds taken in turns), inside a network namespace, loopback only:

  tivo_session.py --server NAME=BASE=MUSIC_PATH=PHOTO_PATH [--server ...] --rounds 40 --out F

where each path is the titles to follow from the root, joined by '>', a title followed by
":name" naming its step where servers call it differently; the music path is two such
chains joined by '|', down to an artist and down to an album (for instance
"Music on bench>iTunes>Artists:artists>Bench Artist|Music on bench>iTunes>Albums:albums>
Bench Album"). Prints a table of p50 and p99 per step for each server and the ratio of the
first server's p99 to each other's.
"""
import argparse
import ipaddress
import json
import os
import re
import socket
import sys
import time
import urllib.parse

UA = 'TvHttpClient'
ROOT = '/TiVoConnect?Command=QueryContainer&Container=%2F'
PHOTOS = 20


def get(host, port, target, want_body=True):
    """The reply's status and body (an HTTP/1.0 GET, read to the end), and its seconds."""
    start = time.perf_counter()
    with socket.create_connection((host, port), timeout=120) as conn:
        conn.sendall(('GET %s HTTP/1.0\r\nHost: %s:%d\r\nUser-Agent: %s\r\n\r\n' % (target, host, port, UA)).encode())
        chunks = []
        while True:
            data = conn.recv(1 << 16)
            if not data:
                break
            if want_body:
                chunks.append(data)
            elif not chunks:
                chunks.append(data[:64])
    seconds = time.perf_counter() - start
    reply = b''.join(chunks)
    status = int(reply.split(b' ', 2)[1]) if reply.startswith(b'HTTP/') else 0
    body = reply.split(b'\r\n\r\n', 1)[1] if b'\r\n\r\n' in reply else b''
    return status, body, seconds


def items(body):
    """(title, url, content type) of each item of a listing."""
    found = []
    for item in re.findall(rb'<Item>(.*?)</Item>', body, re.S):
        title = re.search(rb'<Title>(.*?)</Title>', item, re.S)
        url = re.search(rb'<Url>(.*?)</Url>', item, re.S)
        kind = re.search(rb'<ContentType>(.*?)</ContentType>', item, re.S)
        unescape = lambda b: b.decode('utf-8', 'replace').replace('&amp;', '&').replace('&lt;', '<').replace(
            '&gt;', '>').replace('&quot;', '"').replace('&apos;', "'")
        found.append((unescape(title.group(1)) if title else '', unescape(url.group(1)) if url else '',
                      kind.group(1).decode() if kind else ''))
    return found


def with_params(url, params):
    return url + ('&' if '?' in url else '?') + params


class Session:
    def __init__(self, name, base, music_path, photo_path):
        parsed = urllib.parse.urlparse(base)
        if not ipaddress.ip_address(socket.gethostbyname(parsed.hostname)).is_loopback:
            raise SystemExit('only loopback servers are measured')
        self.name, self.host, self.port = name, parsed.hostname, parsed.port
        self.steps = self.discover(music_path, photo_path)

    def follow(self, steps, chain, last):
        """Steps for the root and each container of `chain` (titles, each "Title" or
        "Title:step name") followed down from it, skipping what `steps` holds already; the
        first container is the share, the last named `last`. Returns the last listing."""
        target, body = ROOT, b''
        for depth in range(len(chain) + 1):
            title, _, label = chain[depth - 1].partition(':') if depth else ('', '', 'root')
            if depth == 1:
                label = label or 'share'
            if depth == len(chain):
                label = last
            url = with_params(target, 'ItemCount=50')
            if url not in [u for _, u in steps]:
                steps.append((label or title, url))
            status, body, _ = get(self.host, self.port, url)
            if status != 200:
                raise SystemExit('%s: %s answered %d' % (self.name, url, status))
            if depth == len(chain):
                break
            wanted = chain[depth].partition(':')[0]
            listed = items(body)
            match = [u for t, u, _ in listed if t == wanted]
            if not match:
                raise SystemExit('%s: no "%s" in %s (it lists %s)' % (self.name, wanted, url,
                                                                     [t for t, _, _ in listed][:20]))
            target = match[0]
        return body

    def discover(self, music, photos):
        steps = []
        chains = [c.split('>') for c in music.split('|')]
        chains[0][0] += ':music share'
        for chain in chains[:-1]:
            self.follow(steps, chain, 'an artist')
        album = self.follow(steps, chains[-1], "an album's page")
        songs = [url for _, url, kind in items(album) if kind.startswith('audio/')]
        if not songs:
            raise SystemExit('%s: the album lists no song' % self.name)
        steps.append(('song', songs[0]))
        steps.append(('song with a Seek', with_params(songs[0], 'Seek=10000')))
        chain = photos.split('>')
        chain[0] += ':photo share'
        listing = self.follow(steps, chain, 'photo folder')
        pictures = [url for _, url, kind in items(listing) if kind.startswith('image/')][:PHOTOS]
        if len(pictures) < PHOTOS:
            raise SystemExit('%s: the photo folder lists %d photos' % (self.name, len(pictures)))
        for url in pictures:
            steps.append(('photo 1920x1080', with_params(url, 'Width=1920&Height=1080')))
            steps.append(('thumbnail 120x90', with_params(url, 'Width=120&Height=90')))
        return steps

    def run(self, cold, into):
        for name, target in self.steps:
            big = name.startswith('song')
            status, _, seconds = get(self.host, self.port, target, want_body=not big)
            if status != 200:
                raise SystemExit('%s: %s answered %d' % (self.name, target, status))
            if name in ('photo 1920x1080', 'thumbnail 120x90'):
                name += ' cold' if cold else ' warm'
            into.setdefault(name, []).append(seconds)


def percentile(samples, part):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(part * (len(ordered) - 1) + 0.5))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--server', action='append', required=True, help='NAME=BASE=MUSIC_PATH=PHOTO_PATH')
    parser.add_argument('--rounds', type=int, default=40)
    parser.add_argument('--out')
    args = parser.parse_args()
    sessions = [Session(*spec.split('=', 3)) for spec in args.server]
    times = {s.name: {} for s in sessions}
    load_before = os.getloadavg()[0]
    for round_ in range(args.rounds + 1):
        order = sessions if round_ % 2 == 0 else list(reversed(sessions))
        for session in order:
            session.run(round_ == 0, times[session.name])
    load_after = os.getloadavg()[0]
    first = sessions[0].name
    names = []
    for session in sessions:
        for name in times[session.name]:
            if name not in names:
                names.append(name)
    print('A TiVo\'s session, %d rounds (load average %.2f before, %.2f after)' % (args.rounds, load_before, load_after))
    header = '%-22s' % 'step' + ''.join('%14s %10s' % (s.name + ' p50', 'p99') for s in sessions)
    header += ''.join('%18s' % ('p99 / ' + s.name) for s in sessions[1:])
    print(header)
    table = {}
    for name in names:
        row = '%-22s' % name
        table[name] = {}
        for session in sessions:
            samples = times[session.name].get(name)
            if samples:
                p50, p99 = percentile(samples, 0.5) * 1e3, percentile(samples, 0.99) * 1e3
                table[name][session.name] = {'p50_ms': p50, 'p99_ms': p99, 'samples': len(samples)}
                row += '%14.3f %10.3f' % (p50, p99)
            else:
                row += '%14s %10s' % ('-', '-')
        for session in sessions[1:]:
            mine, theirs = table[name].get(first), table[name].get(session.name)
            row += '%18.2f' % (mine['p99_ms'] / theirs['p99_ms']) if mine and theirs else '%18s' % '-'
        print(row)
    if args.out:
        with open(args.out, 'w') as out:
            json.dump({'rounds': args.rounds, 'load': [load_before, load_after], 'steps': table}, out, indent=1)


if __name__ == '__main__':
    main()
