"""An FTP server whose listings name items outside the folder listed.

Serves ROOT for one login on 127.0.0.1:PORT. Every LIST answer holds the
folder's real entries and two more that are not one item's name: "../x"
and "a/b". A client that trusts listed names would write outside the
folder it downloads into.
"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

HOSTILE = ("../x", "a/b")


class HostileFS(AbstractedFS):
    def format_list(self, basedir, listing, ignore_err=True):
        yield from super().format_list(basedir, listing, ignore_err)
        for name in HOSTILE:
            line = "-rw-r--r--   1 owner    group           5 Jan 01 00:00 %s\r\n" % name
            yield line.encode("utf8", self.cmd_channel.unicode_errors)


def main():
    root, port, user, password, passive = sys.argv[1:6]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.abstracted_fs = HostileFS
    handler.passive_ports = range(int(passive), int(passive) + 40)
    handler.masquerade_address = "127.0.0.1"
    server = FTPServer(("127.0.0.1", int(port)), handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
