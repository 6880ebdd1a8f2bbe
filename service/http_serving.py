"""What the local service's web servers (portal, update, voice mail, SIP authorisation) share.

Python's HTTP server asks for the fully qualified name of its own address when it binds
(socket.getfqdn): a reverse look-up that leaves the machine for the name server. Nothing needs
that name, so these servers take the address as their name.

Run as a user with the one right to bind port 80, a server gives that right up once it has bound.
"""

import ctypes
import os
import socketserver
from http.server import ThreadingHTTPServer

_libc = ctypes.CDLL(None, use_errno=True)
PR_CAP_AMBIENT = 47
PR_CAP_AMBIENT_CLEAR_ALL = 4
_LINUX_CAPABILITY_VERSION_3 = 0x20080522


class _CapHeader(ctypes.Structure):
    _fields_ = [("version", ctypes.c_uint32), ("pid", ctypes.c_int)]


class _CapData(ctypes.Structure):
    _fields_ = [("effective", ctypes.c_uint32), ("permitted", ctypes.c_uint32), ("inheritable", ctypes.c_uint32)]


class LocalHTTPServer(ThreadingHTTPServer):
    daemon_threads = True

    def server_bind(self):
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


def give_up_bind_right():
    """After the bind: a server that runs as a user keeps no capability (root, as the tests run
    it, stays as it is)."""
    if os.getuid() == 0:
        return
    _libc.prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0)
    header = _CapHeader(_LINUX_CAPABILITY_VERSION_3, 0)
    data = (_CapData * 2)()
    if _libc.capset(ctypes.byref(header), data) != 0:
        raise OSError(ctypes.get_errno(), "cannot give up the right to bind port 80")
