#!/usr/bin/env python3
"""Loopback HTTPS server for the tracking model download tests.

Makes a certificate authority and a 127.0.0.1 certificate signed by it,
generates a small model bundle in the real format (a zip holding a TFLite
flatbuffer, as the published .task files are), and serves it under
"<mode>/mediapipe-models/..." in the ways a real server can go wrong. Every
request is counted in <work>/requests.log. Prints one JSON line: port, the
bundle's size and SHA-256, its path, the CA bundle's path and the log.
"""
import hashlib
import http.server
import io
import json
import os
import ssl
import struct
import subprocess
import sys
import threading
import time
import zipfile

work = sys.argv[1]
os.makedirs(work, exist_ok=True)


def run(*args):
    subprocess.run(list(args), check=True, capture_output=True)


ca_key, ca_cert = os.path.join(work, "ca.key"), os.path.join(work, "ca.pem")
key, csr, cert = os.path.join(work, "server.key"), os.path.join(work, "server.csr"), os.path.join(work, "server.pem")
ext = os.path.join(work, "server.ext")
run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
    ca_key, "-out", ca_cert, "-days", "2", "-subj", "/CN=Vexlo test CA")
run("openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
    "-out", csr, "-subj", "/CN=127.0.0.1")
with open(ext, "w") as f:
    f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n")
run("openssl", "x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
    "-days", "2", "-extfile", ext)


def tflite(tensor_bytes):
    """A minimal TFLite flatbuffer: root offset, the "TFL3" identifier, a
    model table (version 3) and one buffer of weights."""
    weights = bytes((i * 7) & 0xFF for i in range(tensor_bytes))
    # root table offset, identifier, then vtable and table.
    # vtable size, table size, field 0 (version) at +4, field 1 absent.
    vtable = struct.pack("<HHHH", 8, 8, 4, 0)
    table_at = 8 + len(vtable)
    table = struct.pack("<iI", table_at - 8, 3)  # soffset back to the vtable, version 3
    return struct.pack("<I", table_at) + b"TFL3" + vtable + table + weights


bundle = io.BytesIO()
with zipfile.ZipFile(bundle, "w", zipfile.ZIP_STORED) as z:
    z.writestr("face_detector.tflite", tflite(96 * 1024))
    z.writestr("face_landmarks_detector.tflite", tflite(160 * 1024))
model = bundle.getvalue()
model_path = os.path.join(work, "test_landmarker.task")
with open(model_path, "wb") as f:
    f.write(model)
corrupt = bytearray(model)
corrupt[len(corrupt) // 2] ^= 0x5A
corrupt = bytes(corrupt)
log_path = os.path.join(work, "requests.log")
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def body(self, data, status=200, length=True):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if length:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        with log_lock, open(log_path, "a") as log:
            log.write(self.path + "\n")
        parts = self.path.split("/")
        if len(parts) < 4 or parts[2] != "mediapipe-models":
            return self.body(b"", status=404)
        mode = parts[1]
        if mode == "exact":
            self.body(model)
        elif mode == "long":  # close-delimited: the client cannot know the end
            self.body(model + b"\0" * 4096, length=False)
        elif mode == "thousand":
            self.body(model[:1000])
        elif mode == "corrupt":
            self.body(corrupt)
        elif mode == "missing":
            self.body(b"not here", status=404)
        elif mode == "trickle":
            # 16 KiB a tenth of a second: a slow line that never falls silent.
            self.send_response(200)
            self.send_header("Content-Length", str(len(model)))
            self.end_headers()
            for at in range(0, len(model), 16384):
                self.wfile.write(model[at:at + 16384])
                self.wfile.flush()
                time.sleep(0.1)
        else:
            self.body(b"", status=404)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
# A client that hangs up early (a cancelled or refused download) is expected.
server.handle_error = lambda request, address: None
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(json.dumps({"port": server.server_address[1], "size": len(model), "sha256": hashlib.sha256(model).hexdigest(),
                  "ca": ca_cert, "model": model_path, "log": log_path}), flush=True)
server.serve_forever()
