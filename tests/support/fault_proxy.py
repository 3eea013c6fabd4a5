#!/usr/bin/env python3
"""A fault-injecting front server for the soak tests: it stands in front of
a real HTTP server (nginx) on 127.0.0.1, forwards each request to it and,
for each response, picks from a seeded random source what to do with it:

  pass            forward the response as it is
  drop_head       send a part of the response head, then reset the connection
  drop_body       send the head and k body bytes, then reset the connection
  stall           send k bytes (0 to all but one), then nothing, holding the
                  connection open for --stall seconds or until the peer
                  closes (longer than the client's time-out)
  status_503      answer "503 Service Unavailable" instead
  truncate        send the head (its Content-Length is correct) and k body
                  bytes, then close the connection normally
  truncate_lying  send k body bytes under a head whose Content-Length says k,
                  so the response looks complete; then close
  flip            forward the response with 1 to 3 body bytes inverted

Usage: fault_proxy.py --upstream PORT --control FILE --log FILE
                      [--seed N] [--stall SECONDS] [--max-stalls N]
                      [--lifetime SECONDS] [--reset-delay SECONDS]

It listens on a free port and prints "PORT <n>" on its standard output once
it accepts connections.

The control file holds the line "run <n>", which the test rewrites before
each run. The random source is re-seeded from (seed, run) when the run
changes, so a run's faults depend only on the seed, the run number and the
order of its requests, not on timing. At the start of a run the source
picks the run's two fault rates (each 0, 0.2, 0.4, 0.6, 0.8 or 1): the
share of responses that get a fault, one rate for the version file (a
target holding ".ver") and one for everything else (the package, its
fallback, "url.cert"); the kind is then drawn uniformly. Two rates let a
run learn the version and then see every package download fail. A run holds at
most --max-stalls stalls (more would only make it slower); a stall drawn
beyond them becomes a drop_body.

Every response is logged to the log file as one line of tab-separated
fields: run, kind, request target, detail (what exactly was done).

It exits on SIGTERM or SIGINT, when its parent process ends, and after
--lifetime seconds at the latest, so it never outlives the test.
"""

import argparse
import os
import random
import select
import signal
import socket
import socketserver
import struct
import threading
import time

KINDS = ["drop_head", "drop_body", "stall", "status_503", "truncate", "truncate_lying", "flip"]
RATES = [0.0, 0.2, 0.4, 0.6, 0.8, 1.0]
MAX_HEAD = 65536

options = None
lock = threading.Lock()
state = {"run": None, "random": None, "rates": (0.0, 0.0), "stalls": 0}
log_file = None


def current_run():
    try:
        with open(options.control, "r", encoding="ascii") as control:
            words = control.read().split()
        if len(words) == 2 and words[0] == "run":
            return int(words[1])
    except (OSError, ValueError):
        pass
    return -1


def choose(target):
    """The run and the fault for the next response, drawn under the lock."""
    run = current_run()
    with lock:
        if state["run"] != run:
            state["run"] = run
            state["random"] = random.Random(options.seed * 1000003 + run)
            state["rates"] = (state["random"].choice(RATES), state["random"].choice(RATES))
            state["stalls"] = 0
        source = state["random"]
        kind = "pass"
        rate = state["rates"][0 if ".ver" in target else 1]
        if source.random() < rate:
            kind = source.choice(KINDS)
        if kind == "stall":
            if state["stalls"] >= options.max_stalls:
                kind = "drop_body"
            else:
                state["stalls"] += 1
        # Fractions for k, drawn now so that they belong to the run's sequence.
        fractions = (source.random(), source.random(), source.random(), source.randrange(1, 4))
        return run, kind, fractions


def log(run, kind, target, detail):
    with lock:
        log_file.write("%d\t%s\t%s\t%s\n" % (run, kind, target, detail))
        log_file.flush()


def reset(sock):
    """Closes with a reset (RST) instead of a normal end (FIN). The pause
    first lets the client read the bytes sent ahead of the reset: a reset
    that overtakes them makes the client see fewer bytes than logged, and
    the run's later requests (and faults) differ from one soak to the next."""
    time.sleep(options.reset_delay)
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


def fetch_upstream(head):
    """The upstream's whole response to one request head (it closes after it)."""
    lines = head.split(b"\r\n")
    kept = [line for line in lines[1:] if line and not line.lower().startswith(b"connection:")]
    request = b"\r\n".join([lines[0]] + kept + [b"Connection: close", b"", b""])
    with socket.create_connection(("127.0.0.1", options.upstream), timeout=30) as upstream:
        upstream.sendall(request)
        parts = []
        while True:
            data = upstream.recv(65536)
            if not data:
                break
            parts.append(data)
    response = b"".join(parts)
    end = response.find(b"\r\n\r\n")
    if end < 0:
        return response, b""
    return response[: end + 4], response[end + 4 :]


def keep_alive(head):
    """The upstream's head without its "Connection: close", so the client keeps the connection."""
    lines = head[:-4].split(b"\r\n")
    lines = [line for line in lines if not line.lower().startswith(b"connection:")]
    return b"\r\n".join(lines) + b"\r\n\r\n"


def with_length(head, length):
    lines = head[:-4].split(b"\r\n")
    lines = [line for line in lines if not line.lower().startswith(b"content-length:")]
    lines.append(b"Content-Length: %d" % length)
    return b"\r\n".join(lines) + b"\r\n\r\n"


def stall(sock, seconds):
    """Sends nothing more; returns when the peer closes or after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return
        readable, _, _ = select.select([sock], [], [], left)
        if readable:
            try:
                if not sock.recv(65536):
                    return
            except OSError:
                return


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        pending = b""
        while True:
            while b"\r\n\r\n" not in pending:
                if len(pending) > MAX_HEAD:
                    return
                try:
                    data = sock.recv(65536)
                except OSError:
                    return
                if not data:
                    return
                pending += data
            end = pending.index(b"\r\n\r\n") + 4
            head, pending = pending[:end], pending[end:]
            target = head.split(b"\r\n", 1)[0].split(b" ")
            target = target[1].decode("latin-1") if len(target) > 1 else "?"
            if not self.answer(sock, head, target):
                return

    def answer(self, sock, request_head, target):
        """Answers one request; False when the connection is finished."""
        run, kind, (f1, f2, f3, flips) = choose(target)
        try:
            head, body = fetch_upstream(request_head)
        except OSError as error:
            log(run, "upstream_error", target, str(error))
            reset(sock)
            return False
        head = keep_alive(head)
        is_head = request_head.startswith(b"HEAD ")
        if kind in ("drop_body", "truncate", "truncate_lying", "flip") and len(body) == 0:
            kind = "drop_head"  # no body to hurt: hurt the head instead
        try:
            if kind == "pass":
                log(run, kind, target, "%d body bytes" % len(body))
                sock.sendall(head + body)
                return True
            if kind == "status_503":
                text = b"Service Unavailable (injected)\n"
                log(run, kind, target, "")
                sock.sendall(
                    b"HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\n"
                    b"Content-Length: %d\r\n\r\n%s" % (len(text), b"" if is_head else text)
                )
                return True
            if kind == "drop_head":
                k = int(f1 * len(head))
                log(run, kind, target, "after %d of %d head bytes" % (k, len(head)))
                sock.sendall(head[:k])
                reset(sock)
                return False
            if kind == "drop_body":
                k = int(f1 * len(body))
                log(run, kind, target, "after %d of %d body bytes" % (k, len(body)))
                sock.sendall(head + body[:k])
                reset(sock)
                return False
            if kind == "stall":
                whole = head + body
                k = int(f1 * len(whole))
                log(run, kind, target, "after %d of %d bytes" % (k, len(whole)))
                sock.sendall(whole[:k])
                stall(sock, options.stall)
                sock.close()
                return False
            if kind == "truncate":
                k = int(f1 * len(body))
                log(run, kind, target, "after %d of %d body bytes" % (k, len(body)))
                sock.sendall(head + body[:k])
                sock.shutdown(socket.SHUT_WR)
                sock.close()
                return False
            if kind == "truncate_lying":
                k = int(f1 * len(body))
                log(run, kind, target, "Content-Length %d instead of %d" % (k, len(body)))
                sock.sendall(with_length(head, k) + body[:k])
                sock.shutdown(socket.SHUT_WR)
                sock.close()
                return False
            if kind == "flip":
                damaged = bytearray(body)
                where = sorted({int(f * len(body)) for f in (f1, f2, f3)[:flips]})
                for index in where:
                    damaged[index] ^= 0xFF
                log(run, kind, target, "bytes %s of %d" % (",".join(map(str, where)), len(body)))
                sock.sendall(head + bytes(damaged))
                return True
        except OSError:
            return False
        return False


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = False
    request_queue_size = 64


def main():
    global options, log_file
    parser = argparse.ArgumentParser(description="fault-injecting front server for soak tests")
    parser.add_argument("--upstream", type=int, required=True)
    parser.add_argument("--control", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--stall", type=float, default=3.0)
    parser.add_argument("--max-stalls", type=int, default=2)
    parser.add_argument("--lifetime", type=float, default=900.0)
    parser.add_argument("--reset-delay", type=float, default=0.02)
    options = parser.parse_args()
    log_file = open(options.log, "a", encoding="latin-1")

    def stop(*_):
        log_file.flush()
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)

    parent = os.getppid()
    deadline = time.monotonic() + options.lifetime
    while time.monotonic() < deadline and os.getppid() == parent:
        time.sleep(0.2)
    stop()


if __name__ == "__main__":
    main()
