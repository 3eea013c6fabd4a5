#!/usr/bin/env python3
"""The peer broker run for real: servers started and stopped, tools run
within their limits, requests outside the allow-list refused."""

import base64
import json
import os
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))


class BrokerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        port_file = os.path.join(cls.tmp.name, "port")
        # A Wine prefix's drive table with a drive C: of its own.
        cls.drive_c = os.path.join(cls.tmp.name, "drive_c")
        os.makedirs(cls.drive_c)
        os.makedirs(os.path.join(cls.tmp.name, "prefix", "dosdevices"))
        os.symlink(cls.drive_c, os.path.join(cls.tmp.name, "prefix", "dosdevices", "c:"))
        cls.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "peer_broker.py"), "--port-file", port_file,
             "--tmp", cls.tmp.name, "--lifetime", "120",
             "--wine-prefix", os.path.join(cls.tmp.name, "prefix"), "--tool", "echo=/bin/echo", "--tool", "sleep=/bin/sleep"],
            stdout=subprocess.PIPE)
        line = cls.process.stdout.readline().decode()
        cls.port = int(line.split()[1])
        with open(port_file) as f:
            assert int(f.read()) == cls.port
        cls.connection = socket.create_connection(("127.0.0.1", cls.port), timeout=30)
        cls.reader = cls.connection.makefile("rb")

    @classmethod
    def tearDownClass(cls):
        cls.ask({"op": "quit"})
        cls.process.wait(10)
        cls.reader.close()
        cls.connection.close()
        cls.tmp.cleanup()

    @classmethod
    def ask(cls, request):
        cls.connection.sendall(json.dumps(request).encode() + b"\n")
        return json.loads(cls.reader.readline())

    def test_nginx_serves_its_folder_until_stopped(self):
        answer = self.ask({"op": "start", "server": "nginx"})
        if not answer["ok"] and "not installed" in answer["error"]:
            self.skipTest(answer["error"])
        self.assertTrue(answer["ok"], answer)
        folder = answer["folder"]
        with open(os.path.join(folder, "www", "a.txt"), "w") as f:
            f.write("served")
        url = "http://127.0.0.1:%d" % answer["port"]
        self.assertEqual(urllib.request.urlopen(url + "/a.txt").read(), b"served")
        self.assertEqual(urllib.request.urlopen(url + "/chunked/a.txt").read(), b"served")
        self.assertEqual(self.ask({"op": "stop", "id": answer["id"]}), {"ok": True})
        self.assertFalse(os.path.exists(folder))
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", answer["port"]), timeout=5).close()
        self.assertFalse(self.ask({"op": "stop", "id": answer["id"]})["ok"])

    def test_scripted_server_logs_requests(self):
        script = json.dumps({"/x": [[{"text": "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"}]]})
        answer = self.ask({"op": "start", "server": "scripted", "script": script})
        self.assertTrue(answer["ok"], answer)
        url = "http://127.0.0.1:%d/x" % answer["port"]
        self.assertEqual(urllib.request.urlopen(url).read(), b"hi")
        with open(os.path.join(answer["folder"], "requests.log")) as f:
            self.assertIn(b"GET /x".hex(), f.read())
        self.ask({"op": "stop", "id": answer["id"]})

    def test_runs_allowed_tools_with_input_and_paths(self):
        answer = self.ask({"op": "run", "tool": "xz", "args": ["-c"],
                           "stdin": base64.b64encode(b"abc" * 100).decode()})
        self.assertTrue(answer["ok"], answer)
        self.assertEqual(answer["code"], 0)
        unpacked = subprocess.run(["xz", "-dc"], input=base64.b64decode(answer["stdout"]),
                                  capture_output=True, check=True).stdout
        self.assertEqual(unpacked, b"abc" * 100)
        # Path arguments in their Windows form; Z: has no entry in this
        # prefix, so it is the Linux root.
        answer = self.ask({"op": "run", "tool": "echo",
                           "args": ["Z:\\tmp\\a b", "Z:/x", "-", "C:\\u\\v", "D:\\y", "C:"]})
        self.assertEqual(base64.b64decode(answer["stdout"]).decode(),
                         "/tmp/a b /x - %s/u/v D:\\y C:\n" % os.path.realpath(self.drive_c))

    def test_a_server_in_the_folder_given(self):
        os.makedirs(os.path.join(self.drive_c, "site", "www"))
        with open(os.path.join(self.drive_c, "site", "www", "b.txt"), "w") as f:
            f.write("given")
        answer = self.ask({"op": "start", "server": "nginx", "folder": "C:\\site"})
        if not answer["ok"] and "not installed" in answer["error"]:
            self.skipTest(answer["error"])
        self.assertTrue(answer["ok"], answer)
        self.assertEqual(answer["folder"], os.path.realpath(os.path.join(self.drive_c, "site")))
        url = "http://127.0.0.1:%d/b.txt" % answer["port"]
        self.assertEqual(urllib.request.urlopen(url).read(), b"given")
        self.ask({"op": "stop", "id": answer["id"]})
        # The folder was the test's: it stays.
        self.assertTrue(os.path.exists(os.path.join(self.drive_c, "site", "www", "b.txt")))

    def test_bounds_and_allow_list(self):
        cases = [
            ({"op": "run", "tool": "sh", "args": ["-c", "true"]}, "tool not allowed"),
            ({"op": "run", "tool": "/bin/sh"}, "tool not allowed"),
            ({"op": "start", "server": "scripted", "script": "{}",
              "server_script": "/bin/true"}, "server script not allowed"),
            ({"op": "start", "server": "telnetd"}, "unknown server"),
            ({"op": "stop", "id": 999}, "no server"),
            ({"op": "what"}, "unknown op"),
        ]
        for request, error in cases:
            with self.subTest(request=request):
                answer = self.ask(request)
                self.assertFalse(answer["ok"])
                self.assertIn(error, answer["error"])

    def test_a_tool_past_its_time_limit_is_ended(self):
        answer = self.ask({"op": "run", "tool": "sleep", "args": ["30"], "timeout": 0.5})
        self.assertTrue(answer["ok"], answer)
        self.assertTrue(answer["timed_out"])


if __name__ == "__main__":
    unittest.main()
