"""The servers of the side-by-side table: a private nginx (sendfile on, access
log off) on a given or free loopback port, and the chunked server. Each is
stopped by its context manager, whatever happens."""

import fcntl
import os
import shutil
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError("server on port %d ended early" % port)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("server did not start on port %d" % port)


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Nginx:
    def __init__(self, folder, www, port=None):
        self.folder, self.www = folder, www
        self.port = port or free_port()
        self.process = None

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def __enter__(self):
        os.makedirs(os.path.join(self.folder, "temp"), exist_ok=True)
        user_line = "user root root;" if os.getuid() == 0 else ""
        temp = os.path.join(self.folder, "temp")
        with open(os.path.join(self.folder, "nginx.conf"), "w") as f:
            f.write("""%s
worker_processes 1;
error_log %s/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path %s/body;
  proxy_temp_path %s/proxy;
  fastcgi_temp_path %s/fastcgi;
  uwsgi_temp_path %s/uwsgi;
  scgi_temp_path %s/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:%d;
    root %s;
    location / { disable_symlinks off; }
  }
}
""" % (user_line, self.folder, temp, temp, temp, temp, temp, self.port, self.www))
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        self.process = subprocess.Popen([nginx, "-e", os.path.join(self.folder, "error.log"), "-p", self.folder,
                                         "-c", os.path.join(self.folder, "nginx.conf"),
                                         "-g", "daemon off; pid %s/nginx.pid;" % self.folder])
        try:
            wait_for_port(self.port, self.process)
        except BaseException:
            stop(self.process)
            raise
        return self

    def __exit__(self, *exc):
        stop(self.process)


class ChunkedServer:
    def __init__(self, sizes_mib):
        self.sizes = sizes_mib
        self.process = None
        self.port = None

    def url(self, size_mib):
        return "http://127.0.0.1:%d/chunked-%dMiB" % (self.port, size_mib)

    def __enter__(self):
        self.process = subprocess.Popen([sys.executable, os.path.join(HERE, "chunked_server.py")] +
                                        [str(s) for s in self.sizes], stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("PORT "):
            stop(self.process)
            raise RuntimeError("the chunked server did not start")
        self.port = int(line.split()[1])
        wait_for_port(self.port, self.process)
        return self

    def __exit__(self, *exc):
        stop(self.process)


class PortLock:
    """The lock every user of the shared update-host port holds; waits for it
    at most `seconds`."""

    def __init__(self, path, seconds=900):
        self.path, self.seconds = path, seconds
        self.file = None

    def __enter__(self):
        self.file = open(self.path, "a")
        deadline = time.monotonic() + self.seconds
        while True:
            try:
                fcntl.flock(self.file, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return self
            except BlockingIOError:
                if time.monotonic() > deadline:
                    self.file.close()
                    raise RuntimeError("%s stayed locked for %d s" % (self.path, self.seconds))
                time.sleep(0.2)

    def __exit__(self, *exc):
        fcntl.flock(self.file, fcntl.LOCK_UN)
        self.file.close()
