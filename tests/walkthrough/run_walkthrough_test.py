#!/usr/bin/env python3
"""The walkthrough runner on small guides of its own: a guide whose blocks
all pass passes; a failing command fails the run and names its block's
line, and the clean-up block still runs; settings the runner does not know
fail before anything runs."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_walkthrough.py")
# The runner skips the guide without nginx (the rehearsal's server).
NGINX = shutil.which("nginx", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
NEEDS_NGINX = unittest.skipUnless(NGINX, "nginx is not installed (scripts/setup.sh installs nginx-light)")

SETTINGS = """```sh walkthrough-settings
SOURCE="$HOME/src"            # replaced
KEYS="$HOME/keys"
RELEASE="$HOME/release"
BUILD="$HOME/build"
UPDATE_HOST="example:80"
TRUSTED_HOST_SUFFIXES=".a;.b"  # kept as written
```
"""


def block(commands, kind="walkthrough"):
    return "\n```sh %s\n%s\n```\n" % (kind, commands)


class WalkthroughRunnerTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.marks = os.path.join(self.tmp.name, "marks")

    def tearDown(self):
        self.tmp.cleanup()

    def run_guide(self, text):
        guide = os.path.join(self.tmp.name, "guide.md")
        with open(guide, "w", encoding="utf-8") as out:
            out.write(text)
        return subprocess.run(
            [sys.executable, RUNNER, "--document", guide, "--source", self.tmp.name,
             "--build", os.path.join(self.tmp.name, "build")],
            capture_output=True, text=True, check=False)

    def guide(self, third):
        steps = [
            'mkdir -p "$RELEASE"',
            'echo "$TRUSTED_HOST_SUFFIXES $UPDATE_HOST" > "$RELEASE/values"',
            third,
            'echo four >> %s' % self.marks,
            'cp "$RELEASE/values" %s.values' % self.marks,
        ]
        text = "# A guide\n\n" + SETTINGS + "".join(block(step) for step in steps)
        text += "\n```nginx\nnot run\n```\n" + block("echo cleaned >> %s" % self.marks, "walkthrough-cleanup")
        return text

    def marked(self):
        with open(self.marks, encoding="utf-8") as marks:
            return marks.read()

    @NEEDS_NGINX
    def test_a_guide_whose_commands_pass_passes(self):
        result = self.run_guide(self.guide("true"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("walkthrough: every step passed", result.stdout)
        self.assertEqual(self.marked(), "four\ncleaned\n")
        with open(self.marks + ".values", encoding="utf-8") as values:
            self.assertRegex(values.read(), r"^\.a;\.b 127\.0\.0\.1:\d+\n$")

    @NEEDS_NGINX
    def test_a_failing_command_fails_the_run_and_names_its_block(self):
        result = self.run_guide(self.guide("false"))
        self.assertEqual(result.returncode, 1)
        line = self.guide("false").split("\n").index("false") + 1
        self.assertIn("walkthrough: the block at guide.md:%d failed (exit 1)" % line, result.stderr)
        self.assertEqual(self.marked(), "cleaned\n")  # nothing after it ran; the clean-up did

    @NEEDS_NGINX
    def test_a_failing_command_inside_a_pipe_fails_the_run(self):
        result = self.run_guide(self.guide("false | cat"))
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertEqual(self.marked(), "cleaned\n")

    def test_settings_the_runner_does_not_know_fail_before_anything_runs(self):
        for settings, message in (
            (SETTINGS.replace('UPDATE_HOST="example:80"', 'UPDATE_HOST="example:80"\nPORT=80'),
             "the settings block sets SOURCE, KEYS, RELEASE, BUILD, UPDATE_HOST, PORT, "
             "TRUSTED_HOST_SUFFIXES; this test knows"),
            (SETTINGS.replace('BUILD="$HOME/build"\n', ""), "the settings block sets"),
            (SETTINGS.replace('BUILD="$HOME/build"', 'mkdir "$HOME"'), "sets no NAME=value"),
            ("", "the guide needs one settings block"),
        ):
            text = self.guide("true").replace(SETTINGS, settings)
            result = self.run_guide(text)
            self.assertEqual(result.returncode, 1, settings)
            self.assertIn(message, result.stderr, settings)
            self.assertFalse(os.path.exists(self.marks), settings)


if __name__ == "__main__":
    unittest.main()
