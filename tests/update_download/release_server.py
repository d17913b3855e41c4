#!/usr/bin/env python3
"""Loopback HTTPS server for the update download tests.

Makes a certificate authority and a 127.0.0.1 certificate signed by it, then
serves the files of its work folder by the table in "routes.json" there,
read afresh for every request: {"/path": {"file": name, "mode": mode}}.
Modes: "exact" (with Content-Length), "nolength" (ended by closing), "over"
(one byte more, no length), "short" (one byte less, no length), "declare-over"
(a Content-Length one above the file, nothing sent), "gzip", "redirect",
"204", "stall" (half the body, then silence), "stall31" (half the body, 31 s
of silence, then the rest), "trickle" (64 KiB pieces a tenth of a second
apart), "slow" (64 KiB pieces 0.3 s apart), "held" (the
answer waits until the file "release" exists in the work folder, then goes as
"exact"), "half-held" (half the body, the file "half-sent" written in the
work folder, the rest once "release" exists there). Prints one JSON line: the port and the CA bundle.

  release_server.py WORK [PORT CERT KEY CA]
A program built for one fixed test endpoint is served on PORT with a
certificate made once and checked in (CERT and KEY, signed by the CA bundle
CA); without them the port is any free one and the certificates are new.
"""
import http.server
import json
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "core"))
from loopback_tls import make_certificates, run, serve_tls  # noqa: E402

work = sys.argv[1]
os.makedirs(work, exist_ok=True)
if len(sys.argv) > 2:
    port = int(sys.argv[2])
    cert, key, ca_cert = sys.argv[3], sys.argv[4], sys.argv[5]
else:
    port = 0
    ca_cert, cert, key = make_certificates(work)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def head(self, status, headers):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()

    def do_GET(self):
        with open(os.path.join(work, "requests.log"), "a") as log:
            # A ranged request is logged with its range.
            ranged = self.headers.get("Range")
            log.write(self.path + (" range=" + ranged if ranged else "") + "\n")
        try:
            with open(os.path.join(work, "routes.json")) as f:
                route = json.load(f).get(self.path)
        except FileNotFoundError:
            route = None
        if route is None:
            return self.head(404, [("Content-Length", "0")])
        mode = route.get("mode", "exact")
        if mode == "held":
            # Lets a test see the state of a request still waiting for its answer.
            while not os.path.exists(os.path.join(work, "release")):
                time.sleep(0.02)
            mode = "exact"
        data = b""
        if mode == "exact" and route.get("file"):
            # Streamed from the file, so large installers need no memory.
            path = os.path.join(work, route["file"])
            self.head(200, [("Content-Length", str(os.path.getsize(path)))])
            with open(path, "rb") as f:
                while True:
                    piece = f.read(1 << 20)
                    if not piece:
                        return
                    self.wfile.write(piece)
        if route.get("file"):
            with open(os.path.join(work, route["file"]), "rb") as f:
                data = f.read()
        if mode == "exact":
            self.head(200, [("Content-Length", str(len(data)))])
            self.wfile.write(data)
        elif mode == "nolength":
            self.head(200, [])
            self.wfile.write(data)
        elif mode == "over":
            self.head(200, [])
            self.wfile.write(data + b"\0")
        elif mode == "short":
            self.head(200, [])
            self.wfile.write(data[:-1])
        elif mode == "declare-over":
            self.head(200, [("Content-Length", str(len(data) + 1))])
        elif mode == "gzip":
            self.head(200, [("Content-Length", str(len(data))), ("Content-Encoding", "gzip")])
            self.wfile.write(data)
        elif mode == "redirect":
            self.head(302, [("Location", "https://127.0.0.1:%d/elsewhere" % self.server.server_address[1]),
                            ("Content-Length", "0")])
        elif mode == "204":
            self.head(204, [])
        elif mode == "stall":
            self.head(200, [("Content-Length", str(len(data)))])
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            time.sleep(3600)
        elif mode == "stall31":
            self.head(200, [("Content-Length", str(len(data)))])
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            time.sleep(31)
            self.wfile.write(data[len(data) // 2:])
        elif mode in ("trickle", "slow"):
            self.head(200, [("Content-Length", str(len(data)))])
            for at in range(0, len(data), 65536):
                self.wfile.write(data[at:at + 65536])
                self.wfile.flush()
                time.sleep(0.1 if mode == "trickle" else 0.3)
        elif mode == "half-held":
            self.head(200, [("Content-Length", str(len(data)))])
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            open(os.path.join(work, "half-sent"), "w").close()
            while not os.path.exists(os.path.join(work, "release")):
                time.sleep(0.02)
            self.wfile.write(data[len(data) // 2:])
        else:
            self.head(500, [("Content-Length", "0")])


def leave_with_parent(parent):
    # A test that crashed runs no destructor: the server must not outlive it
    # (and keep its output pipe open).
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


threading.Thread(target=leave_with_parent, args=(os.getppid(),), daemon=True).start()
server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
server.daemon_threads = True
# A client that hangs up early (a refused or cancelled download) is expected.
server.handle_error = lambda request, address: None
serve_tls(server, cert, key)
print(json.dumps({"port": server.server_address[1], "ca": ca_cert}), flush=True)
server.serve_forever()
