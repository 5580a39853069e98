# A web server on 127.0.0.1 for the real-browser test: it answers every GET with a small page
# and adds "SECONDS PATH" to the log file for each one, as it arrives. It listens on a free port,
# which it writes to the port file once it is listening.
# Usage: http_recorder.py LOG_FILE PORT_FILE
import http.server
import os
import sys
import time

log = open(sys.argv[1], "a", buffering=1)


class Recorder(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        log.write("%.3f %s\n" % (time.time(), self.path))
        body = b"<!DOCTYPE html><title>launcher test</title><p>opened"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
with open(sys.argv[2] + ".tmp", "w") as port:
    port.write(str(server.server_address[1]))
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
