#!/usr/bin/env python3
# A local HTTPS feed for the update check: answers /feed?status=N&body=TEXT
# with that status and body, and notes each request's path and User-Agent in
# the log file. Prints its port once it listens on 127.0.0.1.
#   feed-server.py CERT KEY LOG
import http.server
import ssl
import sys
import urllib.parse

cert, key, log = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        query = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query, keep_blank_values=True)
        status = int(query.get("status", ["200"])[0])
        body = query.get("body", [""])[0].encode()
        with open(log, "a") as out:
            out.write("%s\t%s\n" % (self.path, self.headers.get("User-Agent", "")))
        self.send_response(status)
        if status not in (204, 304):
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status not in (204, 304):
            self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
