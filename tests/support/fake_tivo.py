#!/usr/bin/env python3
"""A TiVo as its owner's computer meets it, for the tests: the Now Playing list over HTTPS
with a self-signed certificate, and the recordings' content over plain HTTP, both behind
HTTP digest authentication (user "tivo", realm "TiVo DVR", the Media Access Key as the
password). Written for the tests from the protocol as TiVoToGo clients describe it, not
from Tervane's code.

Prints "ready https=<port> http=<port>" once both listen on 127.0.0.1, then one line per
request on stderr: "request <path> auth=<yes|no|wrong>".
"""
import argparse
import hashlib
import http.server
import os
import secrets
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

REALM = "TiVo DVR"


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def digest_fields(header):
    fields = {}
    for part in header[len("Digest "):].split(","):
        if "=" in part:
            key, value = part.strip().split("=", 1)
            fields[key] = value.strip('"')
    return fields


class Tivo:
    def __init__(self, mak, recordings, content_bytes, http_port_holder, drop_after=None, busy=False,
                 copy_protected=False, rate=0):
        self.mak = mak
        self.rate = rate
        self.drop_after = drop_after
        self.busy = busy
        self.copy_protected = copy_protected
        self.recordings = recordings
        self.content_bytes = content_bytes
        self.http_port = http_port_holder
        self.nonces = set()
        self.content = None
        self.lock = threading.Lock()

    def check(self, handler):
        """'yes', 'no' (no credentials) or 'wrong'."""
        header = handler.headers.get("Authorization", "")
        if not header.startswith("Digest "):
            return "no"
        f = digest_fields(header)
        with self.lock:
            known = f.get("nonce") in self.nonces
        if not known or f.get("username") != "tivo" or f.get("realm") != REALM:
            return "wrong"
        ha1 = md5("tivo:%s:%s" % (REALM, self.mak))
        ha2 = md5("%s:%s" % (handler.command, f.get("uri", "")))
        expected = md5(":".join([ha1, f["nonce"], f.get("nc", ""), f.get("cnonce", ""), f.get("qop", ""), ha2]))
        return "yes" if f.get("response") == expected and f.get("uri") == handler.path else "wrong"

    def challenge(self, handler):
        nonce = secrets.token_hex(16)
        with self.lock:
            self.nonces.add(nonce)
        handler.send_response(401)
        handler.send_header("WWW-Authenticate", 'Digest realm="%s", nonce="%s", qop="auth"' % (REALM, nonce))
        handler.send_header("Content-Length", "0")
        handler.end_headers()

    def page(self, query):
        offset = int(query.get("AnchorOffset", ["0"])[0])
        count = min(int(query.get("ItemCount", ["50"])[0]), 50)
        items = []
        for i in range(offset, min(offset + count, self.recordings)):
            items.append(
                "<Item><Details><ContentType>video/x-tivo-raw-tts</ContentType>"
                "<Title>Show %d</Title><EpisodeTitle>Part %d</EpisodeTitle>"
                "<CaptureDate>0x%X</CaptureDate><Duration>1800000</Duration>"
                "<SourceSize>%d</SourceSize><ProgramId>EP%08d</ProgramId><SeriesId>SH%06d</SeriesId>%s"
                "</Details><Links><Content><Url>http://127.0.0.1:%d/download/Show%d.TiVo?Container=%%2FNowPlaying&amp;id=%d</Url>"
                "</Content></Links></Item>" % (i, i, 1700000000 + i * 3600, self.content_bytes, i, i // 2,
                                               "<CopyProtected>Yes</CopyProtected>" if self.copy_protected else "",
                                               self.http_port[0], i, i))
        return ("<?xml version=\"1.0\" encoding=\"utf-8\"?><TiVoContainer><Details><Title>Now Playing</Title>"
                "<TotalItems>%d</TotalItems></Details><ItemStart>%d</ItemStart><ItemCount>%d</ItemCount>%s"
                "</TiVoContainer>" % (self.recordings, offset, len(items), "".join(items)))


def handler_for(tivo, secure):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            auth = tivo.check(self)
            print("request %s auth=%s" % (urllib.parse.urlsplit(self.path).path, auth), file=sys.stderr, flush=True)
            if auth != "yes":
                return tivo.challenge(self)
            url = urllib.parse.urlsplit(self.path)
            if secure and url.path == "/TiVoConnect":
                body = tivo.page(urllib.parse.parse_qs(url.query)).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/xml")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            elif not secure and url.path.startswith("/download/"):
                if tivo.busy:
                    self.send_response(503)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                # Chunked, so a connection dropped before the end is told from the end.
                self.send_response(200)
                self.send_header("Content-Type", "video/x-tivo-mpeg")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                block = bytes(range(256)) * 256
                sent = 0
                while sent < tivo.content_bytes:
                    if tivo.content is not None:
                        block = tivo.content[sent:sent + 65536]
                    piece = block[:min(tivo.content_bytes - sent, len(block))]
                    if tivo.drop_after is not None and sent + len(piece) > tivo.drop_after:
                        piece = piece[:tivo.drop_after - sent]
                        self.wfile.write(b"%x\r\n" % len(block) + piece)
                        self.wfile.flush()
                        self.close_connection = True
                        return
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                    sent += len(piece)
                    if tivo.rate:
                        time.sleep(len(piece) / tivo.rate)
                self.wfile.write(b"0\r\n\r\n")
                self.close_connection = True
            else:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--mak", required=True)
    parser.add_argument("--recordings", type=int, default=3)
    parser.add_argument("--content-bytes", type=int, default=100000)
    parser.add_argument("--drop-after", type=int, default=None, help="end a content stream after this many bytes")
    parser.add_argument("--busy", action="store_true", help="answer 503 to content requests")
    parser.add_argument("--copy-protected", action="store_true")
    parser.add_argument("--rate", type=int, default=0, help="bytes a second a content stream is sent at; 0: at once")
    parser.add_argument("--content-file", help="a .TiVo file every recording's content is; else a pattern")
    parser.add_argument("--https-port", type=int, default=0, help="0: any free port")
    parser.add_argument("--http-port", type=int, default=0, help="0: any free port")
    options = parser.parse_args()

    cert = os.path.join(options.dir, "tivo.crt")
    key = os.path.join(options.dir, "tivo.key")
    if not os.path.exists(cert):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=tivo", "-days", "2",
                        "-keyout", key, "-out", cert], check=True, capture_output=True)

    http_port = [0]
    tivo = Tivo(options.mak, options.recordings, options.content_bytes, http_port, options.drop_after, options.busy,
                options.copy_protected, options.rate)
    if options.content_file:
        tivo.content = open(options.content_file, "rb").read()
        tivo.content_bytes = len(tivo.content)
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", options.http_port), handler_for(tivo, False))
    http_port[0] = plain.server_address[1]
    secure = http.server.ThreadingHTTPServer(("127.0.0.1", options.https_port), handler_for(tivo, True))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    print("ready https=%d http=%d" % (secure.server_address[1], http_port[0]), flush=True)
    secure.serve_forever()


if __name__ == "__main__":
    main()
