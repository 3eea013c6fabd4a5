#!/usr/bin/env python3
"""The Linux side of the tests of the Windows build.

A test process of the Windows build cannot start Linux programs, so the
servers (nginx, tinyproxy, scripted_server.py) and the oracle tools
(openssl, xz, the publisher) it needs are started here, on request, over a
loopback connection. Each request and each answer is one JSON object on one
line:

  {"op": "ping"}
      -> {"ok": true}
  {"op": "start", "server": "nginx" | "tinyproxy" | "scripted",
   "port": N (optional, a fixed port), "folder": "path" (optional), "script": "JSON text" (scripted),
   "server_script": "path" (scripted, optional: another copy of the server)}
      -> {"ok": true, "id": I, "port": P, "folder": "/linux/path"}
  {"op": "stop", "id": I}
      -> {"ok": true}
  {"op": "run", "tool": "openssl" | "xz" | "publisher" | ..., "args": [...],
   "stdin": "base64", "timeout": S, "cwd": "path" (optional)}
      -> {"ok": true, "code": C, "stdout": "base64", "stderr": "base64",
          "timed_out": false}
  {"op": "quit"}
      -> {"ok": true}, then the broker stops everything and ends.

A failure answers {"ok": false, "error": "..."}; a program that is not
installed says "not installed" (the tests skip on that text). Paths may be
given in their Windows form: a drive letter is looked up in the Wine
prefix's drive table (--wine-prefix, default $WINEPREFIX: "C:\\x" is
PREFIX/dosdevices/c:/x), and "Z:\\x\\y" or "Z:/x/y" is "/x/y" without one.
A tool argument, a working folder, a server's folder or a server script in
that form is read so. Folders are answered as Linux paths.

Each server runs in the folder given, which stays, or in a fresh folder
of its own (under --tmp, default $TMPDIR or /tmp, made when missing),
removed when it stops. Only the programs of the
allow-list run; a server script must lie in an allowed folder (this one,
by default). Everything is bounded: the request line, the run time and
output of a tool, the number of servers and of connections. The broker
stops everything it started when it ends: on "quit", SIGTERM, SIGINT, or
after --lifetime seconds.

Usage:
  peer_broker.py [--port N] [--port-file FILE] [--detach --log FILE]
                 [--tool NAME=PATH ...] [--lifetime S] [--tmp DIR]
  peer_broker.py --stop HOST:PORT
"""

import argparse
import base64
import json
import os
import re
import shutil
import signal
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

MAX_LINE = 64 << 20  # a request line (tool input comes base64-encoded)
MAX_OUTPUT = 64 << 20  # each output stream of a tool
MAX_RUN_SECONDS = 300
MAX_SERVERS = 64
MAX_CONNECTIONS = 32
START_SECONDS = 15
STOP_SECONDS = 5

HERE = os.path.dirname(os.path.abspath(__file__))
WINDOWS_PATH = re.compile(r"^([A-Za-z]):[\\/]")
wine_prefix = [os.environ.get("WINEPREFIX", "")]


def linux_path(text):
    """A Windows path ("C:\\x\\y") as the Linux path Wine maps it to; any
    other text unchanged."""
    match = WINDOWS_PATH.match(text) if isinstance(text, str) else None
    if not match:
        return text
    rest = text[3:].replace("\\", "/")
    drive = os.path.join(wine_prefix[0], "dosdevices", match.group(1).lower() + ":")
    if wine_prefix[0] and os.path.isdir(drive):
        return os.path.join(os.path.realpath(drive), rest)
    if match.group(1) in "Zz":
        return "/" + rest
    return text


def find_program(name):
    extra = "/usr/sbin:/sbin:/usr/local/sbin:/usr/bin:/bin"
    return shutil.which(name, path=os.environ.get("PATH", "") + ":" + extra)


class Failure(Exception):
    pass


def running_as_root():
    return os.geteuid() == 0


def open_up(path):
    # An unprivileged worker (nginx's, tinyproxy's) must read the folder.
    os.chmod(path, 0o755)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port, process, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            time.sleep(0.01)
    return False


def end_process(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(STOP_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# The same configurations as tests/support/nginx_server.cpp writes for the
# Linux tests.
def nginx_conf(folder, port):
    root = os.path.join(folder, "www")
    temp = os.path.join(folder, "temp")
    return "".join([
        "user root root;\n" if running_as_root() else "",
        "worker_processes 1;\n",
        "error_log %s/error.log info;\n" % folder,
        "events { worker_connections 256; }\n",
        "http {\n",
        "  log_format tests '$connection \"$request\" $status $body_bytes_sent \"$http_user_agent\" "
        "\"$http_range\" \"$http_if_modified_since\"';\n",
        "  access_log %s/access.log tests;\n" % folder,
        "".join("  %s_temp_path %s/%s;\n" % (kind, temp, name) for kind, name in
                (("client_body", "body"), ("proxy", "proxy"), ("fastcgi", "fastcgi"),
                 ("uwsgi", "uwsgi"), ("scgi", "scgi"))),
        "  default_type application/octet-stream;\n",
        "  sendfile on;\n",
        "  keepalive_requests 10000;\n",
        "  keepalive_timeout 60s;\n",
        "  server {\n",
        "    listen 127.0.0.1:%d;\n" % port,
        "    root %s;\n" % root,
        "    location / { }\n",
        "    location /chunked/ { alias %s/; add_after_body /empty; addition_types *; }\n" % root,
        "  }\n",
        "}\n",
    ])


# Without a LogFile, tinyproxy in the foreground (-d) logs to its standard
# output, which the broker opens: the worker, dropped to nobody, need not
# reach the folder (a build tree below /root is closed to it).
def tinyproxy_conf(port):
    return "".join([
        "User nobody\nGroup nogroup\n" if running_as_root() else "",
        "Port %d\n" % port,
        "Listen 127.0.0.1\n",
        "Timeout 60\n",
        "LogLevel Info\n",
        "MaxClients 50\n",
        "Allow 127.0.0.1\n",
        "DisableViaHeader Yes\n",
    ])


class Broker:
    def __init__(self, tools, tmp, script_folders):
        self.tools = tools
        self.tmp = tmp
        self.script_folders = [os.path.realpath(f) for f in script_folders]
        self.lock = threading.Lock()
        self.servers = {}  # id -> (process, its own folder or None)
        self.next_id = 1
        self.closed = False

    # ---- servers ---------------------------------------------------------

    def start(self, request):
        kind = request.get("server")
        fixed = int(request.get("port") or 0)
        if fixed < 0 or fixed > 65535:
            raise Failure("bad port %d" % fixed)
        with self.lock:
            if len(self.servers) >= MAX_SERVERS:
                raise Failure("too many servers (%d)" % MAX_SERVERS)
        given = request.get("folder")
        if given:
            folder = linux_path(given)
            if not os.path.isdir(folder):
                raise Failure("no folder " + folder)
        else:
            folder = tempfile.mkdtemp(prefix="cc-peer-", dir=self.tmp)
        owned = not given
        try:
            if kind == "nginx":
                process, port = self.start_nginx(folder, fixed)
            elif kind == "tinyproxy":
                process, port = self.start_tinyproxy(folder, fixed)
            elif kind == "scripted":
                process, port = self.start_scripted(folder, fixed, request)
            else:
                raise Failure("unknown server %r" % kind)
        except BaseException:
            if owned:
                shutil.rmtree(folder, ignore_errors=True)
            raise
        with self.lock:
            if self.closed:
                end_process(process)
                if owned:
                    shutil.rmtree(folder, ignore_errors=True)
                raise Failure("the broker is stopping")
            server_id = self.next_id
            self.next_id += 1
            self.servers[server_id] = (process, folder if owned else None)
        return {"id": server_id, "port": port, "folder": folder}

    def start_nginx(self, folder, fixed):
        nginx = find_program("nginx")
        if not nginx:
            raise Failure("nginx is not installed (scripts/setup.sh installs nginx-light)")
        root = os.path.join(folder, "www")
        os.makedirs(root, exist_ok=True)
        os.makedirs(os.path.join(folder, "temp"), exist_ok=True)
        write(os.path.join(root, "empty"), "")
        if running_as_root():
            open_up(folder)
            open_up(root)
        # A port can be taken between the probe and nginx's bind: try a few.
        for _ in range(5):
            port = fixed or free_port()
            write(os.path.join(folder, "nginx.conf"), nginx_conf(folder, port))
            process = subprocess.Popen(
                [nginx, "-e", folder + "/error.log", "-p", folder, "-c", folder + "/nginx.conf",
                 "-g", "daemon off; pid %s/nginx.pid;" % folder],
                cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, start_new_session=True)
            if wait_for_port(port, process, 10):
                return process, port
            end_process(process)
        raise Failure("nginx did not start: " + folder + "/error.log")

    def start_tinyproxy(self, folder, fixed):
        tinyproxy = find_program("tinyproxy")
        if not tinyproxy:
            raise Failure("tinyproxy is not installed (scripts/setup.sh installs it)")
        if running_as_root():
            open_up(folder)
        for _ in range(5):
            port = fixed or free_port()
            write(os.path.join(folder, "tinyproxy.conf"), tinyproxy_conf(port))
            with open(os.path.join(folder, "tinyproxy.log"), "wb") as log:
                process = subprocess.Popen(
                    [tinyproxy, "-d", "-c", folder + "/tinyproxy.conf"], cwd=folder,
                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.DEVNULL,
                    start_new_session=True)
            if wait_for_port(port, process, 10):
                return process, port
            end_process(process)
        raise Failure("tinyproxy did not start")

    def start_scripted(self, folder, fixed, request):
        script = request.get("script")
        if not isinstance(script, str):
            raise Failure("a scripted server needs its script")
        server = os.path.realpath(linux_path(request.get("server_script") or
                                             os.path.join(HERE, "scripted_server.py")))
        if not any(os.path.dirname(server) == allowed for allowed in self.script_folders):
            raise Failure("server script not allowed: " + server)
        if not os.path.isfile(server):
            raise Failure("no server script " + server)
        write(os.path.join(folder, "script.json"), script)
        argv = [sys.executable, server, folder + "/script.json", folder + "/requests.log"]
        if fixed:
            argv.append(str(fixed))
        process = subprocess.Popen(argv, cwd=folder, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        line = read_line(process.stdout, START_SECONDS)
        if not line.startswith(b"PORT "):
            end_process(process)
            raise Failure("scripted server: unexpected output %r" % line[:200])
        # Nothing more is read: the server writes only that line.
        return process, int(line[5:])

    def stop(self, server_id):
        with self.lock:
            entry = self.servers.pop(server_id, None)
        if entry is None:
            raise Failure("no server %r" % server_id)
        process, folder = entry
        end_process(process)
        if folder:
            shutil.rmtree(folder, ignore_errors=True)

    def stop_all(self):
        with self.lock:
            self.closed = True
            entries = list(self.servers.values())
            self.servers.clear()
        for process, folder in entries:
            end_process(process)
            if folder:
                shutil.rmtree(folder, ignore_errors=True)

    # ---- tools -----------------------------------------------------------

    def run(self, request):
        name = request.get("tool")
        if name not in self.tools:
            raise Failure("tool not allowed: %r" % name)
        program = self.tools[name]
        if not program or not os.path.isfile(program):
            raise Failure("%s is not installed" % name)
        args = request.get("args") or []
        if not isinstance(args, list) or not all(isinstance(a, str) for a in args):
            raise Failure("args must be a list of texts")
        timeout = float(request.get("timeout") or 60)
        timeout = max(0.1, min(timeout, MAX_RUN_SECONDS))
        cwd = linux_path(request.get("cwd") or self.tmp)
        if not os.path.isdir(cwd):
            raise Failure("no folder " + cwd)
        data = base64.b64decode(request.get("stdin") or "")
        # The whole input goes to a file first: a tool that stops reading
        # early must not block the broker.
        with tempfile.TemporaryFile() as stdin, tempfile.TemporaryFile() as out, \
                tempfile.TemporaryFile() as err:
            stdin.write(data)
            stdin.seek(0)
            process = subprocess.Popen([program] + [linux_path(a) for a in args], cwd=cwd,
                                       stdin=stdin, stdout=out, stderr=err,
                                       start_new_session=True)
            timed_out = False
            try:
                code = process.wait(timeout)
            except subprocess.TimeoutExpired:
                timed_out = True
                os.killpg(process.pid, signal.SIGKILL)
                code = process.wait()
            answer = {"code": code, "timed_out": timed_out}
            for key, stream in (("stdout", out), ("stderr", err)):
                if stream.tell() > MAX_OUTPUT:
                    raise Failure("%s: %s larger than %d bytes" % (name, key, MAX_OUTPUT))
                stream.seek(0)
                answer[key] = base64.b64encode(stream.read()).decode("ascii")
            return answer

    # ---- one request -----------------------------------------------------

    def answer(self, request):
        op = request.get("op")
        if op == "ping":
            return {}
        if op == "start":
            return self.start(request)
        if op == "stop":
            self.stop(request.get("id"))
            return {}
        if op == "run":
            return self.run(request)
        raise Failure("unknown op %r" % op)


def read_line(stream, seconds):
    """One line of a child's output within the time limit (b"" otherwise)."""
    result = []

    def reader():
        result.append(stream.readline(4096))

    thread = threading.Thread(target=reader, daemon=True)
    thread.start()
    thread.join(seconds)
    return result[0].strip() if result else b""


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        broker = self.server.broker
        while True:
            line = self.rfile.readline(MAX_LINE + 1)
            if not line:
                return
            if len(line) > MAX_LINE:
                self.reply({"ok": False, "error": "request line longer than %d bytes" % MAX_LINE})
                return
            try:
                request = json.loads(line)
                if not isinstance(request, dict):
                    raise Failure("a request is a JSON object")
                if request.get("op") == "quit":
                    self.reply({"ok": True})
                    self.server.quit()
                    return
                answer = broker.answer(request)
                answer["ok"] = True
            except (Failure, ValueError, TypeError, OSError) as e:
                answer = {"ok": False, "error": str(e)}
            self.reply(answer)

    def reply(self, answer):
        self.wfile.write(json.dumps(answer).encode("utf-8") + b"\n")
        self.wfile.flush()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, broker):
        super().__init__(("127.0.0.1", port), Handler)
        self.broker = broker
        self.slots = threading.BoundedSemaphore(MAX_CONNECTIONS)

    def process_request(self, request, client_address):
        if not self.slots.acquire(blocking=False):
            request.close()
            return
        super().process_request(request, client_address)

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            self.slots.release()

    def quit(self):
        threading.Thread(target=self.shutdown, daemon=True).start()


def stop_remote(address):
    """Asks the broker at HOST:PORT to end, and waits (10 s at most) until
    its port is free again."""
    host, _, port = address.rpartition(":")
    with socket.create_connection((host, int(port)), timeout=10) as s:
        s.sendall(b'{"op": "quit"}\n')
        s.recv(1024)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            socket.create_connection((host, int(port)), timeout=1).close()
        except OSError:
            return
        time.sleep(0.05)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--tool", action="append", default=[], metavar="NAME=PATH")
    parser.add_argument("--script-folder", action="append", default=[])
    parser.add_argument("--wine-prefix", default=os.environ.get("WINEPREFIX", ""))
    parser.add_argument("--tmp", default=os.environ.get("TMPDIR") or "/tmp")
    parser.add_argument("--lifetime", type=float, default=3600)
    parser.add_argument("--detach", action="store_true")
    parser.add_argument("--log", default=os.devnull)
    parser.add_argument("--stop", metavar="HOST:PORT")
    options = parser.parse_args()

    if options.stop:
        try:
            stop_remote(options.stop)
        except OSError as e:
            print("no broker at %s: %s" % (options.stop, e))
        return 0

    wine_prefix[0] = options.wine_prefix
    os.makedirs(options.tmp, exist_ok=True)
    tools = {"openssl": find_program("openssl"), "xz": find_program("xz")}
    for entry in options.tool:
        name, _, path = entry.partition("=")
        tools[name] = path
    broker = Broker(tools, options.tmp, [HERE] + options.script_folder)
    server = Server(options.port, broker)
    port = server.server_address[1]

    if options.port_file:
        with open(options.port_file + ".new", "w") as f:
            f.write("%d\n" % port)
        os.replace(options.port_file + ".new", options.port_file)
    print("PORT %d" % port, flush=True)

    if options.detach:
        # The set-up step ends once the port is known; the broker lives on
        # in its own session, its output in the log.
        if os.fork() != 0:
            os._exit(0)
        os.setsid()
        log = os.open(options.log, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        null = os.open(os.devnull, os.O_RDONLY)
        os.dup2(null, 0)
        os.dup2(log, 1)
        os.dup2(log, 2)
    def on_signal(number, frame):
        server.quit()

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    timer = threading.Timer(options.lifetime, server.quit)
    timer.daemon = True
    timer.start()
    try:
        server.serve_forever()
    finally:
        broker.stop_all()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
