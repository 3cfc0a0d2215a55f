#!/usr/bin/python3
"""A large music library served by the real program, as a TiVo meets it: the first scan
and a warm start (each until the Songs container lists every track), resident memory, 50-
item pages at the places a TiVo asks for them (p50 and p99 of each), one song added until it
is listed, and the server's CPU per item of the whole recursive list.

  library_scale.py TERVANE_BINARY LIBRARY_FOLDER [CORES]

LIBRARY_FOLDER holds the music (any depth) and a photos folder; a fixture of a million
tracks takes some 12 GB (shared/peer-bench/make-fixture.sh DIR 5000,1000000 makes one).
CORES (default "0,1") are the CPUs the program may use. Run inside a network namespace
(make bench does): the program listens on loopback port 9032. Fixed sleeps here only wait
for the library's own check after a warm start to end, so pages are timed on a settled
server; each figure is printed with what it is measured against.
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

PORT = 9032
CLOCK = os.sysconf('SC_CLK_TCK')
SONGS = '/TiVoConnect?Command=QueryContainer&Container=Music%20on%20bench/iTunes/Songs'
RECURSIVE = '/TiVoConnect?Command=QueryContainer&Container=Music%20on%20bench&Recurse=Yes&Filter=audio%2F*'


def get(target):
    start = time.perf_counter()
    with socket.create_connection(('127.0.0.1', PORT), timeout=600) as conn:
        conn.sendall(('GET %s HTTP/1.0\r\nUser-Agent: TvHttpClient\r\n\r\n' % target).encode())
        chunks = []
        while True:
            data = conn.recv(1 << 20)
            if not data:
                break
            chunks.append(data)
    return b''.join(chunks), time.perf_counter() - start


def total(body):
    found = re.search(rb'<TotalItems>(\d+)</TotalItems>', body)
    return int(found.group(1)) if found else -1


def urls(body):
    return [u.decode().replace('&amp;', '&') for u in re.findall(rb'<Url>([^<]*)</Url>', body)]


def cpu_seconds(pid):
    fields = open('/proc/%d/stat' % pid).read().rsplit(')', 1)[1].split()
    return sum(int(x) for x in fields[11:13]) / CLOCK


def status_mb(pid, key):
    for line in open('/proc/%d/status' % pid):
        if line.startswith(key + ':'):
            return int(line.split()[1]) // 1024
    return 0


class Program:
    def __init__(self, binary, root, library, cores, tracks):
        self.started = time.time()
        self.process = subprocess.Popen(
            ['taskset', '-c', cores, binary, '--root', root, '--music', library + '/music', '--photos',
             library + '/photos', '--start', '--no-screen', '--device-name', 'bench'],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while True:
            try:
                if total(get(SONGS + '&ItemCount=1')[0]) == tracks:
                    break
            except OSError:
                pass
            if self.process.poll() is not None:
                raise SystemExit('the program ended before it listed the library')
            time.sleep(0.02)
        self.ready = time.time() - self.started

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(120)


def percentiles(samples):
    ordered = sorted(samples)
    return ordered[len(ordered) // 2] * 1e3, ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))] * 1e3


def main():
    binary, library = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    cores = sys.argv[3] if len(sys.argv) > 3 else '0,1'
    tracks = sum(1 for _, _, names in os.walk(library + '/music') for n in names if n.lower().endswith('.mp3'))
    root = tempfile.mkdtemp(prefix='tervane-scale-')
    figures = {'tracks': tracks, 'cores': cores, 'load_before': os.getloadavg()[0]}
    try:
        first = Program(binary, root, library, cores, tracks)
        figures['first_scan_s'] = round(first.ready, 2)
        first.stop()
        warm = Program(binary, root, library, cores, tracks)
        pid = warm.process.pid
        figures['warm_start_s'] = round(warm.ready, 2)
        time.sleep(20)  # the library checks the cached tracks against the files
        figures['resident_mb'] = status_mb(pid, 'VmRSS')

        deep_song = urls(get(SONGS + '&ItemCount=1&ItemStart=%d' % (tracks // 2))[0])[0]
        deep_item = urls(get(RECURSIVE + '&ItemCount=1&ItemStart=%d' % (tracks * 3 // 5))[0])[0]
        quoted = lambda url: urllib.parse.quote(url, safe='')
        pages = {
            'first page': lambda i: SONGS + '&ItemCount=50&SortOrder=Type,Title',
            'anchored deep': lambda i: SONGS + '&ItemCount=50&SortOrder=Type,Title&AnchorOffset=0&AnchorItem=' +
            quoted(deep_song),
            'jumped': lambda i: SONGS + '&ItemCount=50&ItemStart=%d' % ((i * 7919) % (tracks - 50)),
            'recursive anchored deep': lambda i: RECURSIVE + '&ItemCount=50&AnchorOffset=0&AnchorItem=' +
            quoted(deep_item),
            'shuffled first page': lambda i: RECURSIVE + '&ItemCount=50&SortOrder=Random&RandomSeed=%d' % (1000 + i),
            'shuffled next page': lambda i: RECURSIVE + '&ItemCount=50&SortOrder=Random&RandomSeed=77&ItemStart=%d' %
            (50 * (i % 2000)),
        }
        for name, target in pages.items():
            samples = []
            for i in range(400):
                body, seconds = get(target(i))
                if not body.startswith(b'HTTP/1.0 200'):
                    raise SystemExit('%s: %r' % (name, body[:80]))
                samples.append(seconds)
            p50, p99 = percentiles(samples)
            figures['page ' + name] = {'p50_ms': round(p50, 3), 'p99_ms': round(p99, 3)}

        # One song added, until the Songs container lists it.
        source = next(os.path.join(d, n) for d, _, names in os.walk(library + '/music') for n in sorted(names)
                      if n.lower().endswith('.mp3'))
        added = []
        for i in range(3):
            folder = os.path.join(library, 'music', 'Added by the benchmark %d' % i)
            os.makedirs(folder)
            start = time.time()
            shutil.copyfile(source, folder + '/song.mp3.part')
            os.rename(folder + '/song.mp3.part', folder + '/song.mp3')
            while total(get(SONGS + '&ItemCount=1')[0]) != tracks + 1:
                time.sleep(0.005)
            added.append(round(time.time() - start, 3))
            shutil.rmtree(folder)
            while total(get(SONGS + '&ItemCount=1')[0]) != tracks:
                time.sleep(0.005)
        figures['one song added, listed after s'] = added

        before = cpu_seconds(pid)
        body, seconds = get(SONGS + '&ItemCount=%d&Recurse=Yes' % tracks)
        figures['whole list'] = {'s': round(seconds, 2), 'server_cpu_us_per_item': round(
            (cpu_seconds(pid) - before) / tracks * 1e6, 2), 'bytes': len(body)}
        figures['resident_after_list_mb'] = status_mb(pid, 'VmRSS')
        figures['peak_mb'] = status_mb(pid, 'VmHWM')
        warm.stop()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    figures['load_after'] = os.getloadavg()[0]
    print(json.dumps(figures, indent=1))
    print('goals: first scan < 60 s, warm start < 2 s, resident < 300 MB, every page p99 < 1 ms, '
          'one song listed within 1 s, whole list <= 2 us of server CPU per item')


if __name__ == '__main__':
    main()
