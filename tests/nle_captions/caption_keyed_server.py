#!/usr/bin/env python3
"""Loopback HTTPS server of the keyed caption test build.

Serves the test model as "resolve/main/ggml-<id>.bin" on the build's fixed
port with the checked-in 127.0.0.1 certificate. It sends the first half,
writes "half-sent" in the work folder and holds the rest back until the
test writes "release" there, so the page's progress can be seen between.
Prints one line once it listens.
"""
import http.server
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "core"))
from loopback_tls import serve_tls  # noqa: E402

port, model_path, tls, work = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
with open(model_path, "rb") as f:
    model = f.read()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        if not self.path.startswith("/resolve/main/ggml-"):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        half = len(model) // 2
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(model)))
        self.end_headers()
        self.wfile.write(model[:half])
        self.wfile.flush()
        open(os.path.join(work, "half-sent"), "w").close()
        release = os.path.join(work, "release")
        while not os.path.exists(release):
            time.sleep(0.05)
        self.wfile.write(model[half:])
        self.wfile.flush()


server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
serve_tls(server, os.path.join(tls, "server.pem"), os.path.join(tls, "server.key"))
print("listening", flush=True)
server.serve_forever()
