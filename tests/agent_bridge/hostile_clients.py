#!/usr/bin/env python3
"""Hostile clients at their real times beside an honest agent that edits.

Usage: hostile_clients.py PORT CONFIG.json; prints one JSON report.

CONFIG: {"token": T, "firstUs": a, "stepUs": s, "maxEdits": n, "minEdits": m,
"pause": p, "trickleInterval": i}.

The honest agent connects first and keeps its one connection: in a loop it
splits the timeline at a, a+s, a+2s, ... (each edit at the revision the
last one answered, at most n edits), asks the page for its playback state
(answered by the page alone) and for a job that does not exist (which the
page asks the program about), then waits p seconds. It stops once every
hostile client is gone and it made at least m edits, and reads the timeline.

Beside it, in two waves so that they fit the four connection slots:
  1. "unauthorized": a hello without a token; "oversize": a valid hello,
     then a request line of 8 MiB + 1 bytes.
  2. at the same time: "silent" (sends nothing), "tokenless" (the start of a
     hello that never reaches its token), "slowloris" (a whole hello, one
     byte every i seconds). Each keeps its slot until the server closes it.
A client of wave 2 refused at once with "Too many bridge connections" (a
slot of wave 1 not yet given back) tries again."""
import json
import select
import socket
import sys
import threading
import time

BUSY = '{"error":{"code":"BAD_REQUEST","message":"Too many bridge connections"},"ok":false,"type":"hello"}'


def line_reader(sock, report, started):
    """Reads lines until the end of the stream or an error, into report."""
    buffer = b""
    while True:
        try:
            chunk = sock.recv(65536)
        except OSError as e:
            report["error"] = type(e).__name__
            break
        if not chunk:
            report["eof"] = True
            break
        buffer += chunk
        while b"\n" in buffer:
            line, buffer = buffer.split(b"\n", 1)
            report["lines"].append(line.decode("utf-8", "replace"))
    report["closedAfterS"] = time.monotonic() - started


def new_report():
    return {"lines": [], "eof": False, "error": None, "closedAfterS": None, "sentBytes": 0, "busyRetries": 0}


def connect_admitted(port, report):
    """Connects until the server does not refuse at once for want of a slot."""
    for _ in range(100):
        sock = socket.create_connection(("127.0.0.1", port))
        started = time.monotonic()
        readable, _, _ = select.select([sock], [], [], 0.3)
        if not readable:
            return sock, started
        peeked = sock.recv(4096, socket.MSG_PEEK)
        if peeked.rstrip(b"\n").decode("utf-8", "replace") != BUSY:
            return sock, started
        report["busyRetries"] += 1
        sock.close()
        time.sleep(0.1)
    raise RuntimeError("no connection slot came free")


def unauthorized(port, config, report):
    sock = socket.create_connection(("127.0.0.1", port))
    started = time.monotonic()
    sock.sendall(b'{"type":"hello","protocol":1}\n')
    line_reader(sock, report, started)
    sock.close()


def oversize(port, config, report):
    sock = socket.create_connection(("127.0.0.1", port))
    started = time.monotonic()
    hello = json.dumps({"type": "hello", "token": config["token"], "protocol": 1}).encode() + b"\n"
    sock.sendall(hello)
    # The server stops reading at its limit; the reply is read while the
    # rest is still being sent.
    reader = threading.Thread(target=line_reader, args=(sock, report, started))
    reader.start()
    time.sleep(0.2)
    try:
        sock.sendall(b"a" * (8 * 1024 * 1024 + 1) + b"\n")
        report["sentBytes"] = 8 * 1024 * 1024 + 2
    except OSError as e:
        report["sendError"] = type(e).__name__
    reader.join()
    sock.close()


def silent(port, config, report):
    sock, started = connect_admitted(port, report)
    line_reader(sock, report, started)
    sock.close()


def tokenless(port, config, report):
    sock, started = connect_admitted(port, report)
    start = b'{"type":"hello","protocol":1,'
    sock.sendall(start)
    report["sentBytes"] = len(start)
    line_reader(sock, report, started)
    sock.close()


def slowloris(port, config, report):
    sock, started = connect_admitted(port, report)
    hello = json.dumps({"type": "hello", "token": config["token"], "protocol": 1}).encode() + b"\n"
    interval = config["trickleInterval"]
    for byte in hello:
        try:
            sock.sendall(bytes([byte]))
        except OSError as e:
            report["sendError"] = type(e).__name__
            break
        report["sentBytes"] += 1
        readable, _, _ = select.select([sock], [], [], interval)
        if readable:
            break
    line_reader(sock, report, started)
    sock.close()


class Honest:
    def __init__(self, port, config, hostile_gone):
        self.config = config
        self.hostile_gone = hostile_gone
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.settimeout(60)
        self.buffer = b""
        self.report = {"accepted": None, "edits": [], "playback": [], "jobs": [], "timeline": None, "error": None,
                       "firstEditRevision": None, "lastRevision": None}
        self.admitted = threading.Event()
        # How many hostile connections were open at each round trip.
        self.hostile_open = lambda: 0

    def read_line(self):
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("the bridge ended the honest agent's stream")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line.decode("utf-8"))

    def ask(self, id, method, params):
        sent = time.monotonic()
        self.sock.sendall(json.dumps({"id": id, "method": method, "params": params}).encode() + b"\n")
        reply = self.read_line()
        return reply, (time.monotonic() - sent) * 1000.0

    def run(self):
        try:
            self.sock.sendall(json.dumps({"type": "hello", "token": self.config["token"], "protocol": 1}).encode() + b"\n")
            self.report["accepted"] = self.read_line()
            self.admitted.set()
            state, _ = self.ask("state", "editor.state", {})
            revision = state["result"]["revision"]
            self.report["firstEditRevision"] = revision
            # Beyond the hostile clients' time until the least number of
            # edits is reached: on a loaded machine fewer fit in their time.
            least = max(1, min(self.config.get("minEdits", 1), self.config["maxEdits"]))
            n = 0
            while not self.hostile_gone.is_set() or n < least:
                if n < self.config["maxEdits"]:
                    at = self.config["firstUs"] + n * self.config["stepUs"]
                    open_now = self.hostile_open()
                    reply, ms = self.ask("split-%d" % n, "editor.splitAt", {"atUs": at, "expectedRevision": revision})
                    self.report["edits"].append({"atUs": at, "reply": reply, "ms": ms, "hostileOpen": open_now})
                    if reply.get("ok"):
                        revision = reply["result"]["revision"]
                    n += 1
                open_now = self.hostile_open()
                reply, ms = self.ask("playback-%d" % n, "playback.state", {})
                self.report["playback"].append({"ok": reply.get("ok"), "ms": ms, "hostileOpen": open_now})
                reply, ms = self.ask("job-%d" % n, "jobs.get", {"jobId": "no-such-job"})
                self.report["jobs"].append({"reply": reply, "ms": ms, "hostileOpen": open_now})
                time.sleep(self.config["pause"])
            self.report["lastRevision"] = revision
            timeline, _ = self.ask("timeline", "editor.readTimeline", {"limit": 200})
            self.report["timeline"] = timeline
        except Exception as e:  # reported, so the test shows what broke
            self.report["error"] = "%s: %s" % (type(e).__name__, e)
        finally:
            self.admitted.set()
            self.sock.close()


def run_wave(port, config, clients, reports, open_count):
    threads = []
    for name, body in clients:
        reports[name] = new_report()

        def go(body=body, report=reports[name]):
            with open_count["lock"]:
                open_count["n"] += 1
            try:
                body(port, config, report)
            except Exception as e:
                report["error"] = "%s: %s" % (type(e).__name__, e)
            finally:
                with open_count["lock"]:
                    open_count["n"] -= 1

        threads.append(threading.Thread(target=go))
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def main():
    port = int(sys.argv[1])
    with open(sys.argv[2]) as f:
        config = json.load(f)
    hostile_gone = threading.Event()
    open_count = {"n": 0, "lock": threading.Lock()}
    honest = Honest(port, config, hostile_gone)
    honest.hostile_open = lambda: open_count["n"]
    honest_thread = threading.Thread(target=honest.run)
    honest_thread.start()
    honest.admitted.wait()
    reports = {}
    started = time.monotonic()
    run_wave(port, config, [("unauthorized", unauthorized), ("oversize", oversize)], reports, open_count)
    run_wave(port, config, [("silent", silent), ("tokenless", tokenless), ("slowloris", slowloris)], reports,
             open_count)
    hostile_s = time.monotonic() - started
    hostile_gone.set()
    honest_thread.join()
    print(json.dumps({"honest": honest.report, "hostile": reports, "hostileSeconds": hostile_s}))


main()
