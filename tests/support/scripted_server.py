#!/usr/bin/env python3
"""A scripted HTTP peer for tests: it answers each request with the steps
a script gives for the request's path, so tests can produce what real
servers rarely do on demand (folded headers, broken chunk sizes, a
connection lost in the middle of a body, a peer that stalls).

Usage: scripted_server.py SCRIPT.json LOG.jsonl [PORT]

It listens on 127.0.0.1 on PORT, or on a free port, and prints "PORT <n>" on its
standard output once it accepts connections. It runs until it is
terminated.

The script maps a request target to a list of answers; the n-th request
for that target gets the n-th answer (the last one repeats). An answer is
a list of steps:

  {"text": "HTTP/1.1 200 OK\r\n..."}    send these bytes (latin-1)
  {"bytes": N, "offset": O}             send N pattern bytes: byte i is
                                        (O + i) % 251 (tests compute the
                                        same pattern to check bodies)
  {"close": true}                       close the connection now
  {"sleep": S}                          wait S seconds
  {"stall": S}                          send nothing more and keep the
                                        connection open for at most S seconds
                                        (or until the peer closes)
  {"split": "byte" | "random:SEED"}     from here on, send in one-byte
                                        pieces or at random split points,
                                        each piece in its own segment
  {"repeat": "TEXT", "times": N}        send TEXT N times (endless headers
                                        or bodies, bounded by N; at most
                                        1 GiB in all)
  {"drip": "TEXT", "every": S}          send TEXT one byte at a time, one
                                        byte every S seconds (a slow peer;
                                        at most 60 seconds in all)

A key ending in "*" matches every target that starts with the rest of it
(for targets with a changing query), when no key matches exactly; the
longest such key wins. A target that the script does not hold is answered
with 404. Each request
is logged to LOG as one line of five tab-separated fields: the connection
number, then in hexadecimal the request line, the header lines (each
ending in "\n"), the request body (chunked or fixed-length) and the raw
head as received.
"""

import json
import random
import socket
import socketserver
import sys
import threading
import time

script = {}
hits = {}
lock = threading.Lock()
log_file = None
connection_counter = [0]


def log(entry):
    with lock:
        log_file.write(entry + "\n")
        log_file.flush()


def pattern(count, offset):
    return bytes((offset + i) % 251 for i in range(count))


class Connection(socketserver.BaseRequestHandler):
    def setup(self):
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""
        self.splitter = None
        with lock:
            connection_counter[0] += 1
            self.number = connection_counter[0]

    def fill(self):
        data = self.request.recv(65536)
        if not data:
            raise EOFError
        self.buffer += data

    def read_until(self, marker):
        while marker not in self.buffer:
            if len(self.buffer) > 1 << 20:
                raise EOFError
            self.fill()
        head, _, self.buffer = self.buffer.partition(marker)
        return head

    def read_exact(self, count):
        while len(self.buffer) < count:
            self.fill()
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def read_request(self):
        head = self.read_until(b"\r\n\r\n")
        lines = head.split(b"\r\n")
        request_line = lines[0].decode("latin-1")
        headers = []
        for line in lines[1:]:
            name, _, value = line.decode("latin-1").partition(":")
            headers.append([name, value.strip()])
        body = b""
        names = {name.lower(): value for name, value in headers}
        if names.get("transfer-encoding", "").lower() == "chunked":
            while True:
                size = int(self.read_until(b"\r\n").split(b";")[0], 16)
                if size == 0:
                    self.read_until(b"\r\n")
                    break
                body += self.read_exact(size)
                self.read_exact(2)
        elif "content-length" in names:
            body = self.read_exact(int(names["content-length"]))
        return request_line, headers, body, head

    def send(self, data):
        if self.splitter is None:
            self.request.sendall(data)
            return
        position = 0
        while position < len(data):
            step = self.splitter()
            self.request.sendall(data[position:position + step])
            position += step
            time.sleep(0.001)

    def handle(self):
        try:
            while True:
                request_line, headers, body, head = self.read_request()
                parts = request_line.split(" ")
                target = parts[1] if len(parts) > 1 else ""
                header_text = "".join("%s: %s\n" % (name, value) for name, value in headers)
                log("%d\t%s\t%s\t%s\t%s" % (self.number, request_line.encode("latin-1").hex(),
                                              header_text.encode("latin-1").hex(), body.hex(), head.hex()))
                # Through a proxy the target is the whole URL: answer by its path.
                key = target
                if key.startswith("http://"):
                    key = "/" + key.split("/", 3)[3] if key.count("/") >= 3 else "/"
                with lock:
                    answers = script.get(key)
                    if answers is None:
                        prefixes = [k for k in script if k.endswith("*") and key.startswith(k[:-1])]
                        if prefixes:
                            key = max(prefixes, key=len)
                            answers = script[key]
                    count = hits.get(key, 0)
                    hits[key] = count + 1
                if answers is None:
                    self.send(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                    continue
                answer = answers[min(count, len(answers) - 1)]
                if not self.play(answer):
                    return
        except (EOFError, ConnectionError, OSError):
            return

    def play(self, steps):
        """Runs one answer; False when the connection is to end."""
        for step in steps:
            if "text" in step:
                self.send(step["text"].encode("latin-1"))
            elif "bytes" in step:
                self.send(pattern(step["bytes"], step.get("offset", 0)))
            elif "repeat" in step:
                piece = step["repeat"].encode("latin-1")
                times = min(step["times"], (1 << 30) // max(len(piece), 1))
                batch = max(1, 65536 // max(len(piece), 1))
                while times > 0:
                    count = min(batch, times)
                    self.send(piece * count)
                    times -= count
            elif "drip" in step:
                data = step["drip"].encode("latin-1")
                every = step["every"]
                data = data[:max(1, int(60 / every))] if every > 0 else data
                for i in range(len(data)):
                    self.request.sendall(data[i:i + 1])
                    time.sleep(every)
            elif "split" in step:
                mode = step["split"]
                if mode == "byte":
                    self.splitter = lambda: 1
                else:
                    generator = random.Random(int(mode.split(":")[1]))
                    self.splitter = lambda: generator.randint(1, 17)
            elif "sleep" in step:
                time.sleep(step["sleep"])
            elif "stall" in step:
                self.request.settimeout(step["stall"])
                try:
                    while self.request.recv(65536):
                        pass
                except OSError:
                    pass
                return False
            elif "close" in step:
                self.request.shutdown(socket.SHUT_WR)
                return False
        self.splitter = None
        return True


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global script, log_file
    with open(sys.argv[1], encoding="utf-8") as f:
        script = json.load(f)
    log_file = open(sys.argv[2], "a", encoding="utf-8")
    port = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    server = Server(("127.0.0.1", port), Connection)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
