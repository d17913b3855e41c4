#!/usr/bin/env python3
"""Loopback HTTPS server for the voice-model download tests.

Makes a certificate authority and a 127.0.0.1 certificate signed by it,
generates a small model package in the real format (a .tar.bz2 archive),
serves it in the ways a real server can go wrong, and prints one JSON line
with its port, the package's size and digest and the CA bundle's path.
Every request path is appended to requests.log in the work folder.
"""
import hashlib
import http.server
import io
import json
import os
import random
import ssl
import subprocess
import sys
import tarfile
import threading
import time

work = sys.argv[1]
os.makedirs(work, exist_ok=True)


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


ca_key, ca_cert = os.path.join(work, "ca.key"), os.path.join(work, "ca.pem")
key, csr, cert = os.path.join(work, "server.key"), os.path.join(work, "server.csr"), os.path.join(work, "server.pem")
ext = os.path.join(work, "server.ext")
openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", ca_key,
        "-out", ca_cert, "-days", "2", "-subj", "/CN=Vexlo test CA")
openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
        "-out", csr, "-subj", "/CN=127.0.0.1")
with open(ext, "w") as f:
    f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n")
openssl("x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial", "-out", cert, "-days", "2",
        "-extfile", ext)

# The package: a bzip2 tar of model files, like the published ones.
rng = random.Random(20260611)
buf = io.BytesIO()
with tarfile.open(fileobj=buf, mode="w:bz2") as tar:
    for name, size in (("model/encoder.int8.onnx", 2 * 1024 * 1024), ("model/decoder.int8.onnx", 512 * 1024)):
        data = rng.randbytes(size)
        info = tarfile.TarInfo(name)
        info.size = len(data)
        info.mtime = 1781136000
        tar.addfile(info, io.BytesIO(data))
    tokens = "\n".join(f"tok{i} {i}" for i in range(4000)).encode()
    info = tarfile.TarInfo("model/tokens.txt")
    info.size = len(tokens)
    info.mtime = 1781136000
    tar.addfile(info, io.BytesIO(tokens))
package = buf.getvalue()
corrupt = bytearray(package)
corrupt[len(corrupt) // 2] ^= 0x5A
corrupt = bytes(corrupt)
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def body(self, data, length=True, status=200):
        self.send_response(status)
        self.send_header("Content-Type", "application/x-bzip2")
        if length is True:
            self.send_header("Content-Length", str(len(data)))
        elif length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        with log_lock, open(os.path.join(work, "requests.log"), "a") as f:
            f.write(self.path + "\n")
        path = self.path
        port = self.server.server_address[1]
        if path == "/model.tar.bz2":
            self.body(package)
        elif path == "/unsized":  # close-delimited body of the right bytes
            self.body(package, length=None)
        elif path == "/short":
            self.body(package[:-1], length=None)
        elif path == "/long":
            self.body(package + b"\0", length=None)
        elif path == "/corrupt":
            self.body(corrupt)
        elif path == "/declared-short":
            self.body(b"", length=len(package) - 1)
        elif path == "/missing":
            self.body(b"not here", status=404)
        elif path == "/to-https":
            self.send_response(302)
            self.send_header("Location", f"https://127.0.0.1:{port}/model.tar.bz2")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/to-http":
            self.send_response(302)
            self.send_header("Location", f"http://127.0.0.1:{port}/model.tar.bz2")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/stall":
            # Half the package, then nothing until the test drops "release".
            self.send_response(200)
            self.send_header("Content-Length", str(len(package)))
            self.end_headers()
            half = len(package) // 2
            self.wfile.write(package[:half])
            self.wfile.flush()
            while not os.path.exists(os.path.join(work, "release")):
                time.sleep(0.02)
            self.wfile.write(package[half:])
        elif path == "/trickle":
            # The package in twelve pieces a quarter of a second apart: a
            # slow line that never falls silent for long.
            self.send_response(200)
            self.send_header("Content-Length", str(len(package)))
            self.end_headers()
            step = len(package) // 12 + 1
            for at in range(0, len(package), step):
                self.wfile.write(package[at:at + step])
                self.wfile.flush()
                time.sleep(0.25)
        else:
            self.body(b"", status=404)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(json.dumps({"port": server.server_address[1], "size": len(package),
                  "sha256": hashlib.sha256(package).hexdigest(), "ca": ca_cert}), flush=True)
server.serve_forever()
