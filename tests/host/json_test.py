#!/usr/bin/env python3
"""-json as a script meets it: the output parsed by Python's json module.

The host program against its simulated machine, or orvelt.exe under Wine against the
simulated maker provider (WINEPREFIX names the provider's prefix):

    json_test.py host <orvelt> <scratch folder>
    json_test.py wine <orvelt.exe> <scratch folder>

Texts are set through the program with ASCII stand-ins, then the stand-ins are replaced
in the machine file by bytes of the ANSI code page (Windows-1252) and by a date the
parser would refuse: the area's checksum is not checked when it is read.
"""

import json
import os
import shutil
import sys

import end_to_end
import json_schema
from end_to_end import check, failures, replace_once


class Program:
    def __init__(self, platform, program, scratch):
        self.platform = platform
        self.program = program
        self.scratch = scratch
        self.state = os.path.join(scratch, "machine.bin")
        self.line_end = b"\r\n" if platform == "wine" else b"\n"

    def run(self, *arguments):
        return end_to_end.run(self.platform, self.program, arguments, self.state, self.scratch)


# What the area holds once the stand-ins are replaced, as -json must give it.
EXPECTED = {
    "OWNERDATA": {
        "OWNERNAME": "M\u00fcller",
        "DEPARTMENT": "\u20ac 12 \u201cHQ\u201d",
        "LOCATION": "a\tb\"c\\d\x01e",
        "PHONE_NUMBER": "\x81\x9d",
        "OWNERPOSITION": "",
    },
    "LEASEDATA": {
        "LEASE_START_DATE": "2014-13-00",
        "LEASE_END_DATE": "2014-13-99",
        "LEASE_TERM": 0,
        "LEASE_AMOUNT": "",
        "LESSOR": "",
    },
    "USERASSETDATA": {
        "PURCHASE_DATE": None,
        "LAST_INVENTORIED": None,
        "WARRANTY_END": None,
        "WARRANTY_DURATION": 0,
        "AMOUNT": "1250",
        "ASSET_NUMBER": "",
    },
    "PRELOADPROFILE": {"IMAGEDATE": "2f1d-bc-0a", "IMAGE": "Win11"},
    "USERDEVICE": [{"name": "Room", "value": "4.12"}, {"name": "room", "value": "x"}],
    "NETWORKCONNECTION": {
        "NUMNICS": 2,
        "GATEWAY": "0.0.0.0",
        "IPADDRESS": ["10.0.0.5", "0.0.0.0"],
        "SUBNETMASK": ["0.0.0.0", "0.0.0.0"],
        "SYSTEMNAME": "PC042",
        "LOGINNAME": "",
    },
}


def parse(what, output, line_end):
    """The one line of standard output as JSON, keys in the order given."""
    check(f"{what}: one line", output.endswith(line_end) and output.count(b"\n") == 1,
          repr(output))
    body = output[: -len(line_end)] if output.endswith(line_end) else output
    check(f"{what}: no raw control byte", all(byte >= 0x20 for byte in body), repr(body))
    try:
        text = body.decode("utf-8")  # strict: the output must be UTF-8
        parsed = json.loads(text, object_pairs_hook=lambda pairs: dict(pairs))
    except (UnicodeDecodeError, json.JSONDecodeError) as error:
        check(f"{what}: parses", False, f"{error}: {body!r}")
        return None
    found = json_schema.problems(parsed)
    check(f"{what}: matches docs/orvelt-json.schema.json", not found, repr(found))
    return parsed


def the_schema_refuses_what_is_not_an_output():
    """The schema is no formality: documents a step off -json's shape are refused."""
    good = json.loads(json.dumps(EXPECTED))
    check("the schema takes the expected object", not json_schema.problems(good))
    wrong = []
    for change in (
            lambda d: d["NETWORKCONNECTION"].update(NUMNICS=256),
            lambda d: d["NETWORKCONNECTION"]["IPADDRESS"].append("10.0.0.256"),
            lambda d: d["LEASEDATA"].update(LEASE_START_DATE="11/20/2014"),
            lambda d: d["OWNERDATA"].update(OWNERNAME="x" * 51),
            lambda d: d["OWNERDATA"].pop("LOCATION"),
            lambda d: d.update(EXTRA=None),
            lambda d: d["USERDEVICE"].append({"name": "", "value": "x"}),
            lambda d: d.update(USERDEVICE={"Room": "4.12"})):
        document = json.loads(json.dumps(EXPECTED))
        change(document)
        wrong.append(not json_schema.problems(document))
    check("the schema refuses each document a step off", not any(wrong), repr(wrong))


def a_damaged_area_gives_no_entry_past_its_end(orvelt):
    """NUMNICS 255 in a record at byte 16: the address lists stop at byte 248."""
    with open(orvelt.state, "rb") as file:
        state = bytearray(file.read())
    area = bytearray(248)
    record = bytes([0xFA, 0xFF, 255, 10, 0, 0, 1, 10, 0, 0, 5])
    area[:4] = b"USR#"
    area[4] = 248
    area[6] = 1
    area[7] = (256 - (248 + 0x1E) % 256) % 256
    area[16:16 + len(record)] = record
    state[8:] = area
    with open(orvelt.state, "wb") as file:
        file.write(bytes(state))
    status, out, err = orvelt.run("-json", "-get", "networkconnection")
    parsed = parse("cut area", out, orvelt.line_end)
    check("cut area: status 0", status == 0, f"status {status} {err!r}")
    network = (parsed or {}).get("NETWORKCONNECTION") or {}
    check("cut area: NUMNICS 255", network.get("NUMNICS") == 255, repr(network))
    check("cut area: 56 addresses, those inside the area",
          len(network.get("IPADDRESS", [])) == 56 and network["IPADDRESS"][0] == "10.0.0.5",
          repr(network.get("IPADDRESS")))
    check("cut area: no mask, the list starts past the end",
          network.get("SUBNETMASK") == [], repr(network.get("SUBNETMASK")))


def main():
    platform, program, scratch = sys.argv[1], sys.argv[2], sys.argv[3]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    orvelt = Program(platform, program, scratch)

    # A machine never initialized: status 5, no object.
    status, out, err = orvelt.run("-json", "-get")
    check("uninitialized: status 5", status == 5, f"status {status}")
    check("uninitialized: nothing on standard output", out == b"", repr(out))
    check("uninitialized: says so", b"is not initialized" in err, repr(err))

    status, _, err = orvelt.run("-silent", "-initialize")
    check("initialize", status == 0, repr(err))
    status, _, err = orvelt.run(
        "-silent", "-set",
        "OWNERDATA.OWNERNAME=M~ller",
        "OWNERDATA.DEPARTMENT=E 12 [HQ]",
        "OWNERDATA.LOCATION=a{b}c|d`e",
        "OWNERDATA.PHONE_NUMBER=C1",
        "LEASEDATA.LEASE_START_DATE=20141300",
        "LEASEDATA.LEASE_END_DATE=20141399",
        "LEASEDATA.LEASE_TERM=0",
        "USERASSETDATA.AMOUNT=1250",
        "PRELOADPROFILE.IMAGEDATE=20141120",
        "PRELOADPROFILE.IMAGE=Win11",
        "USERDEVICE.Room=4.12",
        "USERDEVICE.room=x",
        "NETWORKCONNECTION.NUMNICS=2",
        "NETWORKCONNECTION.IPADDRESS1=10.0.0.5",
        "NETWORKCONNECTION.SYSTEMNAME=PC042")
    check("set", status == 0, repr(err))

    with open(orvelt.state, "rb") as file:
        state = file.read()
    state = replace_once(state, b"M~ller\0", b"M\xfcller\0")
    state = replace_once(state, b"E 12 [HQ]\0", b"\x80 12 \x93HQ\x94\0")
    state = replace_once(state, b"a{b}c|d`e\0", b"a\tb\"c\\d\x01e\0")
    state = replace_once(state, b"C1\0", b"\x81\x9d\0")
    # IMAGEDATE's bytes, day first, right after PRELOADPROFILE's id and length.
    state = replace_once(state, b"\xfc\x0c\x20\x11\x14\x20", b"\xfc\x0c\x0a\xbc\x1d\x2f")
    with open(orvelt.state, "wb") as file:
        file.write(state)

    # The display reads the odd date as the object does.
    status, out, _ = orvelt.run("-console", "-get", "preloadprofile")
    check("the display shows the date", b" IMAGEDATE\t= bc/0a/2f1d" + orvelt.line_end in out,
          repr(out))

    for arguments in (["-json", "-get"], ["-silent", "-json", "-get"]):
        status, out, err = orvelt.run(*arguments)
        what = " ".join(arguments)
        check(f"{what}: status 0", status == 0, f"status {status} {err!r}")
        check(f"{what}: nothing on standard error", err == b"", repr(err))
        parsed = parse(what, out, orvelt.line_end)
        check(f"{what}: every group", parsed == EXPECTED, repr(parsed))
        check(f"{what}: catalog order",
              parsed is not None and list(parsed) == list(EXPECTED), repr(parsed))
        check(f"{what}: controls escaped", b"\\u0001" in out and b"\\u0081\\u009d" in out)

    status, out, err = orvelt.run("-json", "-get", "networkconnection", "leasedata", "OwnerData",
                                  "NETWORKCONNECTION")
    parsed = parse("listed groups", out, orvelt.line_end)
    check("listed groups: status 0", status == 0, f"status {status} {err!r}")
    check("listed groups: once each, in catalog order",
          parsed is not None and list(parsed) == ["OWNERDATA", "LEASEDATA", "NETWORKCONNECTION"],
          repr(parsed))
    check("listed groups: as in the whole object",
          parsed is not None and all(parsed[name] == EXPECTED[name] for name in parsed))

    # Absent groups are null; an area with nothing in it is an object of nulls.
    status, _, _ = orvelt.run("-silent", "-initialize")
    status, out, _ = orvelt.run("-json", "-get")
    check("empty area", parse("empty area", out, orvelt.line_end) ==
          {name: None for name in EXPECTED}, repr(out))

    the_schema_refuses_what_is_not_an_output()
    a_damaged_area_gives_no_entry_past_its_end(orvelt)

    print(f"{platform}: {'FAILED' if failures else 'passed'} ({len(failures)} failures)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
