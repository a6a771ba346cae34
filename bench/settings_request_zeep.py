#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers
"""One complete settings request made by zeep, timed: a new client reads the
WSDL and its schema, calls getKivoraSettings and decodes the reply, as the
Kivora client does for every request. The HTTP session (and so its
keep-alive connection) is shared, as the client shares its network manager.

    settings_request_zeep.py --wsdl URL --login L --password P --count N [--warmup W]

Prints the seconds of each counted request as one JSON list.
"""

import argparse
import json
import sys
import time

import requests
import zeep
from zeep.transports import Transport


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wsdl", required=True)
    parser.add_argument("--login", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--count", type=int, default=50)
    parser.add_argument("--warmup", type=int, default=5)
    args = parser.parse_args()

    transport = Transport(session=requests.Session(), cache=None)
    times = []
    for i in range(args.warmup + args.count):
        start = time.perf_counter()
        client = zeep.Client(args.wsdl, transport=transport)
        result = client.service.getKivoraSettings(args.login, args.password)
        elapsed = time.perf_counter() - start
        if result is None or result.currentVisit is None:
            print("zeep got no current visit", file=sys.stderr)
            return 1
        if i >= args.warmup:
            times.append(elapsed)
    print(json.dumps(times))
    return 0


if __name__ == "__main__":
    sys.exit(main())
