#!/usr/bin/env python3
"""Loopback HTTPS server for the caption model download tests.

Makes a certificate authority and a 127.0.0.1 certificate signed by it,
generates a small whisper model in the real ggml format, and serves it under
"<mode>/resolve/main/ggml-<id>.bin" in the ways a real server can go wrong.
Prints one JSON line: port, the model's size and SHA-1, the CA bundle's path.
"""
import hashlib
import http.server
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "core"))
from loopback_tls import make_certificates, run, serve_tls  # noqa: E402

work, source = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
ca_cert, cert, key = make_certificates(work)

model_path = os.path.join(work, "ggml-test.bin")
run("python3", os.path.join(source, "tools/make-test-models/make_test_models.py"), "whisper", model_path,
    "--dims", "test")
with open(model_path, "rb") as f:
    model = f.read()
corrupt = bytearray(model)
corrupt[len(corrupt) // 2] ^= 0x5A
corrupt = bytes(corrupt)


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
        parts = self.path.split("/")
        # ["", mode, "resolve", "main", "ggml-<id>.bin"]
        if len(parts) != 5 or parts[2:4] != ["resolve", "main"] or not parts[4].startswith("ggml-"):
            return self.body(b"", status=404)
        mode = parts[1]
        if mode == "exact":
            self.body(model)
        elif mode == "long":  # close-delimited: the client cannot know the end
            self.body(model + b"\0", length=False)
        elif mode == "short":
            self.body(model[:-1], length=False)
        elif mode == "corrupt":
            self.body(corrupt)
        elif mode == "missing":
            self.body(b"not here", status=404)
        elif mode == "to-http":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/exact/%s" % (self.server.server_address[1],
                                                                          "/".join(parts[2:])))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif mode == "trickle":
            # 64 KiB a tenth of a second: a slow line that never falls silent.
            self.send_response(200)
            self.send_header("Content-Length", str(len(model)))
            self.end_headers()
            for at in range(0, len(model), 65536):
                self.wfile.write(model[at:at + 65536])
                self.wfile.flush()
                time.sleep(0.1)
        else:
            self.body(b"", status=404)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
# A client that hangs up early (a cancelled or refused download) is expected.
server.handle_error = lambda request, address: None
serve_tls(server, cert, key)
print(json.dumps({"port": server.server_address[1], "size": len(model), "sha1": hashlib.sha1(model).hexdigest(),
                  "ca": ca_cert, "model": model_path}), flush=True)
server.serve_forever()
