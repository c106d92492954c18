#!/usr/bin/env python3
"""-output-registry end to end: the key as an inventory reads it.

    registry_test.py host <orvelt> <scratch folder>
    registry_test.py wine <orvelt.exe> <scratch folder>

On the host the key is the stand-in file of ORVELT_SIMULATED_REGISTRY; under Wine the
prefix's real registry, read back with `wine reg query` and `wine reg export` in the 64-bit
view (which in a 32-bit prefix is the only one). Texts are set with ASCII stand-ins that
are then replaced in the machine file by bytes of the ANSI code page (Windows-1252).
"""

import os
import re
import shutil
import subprocess
import sys

import end_to_end
from end_to_end import check, failures, replace_once

KEY = r"HKEY_LOCAL_MACHINE\SOFTWARE\Orvelt\UserInformationArea"
ISO = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")


def wine(*arguments):
    environment = dict(os.environ, WINEDEBUG="-all")
    environment.pop("DISPLAY", None)
    return subprocess.run(["wine", *arguments], env=environment, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)


def parse_reg_export(data):
    """The values of a .reg file (UTF-16 LE with its BOM, as reg export writes it)."""
    text = data.decode("utf-16")
    values = {}
    for line in text.splitlines():
        match = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
        if not match:
            continue
        name = re.sub(r"\\(.)", r"\1", match.group(1))
        data = match.group(2)
        if data.startswith("dword:"):
            values[name] = int(data[6:], 16)
        else:
            values[name] = re.sub(r"\\(.)", r"\1", data[1:-1])
    return values


class Program:
    def __init__(self, platform, program, scratch):
        self.platform = platform
        self.program = program
        self.scratch = scratch
        self.state = os.path.join(scratch, "machine.bin")
        self.registry = os.path.join(scratch, "registry.txt")

    def run(self, *arguments, state=None):
        environment = {"ORVELT_SIMULATED_REGISTRY": self.registry}
        return end_to_end.run(self.platform, self.program, arguments, state or self.state,
                              self.scratch, host_environment=environment)

    def clear_key(self):
        if self.platform == "host":
            if os.path.exists(self.registry):
                os.remove(self.registry)
        else:
            wine("reg", "delete", KEY, "/f", "/reg:64")

    def key(self):
        """The key's values as {name: text or int}, or None when there is no key."""
        if self.platform == "host":
            if not os.path.exists(self.registry):
                return None
            values = {}
            with open(self.registry, "rb") as file:
                data = file.read()
            check("the stand-in is UTF-8 with LF line ends", b"\r" not in data, repr(data))
            for line in data.decode("utf-8").split("\n")[:-1]:
                name, _, value = line.partition("=")
                values[name] = int(value) if name == "Status" else value
            return values
        exported = os.path.join(self.scratch, "key.reg")
        if os.path.exists(exported):
            os.remove(exported)
        done = wine("reg", "export", KEY, end_to_end.windows_path(exported), "/reg:64", "/y")
        if done.returncode != 0:
            return None
        with open(exported, "rb") as file:
            return parse_reg_export(file.read())

    def query(self, view):
        done = wine("reg", "query", KEY, view)
        return done.returncode, done.stdout.decode("utf-8", "replace")


def main():
    platform, program, scratch = sys.argv[1], sys.argv[2], sys.argv[3]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    orvelt = Program(platform, program, scratch)
    orvelt.clear_key()

    status, _, err = orvelt.run("-silent", "-initialize")
    check("initialize", status == 0, repr(err))
    status, _, err = orvelt.run(
        "-silent", "-set",
        "OWNERDATA.OWNERNAME=M~ller",
        "OWNERDATA.LOCATION=Room 5",
        "USERASSETDATA.AMOUNT=1250",
        "USERDEVICE.B~ro=E 12",
        "NETWORKCONNECTION.NUMNICS=1",
        "NETWORKCONNECTION.IPADDRESS1=10.0.0.5",
        "NETWORKCONNECTION.SYSTEMNAME=PC042")
    check("set", status == 0, repr(err))
    with open(orvelt.state, "rb") as file:
        state = file.read()
    state = replace_once(state, b"M~ller", b"M\xfcller")
    state = replace_once(state, b"B~ro", b"B\xfcro")
    state = replace_once(state, b"E 12", b"\x80 12")
    with open(orvelt.state, "wb") as file:
        file.write(state)

    # The worked run: the export's fields, then ReadAt, Status, Version.
    status, out, err = orvelt.run("-console", "-silent", "-output-registry", "-get")
    check("-output-registry -get: status 0", status == 0, repr(err))
    check("-output-registry -get: nothing on standard output", out == b"", repr(out))
    key = orvelt.key()
    check("the key exists", key is not None)
    key = key or {}
    expected = {
        "OWNERDATA.OWNERNAME": "M\u00fcller",
        "OWNERDATA.LOCATION": "Room 5",
        "USERASSETDATA.AMOUNT": "1250",
        "USERDEVICE.B\u00fcro": "\u20ac 12",
        "NETWORKCONNECTION.NUMNICS": "1",
        "NETWORKCONNECTION.IPADDRESS1": "10.0.0.5",
        "NETWORKCONNECTION.SUBNETMASK1": "0.0.0.0",
        "NETWORKCONNECTION.SYSTEMNAME": "PC042",
        "Status": 0,
    }
    for name, value in expected.items():
        check(f"the key holds {name}", key.get(name) == value, repr(key.get(name)))
    check("ReadAt is UTC ISO 8601", ISO.match(str(key.get("ReadAt", ""))), repr(key.get("ReadAt")))
    check("Version is set", bool(key.get("Version")), repr(key))
    check("nothing else", set(key) == set(expected) | {"ReadAt", "Version"}, repr(sorted(key)))

    if platform == "wine":
        code, text = orvelt.query("/reg:64")
        check("reg query /reg:64 finds the key", code == 0, text)
        check("reg query shows Status as a DWORD", re.search(r"Status\s+REG_DWORD\s+0x0", text),
              text)
        check("reg query shows a field as a string",
              re.search(r"OWNERDATA\.LOCATION\s+REG_SZ\s+Room 5", text), text)
        print("wine reg query " + KEY + " /reg:64:\n" + text)
        if os.path.isdir(os.path.join(os.environ["WINEPREFIX"], "drive_c/windows/syswow64")):
            code, text = orvelt.query("/reg:32")
            check("a 64-bit prefix: not in the 32-bit view", code != 0, text)

    # A field cleared: its value goes; a value of someone else's stays.
    if platform == "wine":
        done = wine("reg", "add", KEY, "/v", "Note", "/d", "asset tag 7", "/f", "/reg:64")
        check("reg add Note", done.returncode == 0, repr(done.stderr))
    else:
        with open(orvelt.registry, "ab") as file:
            file.write(b"Note=asset tag 7\n")
    status, _, err = orvelt.run("-silent", "-set", "OWNERDATA.LOCATION=")
    check("clear LOCATION", status == 0, repr(err))
    status, _, err = orvelt.run("-console", "-silent", "-output-registry", "-get")
    check("after the clear: status 0", status == 0, repr(err))
    key = orvelt.key() or {}
    check("the cleared field's value is gone", "OWNERDATA.LOCATION" not in key, repr(key))
    check("the other fields stay", key.get("OWNERDATA.OWNERNAME") == "M\u00fcller", repr(key))
    check("someone else's value stays", key.get("Note") == "asset tag 7", repr(key))

    # A machine whose area cannot be read: Status and ReadAt only (and someone else's).
    blank = os.path.join(scratch, "blank.bin")
    status, _, err = orvelt.run("-console", "-silent", "-output-registry", "-get", state=blank)
    check("a blank machine: status 5", status == 5, repr(err))
    key = orvelt.key() or {}
    check("a failed read: Status and ReadAt only", set(key) == {"Status", "ReadAt", "Note"},
          repr(key))
    check("a failed read: Status 5", key.get("Status") == 5, repr(key))

    # Only with -get: a usage error with its reason, the key untouched.
    status, _, err = orvelt.run("-console", "-output-registry", "-set", "OWNERDATA.LOCATION=x")
    check("-output-registry -set: status 1", status == 1, repr(err))
    check("-output-registry -set: the reason",
          b"-output-registry applies to -get" in err, repr(err))
    check("the key untouched", (orvelt.key() or {}).get("Status") == 5)

    if platform == "host":
        # No stand-in: status 8 and why, before the probe.
        done = subprocess.run([program, "-console", "-output-registry", "-get"],
                              env=dict(os.environ, ORVELT_SIMULATED_FIRMWARE=orvelt.state,
                                       ORVELT_SIMULATED_REGISTRY=""),
                              capture_output=True, timeout=60)
        check("no registry: status 8", done.returncode == 8, repr(done.stderr))
        check("no registry: why", b"ORVELT_SIMULATED_REGISTRY is not set" in done.stderr,
              repr(done.stderr))

        # Not elevated (on the host: not uid 0): status 3 before the probe, the key untouched.
        if os.geteuid() == 0 and shutil.which("setpriv"):
            before = orvelt.key()
            done = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                   program, "-console", "-output-registry", "-get"],
                                  env=dict(os.environ, ORVELT_SIMULATED_FIRMWARE=orvelt.state,
                                           ORVELT_SIMULATED_REGISTRY=orvelt.registry),
                                  capture_output=True, timeout=60)
            check("not elevated: status 3", done.returncode == 3, repr(done.stderr))
            check("not elevated: why", b"orvelt: this process is not elevated" in done.stderr,
                  repr(done.stderr))
            check("not elevated: the key untouched", orvelt.key() == before)
        else:
            print("not run: a run that is not elevated needs root and setpriv")

    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("registry: every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
