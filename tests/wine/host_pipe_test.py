#!/usr/bin/env python3
"""orvelt.exe with a pipe of the host as standard input, held open and never written: the
Wine suite's AHostPipeHeldOpenEndsAtTheDeadline, given such a pipe.

usage: host_pipe_test.py ORVELT_EXE_TESTS
"""
import os
import subprocess
import sys

reader, writer = os.pipe()
env = dict(os.environ, ORVELT_TEST_HOST_PIPE="1")
process = subprocess.Popen(
    ["wine", sys.argv[1], "--gtest_filter=OrveltExeTest.AHostPipeHeldOpenEndsAtTheDeadline"],
    stdin=reader, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
os.close(reader)
try:
    out, _ = process.communicate(timeout=240)
except subprocess.TimeoutExpired:
    process.kill()
    out, _ = process.communicate()
    print(out.decode(errors="replace"))
    print("FAIL: the suite did not end: the question waited for the held pipe")
    sys.exit(1)
os.close(writer)
text = out.decode(errors="replace")
print(text)
# A skip is no proof.
ok = process.returncode == 0 and "[  PASSED  ] 1 test" in text and "SKIPPED" not in text
sys.exit(0 if ok else 1)
