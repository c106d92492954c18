#!/usr/bin/env python3
"""deploy/orvelt-inventory.mof checked against the documented MOF form, as no MOF compiler
runs here: its statements parsed (pragmas, qualifier lists, class declarations with typed
properties, "instance of" declarations with values and per-property qualifiers, strings
with their escapes), then its meaning: every field that -output-registry writes is a
property of the data class, read from the key that the code names, and reported.

    mof_test.py <source folder>
"""

import os
import re
import sys

TOKEN = re.compile(r'''
    (?P<space>\s+|//[^\n]*|/\*.*?\*/)
  | (?P<pragma>\#pragma)
  | (?P<string>"(?:[^"\\\n]|\\.)*")
  | (?P<number>\d+)
  | (?P<name>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<symbol>[\[\](){},;:=|])
''', re.VERBOSE | re.DOTALL)

ESCAPES = {"\\": "\\", '"': '"', "'": "'", "n": "\n", "t": "\t", "r": "\r", "b": "\b", "f": "\f"}


class MofError(Exception):
    pass


def unescape(literal):
    out, i, body = [], 0, literal[1:-1]
    while i < len(body):
        c = body[i]
        if c == "\\":
            if i + 1 >= len(body) or body[i + 1] not in ESCAPES:
                raise MofError(f"bad escape in {literal}")
            out.append(ESCAPES[body[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def tokens(text):
    position = 0
    found = []
    while position < len(text):
        match = TOKEN.match(text, position)
        if not match:
            line = text.count("\n", 0, position) + 1
            raise MofError(f"line {line}: unexpected {text[position:position + 20]!r}")
        position = match.end()
        kind = match.lastgroup
        if kind == "space":
            continue
        value = match.group()
        found.append((kind, unescape(value) if kind == "string" else value))
    return found


class Parser:
    def __init__(self, text):
        self.tokens = tokens(text)
        self.at = 0

    def peek(self, value=None):
        if self.at >= len(self.tokens):
            return None
        token = self.tokens[self.at]
        return token if value is None or token[1] == value else None

    def take(self, kind=None, value=None):
        token = self.peek()
        if token is None or (kind and token[0] != kind) or (value and token[1] != value):
            raise MofError(f"expected {value or kind} at token {self.at}, found {token}")
        self.at += 1
        return token[1]

    def qualifiers(self):
        """[Name, Name(value, ...), ...] as {name lower case: [values]}."""
        found = {}
        if not self.peek("["):
            return found
        self.take(value="[")
        while True:
            name = self.take("name")
            values = []
            if self.peek("("):
                self.take(value="(")
                while True:
                    kind, value = self.peek()
                    if kind not in ("string", "number", "name"):
                        raise MofError(f"bad qualifier value {value}")
                    self.at += 1
                    values.append(value)
                    if not self.peek(","):
                        break
                    self.take(value=",")
                self.take(value=")")
            if name.lower() in found:
                raise MofError(f"qualifier {name} twice")
            found[name.lower()] = values
            if self.peek("]"):
                break
            self.take(value=",")
        self.take(value="]")
        return found

    def statements(self):
        while self.peek() is not None:
            if self.peek("#pragma"):
                self.take()
                name = self.take("name")
                self.take(value="(")
                arguments = [self.take("string")]
                while self.peek(","):
                    self.take(value=",")
                    arguments.append(self.take("name"))
                self.take(value=")")
                yield ("pragma", name, arguments)
                continue
            qualifiers = self.qualifiers()
            word = self.take("name")
            if word == "class":
                name = self.take("name")
                parent = None
                if self.peek(":"):
                    self.take(value=":")
                    parent = self.take("name")
                self.take(value="{")
                properties = []
                while not self.peek("}"):
                    property_qualifiers = self.qualifiers()
                    type_name = self.take("name")
                    if type_name not in ("string", "uint32", "uint8", "datetime", "boolean"):
                        raise MofError(f"unknown type {type_name}")
                    properties.append((self.take("name"), type_name, property_qualifiers))
                    self.take(value=";")
                self.take(value="}")
                self.take(value=";")
                yield ("class", name, parent, qualifiers, properties)
            elif word == "instance":
                self.take("name", "of")
                name = self.take("name")
                self.take(value="{")
                members = []
                while not self.peek("}"):
                    member_qualifiers = self.qualifiers()
                    member = self.take("name")
                    value = None
                    if self.peek("="):
                        self.take(value="=")
                        value = self.take("string")
                    self.take(value=";")
                    members.append((member, value, member_qualifiers))
                self.take(value="}")
                self.take(value=";")
                yield ("instance", name, qualifiers, members)
            else:
                raise MofError(f"a statement cannot start with {word}")


def fields_of_usage(path):
    """GROUP_FIELD of every field the usage text lists; address lists as entries 1 to 4."""
    fields = []
    group = None
    with open(path, encoding="ascii") as file:
        text = file.read().split("Valid groups and fields are:")[1]
    for line in text.splitlines():
        if line.startswith("     ") and line.strip():
            group = line.strip()
        elif line.startswith("\t") and group and group != "USERDEVICE":
            for field in line.split():
                if field.endswith("[n]"):
                    fields += [f"{group}_{field[:-3]}{n}" for n in range(1, 5)]
                else:
                    fields.append(f"{group}_{field}")
    return fields


def main():
    source = sys.argv[1]
    failures = []

    def check(what, condition):
        if not condition:
            failures.append(what)
            print("FAIL:", what)

    with open(os.path.join(source, "deploy/orvelt-inventory.mof"), encoding="ascii") as file:
        text = file.read()
    try:
        statements = list(Parser(text).statements())
    except MofError as error:
        print("FAIL: the MOF does not parse:", error)
        return 1

    with open(os.path.join(source, "platform/registry.h"), encoding="ascii") as file:
        key = re.search(r'kRegistryKeyName =\s*"([^"]*)"', file.read()).group(1)
    key = key.replace("\\\\", "\\")

    namespaces = [s[2][0] for s in statements if s[0] == "pragma" and s[1] == "namespace"]
    check("two namespaces: the data class's, then the reporting class's",
          namespaces == ["\\\\.\\root\\cimv2", "\\\\.\\root\\cimv2\\SMS"])
    classes = [s for s in statements if s[0] == "class"]
    instances = [s for s in statements if s[0] == "instance"]
    check("two classes, one instance", len(classes) == 2 and len(instances) == 1)
    if len(classes) != 2 or len(instances) != 1:
        return 1
    data, report = classes
    instance = instances[0]

    expected = fields_of_usage(os.path.join(source, "tests/host/usage.txt"))
    expected_types = {name: "string" for name in expected}
    expected_types.update({"ReadAt": "string", "Status": "uint32", "Version": "string"})
    data_types = {name: type_name for name, type_name, _ in data[4]}
    check("the data class is DYNPROPS", "dynprops" in data[3])
    check("KeyName is the data class's key",
          data_types.pop("KeyName", None) == "string" and "key" in data[4][0][2])
    check("every field, ReadAt, Status (a DWORD) and Version, nothing else: "
          f"{sorted(set(data_types) ^ set(expected_types))}", data_types == expected_types)

    check("the instance is of the data class, DYNPROPS",
          instance[1] == data[1] and "dynprops" in instance[2])
    mapped = {}
    for member, value, qualifiers in instance[3]:
        if member == "KeyName":
            check("KeyName has its value", value == "UserInformationArea")
            continue
        check(f"{member}: a dynamic property of the registry provider",
              qualifiers.get("dynamic") == [] and qualifiers.get("provider") == ["RegPropProv"])
        context = qualifiers.get("propertycontext", [""])[0]
        parts = context.split("|")
        check(f"{member}: Local|<key>|<value name>", len(parts) == 3 and parts[0] == "Local" and
              parts[1] == key)
        mapped[member] = parts[-1]
    for name in expected_types:
        value_name = name.replace("_", ".", 1) if name in expected else name
        check(f"{name} reads the value {value_name}", mapped.get(name) == value_name)
    check("every mapped property is the class's", set(mapped) <= set(data_types))

    check("the reporting class has the data class's name", report[1] == data[1])
    check("the reporting class derives from the template", report[2] == "SMS_Class_Template")
    qualifiers = report[3]
    check("the reporting class is reported", qualifiers.get("sms_report") == ["TRUE"])
    check("it has a group name and a class id",
          qualifiers.get("sms_group_name") and qualifiers.get("sms_class_id"))
    check("it names the data class's namespace, escaped once more",
          qualifiers.get("namespace") == ["\\\\\\\\.\\\\root\\\\cimv2"])
    report_types = {name: type_name for name, type_name, _ in report[4]}
    check("the reporting class has the data class's properties and types",
          report_types == dict(data_types, KeyName="string"))
    for name, _, property_qualifiers in report[4]:
        check(f"{name} is reported", property_qualifiers.get("sms_report") == ["TRUE"])

    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print(f"the MOF parses: {len(statements)} statements, {len(data_types)} properties")
    return 0


if __name__ == "__main__":
    sys.exit(main())
