# A web server on 127.0.0.1 for the real-browser test: it answers every GET with a small page
# and adds "SECONDS PATH" to the log file for each one, as it arrives. It listens on a free port,
# which it writes to the port file once it is listening. A page whose first path segment holds
# "animated" keeps the browser drawing (a CSS animation and a canvas drawn every frame); one
# whose first segment holds "video" plays the muted WebM file CLIP in a loop, served as
# /clip.webm. Connections are kept open, as web servers keep them.
# Usage: http_recorder.py LOG_FILE PORT_FILE [CLIP]
import http.server
import os
import sys
import time

log = open(sys.argv[1], "a", buffering=1)
clip = sys.argv[3] if len(sys.argv) > 3 else None

PLAIN = b"<!DOCTYPE html><title>launcher test</title><p>opened"
ANIMATED = b"""<!DOCTYPE html><title>launcher test</title>
<style>@keyframes spin { to { transform: rotate(360deg); } }
div { width: 200px; height: 200px; background: teal; animation: spin 1s linear infinite; }</style>
<div></div><canvas width="400" height="300"></canvas>
<script>
const context = document.querySelector("canvas").getContext("2d");
function draw(time) {
  context.fillStyle = "hsl(" + (time / 5 % 360) + ", 80%, 50%)";
  context.fillRect(0, 0, 400, 300);
  requestAnimationFrame(draw);
}
requestAnimationFrame(draw);
</script>"""
VIDEO = b"""<!DOCTYPE html><title>launcher test</title>
<video src="/clip.webm" autoplay muted loop width="320" height="240"></video>"""


class Recorder(http.server.BaseHTTPRequestHandler):
    # As web servers do, it keeps each connection open for the browser's next request.
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        log.write("%.3f %s\n" % (time.time(), self.path))
        first = self.path.split("/")[1] if self.path.count("/") > 1 else ""
        kind = "text/html"
        if self.path == "/clip.webm" and clip:
            with open(clip, "rb") as file:
                body = file.read()
            kind = "video/webm"
        elif "animated" in first:
            body = ANIMATED
        elif "video" in first:
            body = VIDEO
        else:
            body = PLAIN
        self.send_response(200)
        self.send_header("Content-Type", kind)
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
