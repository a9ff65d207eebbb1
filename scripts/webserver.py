#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A small web server for the demo: serves the files of one folder over
HTTP/1.0 on 127.0.0.1 with a port the system picks, prints that port on its
first line of output, and stops by itself after the given number of seconds
(default 60) or when stdin closes, whichever comes first.

Usage: webserver.py FOLDER [SECONDS]"""

import functools
import http.server
import sys
import threading
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, format, *args):
        sys.stderr.write("webserver: %s %s\n" % (self.address_string(), format % args))


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    folder = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    handler = functools.partial(Handler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        server.shutdown()

    threading.Thread(target=watch_stdin, daemon=True).start()
    timer = threading.Timer(seconds, server.shutdown)
    timer.daemon = True
    timer.start()
    server.serve_forever(poll_interval=0.2)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
