"""The HTTP server class of the local service's web servers (portal, voice mail, SIP authorisation).

Python's HTTP server asks for the fully qualified name of its own address when it binds
(socket.getfqdn): a reverse look-up that leaves the machine for the name server. Nothing needs
that name, so these servers take the address as their name.
"""

import socketserver
from http.server import ThreadingHTTPServer


class LocalHTTPServer(ThreadingHTTPServer):
    daemon_threads = True

    def server_bind(self):
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]
