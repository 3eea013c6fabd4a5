#!/usr/bin/env python3
"""A chunked HTTP/1.1 server for the side-by-side table.

Usage: chunked_server.py MIB...

Serves /chunked-<MIB>MiB for each size given: that many MiB of random bytes
(the same bytes every run) in chunks of 64 KiB, with "Transfer-Encoding:
chunked" and no length. Each answer is built once, before the server
listens, and sent with one sendall, so the server costs both clients the
same and little. Prints "PORT <n>" once it listens on 127.0.0.1; runs
until it is terminated.
"""

import random
import socket
import socketserver
import sys

MIB = 1048576
CHUNK = 64 * 1024
MAX_REQUEST = 16384


def answer(size, seed):
    generator = random.Random(seed)
    parts = [b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
             b"Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"]
    left = size
    while left:
        n = min(CHUNK, left)
        parts += [b"%x\r\n" % n, generator.randbytes(n), b"\r\n"]
        left -= n
    parts.append(b"0\r\n\r\n")
    return b"".join(parts)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        request = b""
        self.request.settimeout(30)
        while b"\r\n\r\n" not in request:
            piece = self.request.recv(4096)
            if not piece or len(request) > MAX_REQUEST:
                return
            request += piece
        target = request.split(b" ", 2)[1] if request.count(b" ") >= 2 else b""
        body = self.server.answers.get(target.split(b"?")[0])
        if body is None:
            self.request.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        self.request.sendall(body)
        self.request.shutdown(socket.SHUT_WR)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    sizes = [int(arg) for arg in sys.argv[1:]]
    if not sizes or any(size <= 0 or size > 1024 for size in sizes):
        sys.exit("usage: chunked_server.py MIB... (1 to 1024 each)")
    answers = {("/chunked-%dMiB" % size).encode(): answer(size * MIB, size) for size in sizes}
    with Server(("127.0.0.1", 0), Handler) as server:
        server.answers = answers
        print("PORT %d" % server.server_address[1], flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
