#!/usr/bin/env python3
"""A scripted agent for the bridge tests: runs a plan of connections against
127.0.0.1:PORT and prints what each one received as one JSON object.

Plan (JSON file): a list of phases run in order. {"steps": [...]} opens a
connection and runs the steps on it; {"on": k, "steps": [...]} goes on with
the k-th connection opened; {"burst": n} opens n connections at once and
reads the first line of each. Steps: {"send": text}, {"send_big": n,
"prefix": text, "suffix": text} (n bytes of "a" between them), {"trickle":
text, "interval": s} (one byte at a time, then one line read), {"read": n}
(n lines), {"read_all": true} (lines until the server ends the stream),
{"sleep": s}, {"touch": path} (tells the test a point was reached),
{"close": true}."""
import json
import socket
import sys
import time


# A program that has only just written its session file, or one started a
# moment ago, may not accept yet: refused connections are tried again until
# this deadline, as an agent finding the app still starting would.
CONNECT_DEADLINE_S = 30.0


def connect(port):
    deadline = time.monotonic() + CONNECT_DEADLINE_S
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port))
        except ConnectionRefusedError:
            if time.monotonic() >= deadline:
                raise
            time.sleep(0.1)


class Agent:
    def __init__(self, port):
        self.sock = connect(port)
        # As long as the longest wait a request may ask the relay for.
        self.sock.settimeout(600)
        self.buffer = b""
        self.lines = []
        # Milliseconds from the last send to each line read.
        self.elapsed = []
        self.sent_at = time.monotonic()
        self.eof = False
        self.error = None

    def read_line(self):
        while b"\n" not in self.buffer:
            try:
                chunk = self.sock.recv(65536)
            except OSError as e:
                self.error = type(e).__name__
                return None
            if not chunk:
                self.eof = True
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        text = line.decode("utf-8")
        self.lines.append(text)
        self.elapsed.append((time.monotonic() - self.sent_at) * 1000.0)
        return text

    def send(self, data):
        self.sent_at = time.monotonic()
        try:
            self.sock.sendall(data)
        except OSError as e:
            self.error = type(e).__name__

    def run(self, step):
        if "send" in step:
            self.send(step["send"].encode("utf-8"))
        elif "send_big" in step:
            self.send(step.get("prefix", "").encode() + b"a" * step["send_big"] + step.get("suffix", "").encode())
        elif "trickle" in step:
            for byte in step["trickle"].encode("utf-8"):
                try:
                    self.sock.sendall(bytes([byte]))
                except OSError as e:
                    self.error = type(e).__name__
                    break
                time.sleep(step["interval"])
            self.read_line()
        elif "read" in step:
            for _ in range(step["read"]):
                if self.read_line() is None:
                    break
        elif "read_all" in step:
            while self.read_line() is not None:
                pass
        elif "sleep" in step:
            time.sleep(step["sleep"])
        elif "touch" in step:
            open(step["touch"], "w").close()
        elif "close" in step:
            self.sock.close()

    def report(self):
        return {"lines": self.lines, "elapsedMs": self.elapsed, "eof": self.eof, "error": self.error}


def main():
    port = int(sys.argv[1])
    with open(sys.argv[2]) as f:
        plan = json.load(f)
    agents = []
    burst = []
    for phase in plan:
        if "burst" in phase:
            opened = [Agent(port) for _ in range(phase["burst"])]
            for agent in opened:
                agent.read_line()
            burst.extend(opened)
            continue
        if "on" in phase:
            agent = agents[phase["on"]]
        else:
            agent = Agent(port)
            agents.append(agent)
        for step in phase["steps"]:
            agent.run(step)
    print(json.dumps({"connections": [a.report() for a in agents], "burst": [a.report() for a in burst]}))


main()
