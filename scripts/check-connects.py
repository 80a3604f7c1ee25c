#!/usr/bin/env python3
"""Fails on a connect() without a context object.

Qt 6.4 has no switch that rejects them: a connect of a signal straight to a
functor (three arguments) runs the functor even after whatever it uses is gone.
clazy's connect-3arg-lambda (run by check-sources.sh) flags only lambdas that
use `this`; this check flags every one.
Usage: check-connects.py FILE...
"""
import re
import sys


def arguments(text, start):
    """The top-level arguments of the call whose '(' is at `start`."""
    depth, args, current = 0, [], ""
    for at in range(start, len(text)):
        char = text[at]
        if char in "([{":
            depth += 1
            if depth == 1:
                continue
        elif char in ")]}":
            depth -= 1
            if depth == 0:
                args.append(current)
                return args
        elif char == "," and depth == 1:
            args.append(current)
            current = ""
            continue
        current += char
    return args


def main(paths):
    found = 0
    for path in paths:
        text = open(path, encoding="utf-8").read()
        for match in re.finditer(r"\bconnect\s*\(", text):
            if len(arguments(text, match.end() - 1)) == 3:
                line = text.count("\n", 0, match.start()) + 1
                print(f"{path}:{line}: connect without a context object")
                found += 1
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
