#!/usr/bin/python3
"""RTSP server for the pipeline tests: serves generated H.264 video (and AAC
audio unless --no-audio) on 127.0.0.1, with --login only to a client that
gives that user and password. With --audio-codec pcmu the sound is G.711
mu-law instead (pcma: A-law), 8 kHz mono in packets of 160 samples (20 ms),
as most IP cameras send it. Prints "PORT <n>" once it listens and
runs until it gets SIGTERM or SIGINT, or its standard input closes.

With --looped the video is encoded once, before the server listens, into
two seconds that are then served over and over: serving costs no encoding, so
the stream keeps its rate on a busy machine (video only).

With --numbered every picture carries its number (counted from 0 when the
server starts, at --fps a second): sixteen blocks across its top, white
for a 1 bit, lowest bit on the left; a square moves below them, so that
motion never stops (video only). With --number-from-ms the numbers follow
the system clock from that moment (ms since the epoch) instead, so that a
server started again goes on with the numbers of its time.

--key-interval sets the pictures from one key picture to the next (default:
the rate, at most 25)."""
import argparse
import signal
import sys
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402


def key_interval(args):
    return args.key_interval if args.key_interval > 0 else min(args.fps, 25)


def test_picture(args, source_options):
    """The generated picture at the stream's size and rate. The ball pattern
    draws a ball 40 pixels wide whatever the size: on a picture taller than
    400 lines it is drawn smaller and scaled up, so that the ball stays
    about a fifth of the picture's height (200 pixels at 1080 lines), as
    large as a person walking across a camera's picture, which a motion
    detector at its default sensitivity sees."""
    scale = max(1, args.height // 200) if args.pattern == "ball" else 1
    drawn = "video/x-raw,width={w},height={h},framerate={fps}/1".format(
        w=(args.width // scale) & ~1 if scale > 1 else args.width,
        h=(args.height // scale) & ~1 if scale > 1 else args.height, fps=args.fps)
    picture = "videotestsrc {options} pattern={pattern} ! {drawn}".format(
        options=source_options, pattern=args.pattern, drawn=drawn)
    if scale > 1:
        picture += " ! videoscale ! video/x-raw,width={w},height={h}".format(w=args.width, h=args.height)
    return picture


def launch_line(args):
    video = (
        test_picture(args, "is-live=true") + " "
        "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max={gop} bitrate={kbps} "
        "! video/x-h264,profile=baseline ! rtph264pay name=pay0 pt=96 config-interval=1"
    ).format(gop=key_interval(args), kbps=args.kbps)
    if args.audio_codec in ("pcmu", "pcma"):
        law = {"pcmu": ("mulawenc", "rtppcmupay", 0), "pcma": ("alawenc", "rtppcmapay", 8)}[args.audio_codec]
        audio = (
            " audiotestsrc is-live=true wave=sine samplesperbuffer=160 "
            "! audio/x-raw,rate=8000,channels=1 ! {} "
            "! {} name=pay1 pt={} min-ptime=20000000 max-ptime=20000000"
        ).format(*law)
    else:
        audio = (
            " audiotestsrc is-live=true wave=sine "
            "! audio/x-raw,rate=44100,channels=2 ! avenc_aac ! rtpmp4gpay name=pay1 pt=97"
        )
    return "( " + video + ("" if args.no_audio else audio) + " )"


class Numbered:
    """Feeds each new media's source raw pictures that carry their number,
    live, at the stream's rate; x264 encodes them as they come."""

    BITS = 16
    BAND = 20

    def __init__(self, args):
        self.width = args.width
        self.height = args.height
        self.fps = args.fps
        self.gop = key_interval(args)
        self.kbps = args.kbps
        self.duration = Gst.SECOND // args.fps
        self.count = 0
        self.number_from_ms = args.number_from_ms

    def launch_line(self):
        return ("( appsrc name=numbered is-live=true format=time do-timestamp=false "
                "caps=video/x-raw,format=I420,width={w},height={h},framerate={fps}/1 "
                "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max={gop} bitrate={kbps} "
                "! video/x-h264,profile=baseline ! rtph264pay name=pay0 pt=96 config-interval=1 )").format(
                    w=self.width, h=self.height, fps=self.fps, gop=self.gop, kbps=self.kbps)

    def picture(self, number):
        w, h = self.width, self.height
        luma = bytearray(b"\x80" * (w * h))
        block = w // self.BITS
        row = bytearray()
        for bit in range(self.BITS):
            row += (b"\xeb" if (number >> bit) & 1 else b"\x10") * block
        row += b"\x80" * (w - len(row))
        for y in range(self.BAND):
            luma[y * w:(y + 1) * w] = row
        side = h // 4
        x = (number * 4) % (w - side)
        top = self.BAND + (h - self.BAND - side) // 2
        for y in range(top, top + side):
            luma[y * w + x:y * w + x + side] = b"\xeb" * side
        return bytes(luma) + b"\x80" * (w * h // 2)

    def configure(self, factory, media):
        source = media.get_element().get_by_name("numbered")
        start = [None]

        def feed(appsrc, unused_length):
            # Live: each picture is pushed at its time since the first one
            # and stamped with that time, however late the push, so that a
            # picture's time on the camera's clock follows from its number.
            clock = appsrc.get_clock() or Gst.SystemClock.obtain()
            if start[0] is None:
                if self.number_from_ms > 0:
                    self.count = int((time.time() * 1000 - self.number_from_ms) * self.fps // 1000)
                start[0] = (clock.get_time(), max(clock.get_time() - appsrc.get_base_time(), 0),
                            self.count)
            sent = self.count - start[0][2]
            wait = start[0][0] + sent * self.duration - clock.get_time()
            if wait > 0:
                GLib.usleep(int(wait // 1000))
            buffer = Gst.Buffer.new_wrapped(self.picture(self.count))
            buffer.pts = buffer.dts = start[0][1] + sent * self.duration
            buffer.duration = self.duration
            self.count += 1
            appsrc.emit("push-buffer", buffer)

        source.connect("need-data", feed)


def encode_loop(args):
    """Encodes two seconds of the test picture as H.264 access units (a key
    frame each second); a list of their bytes, or None when that fails."""
    pipeline = Gst.parse_launch(
        test_picture(args, "num-buffers={}".format(2 * args.fps)) + " "
        "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max={gop} bitrate={kbps} "
        "! video/x-h264,profile=baseline,stream-format=byte-stream,alignment=au "
        "! appsink name=out sync=false".format(gop=key_interval(args), kbps=args.kbps))
    sink = pipeline.get_by_name("out")
    pipeline.set_state(Gst.State.PLAYING)
    units = []
    while True:
        sample = sink.emit("try-pull-sample", 60 * Gst.SECOND)
        if sample is None:
            break
        buffer = sample.get_buffer()
        units.append(buffer.extract_dup(0, buffer.get_size()))
    ended = pipeline.get_bus().timed_pop_filtered(0, Gst.MessageType.ERROR) is None
    pipeline.set_state(Gst.State.NULL)
    return units if ended and len(units) == 2 * args.fps else None


class Loop:
    """Feeds each new media's source the encoded units over and over, each
    with its time in the stream; the server's sink plays them at that pace."""

    def __init__(self, units, fps):
        self.units = units
        self.duration = Gst.SECOND // fps

    def launch_line(self):
        return ("( appsrc name=loop is-live=false format=time "
                "caps=video/x-h264,stream-format=byte-stream,alignment=au "
                "! h264parse ! rtph264pay name=pay0 pt=96 config-interval=1 )")

    def configure(self, factory, media):
        source = media.get_element().get_by_name("loop")
        count = [0]

        def feed(appsrc, unused_length):
            n = count[0]
            count[0] += 1
            buffer = Gst.Buffer.new_wrapped(self.units[n % len(self.units)])
            buffer.pts = buffer.dts = n * self.duration
            buffer.duration = self.duration
            appsrc.emit("push-buffer", buffer)

        source.connect("need-data", feed)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--path", default="/test")
    parser.add_argument("--width", type=int, default=1920)
    parser.add_argument("--height", type=int, default=1080)
    parser.add_argument("--fps", type=int, default=30)
    parser.add_argument("--kbps", type=int, default=4000)
    parser.add_argument("--pattern", default="ball")
    parser.add_argument("--no-audio", action="store_true")
    parser.add_argument("--audio-codec", choices=("aac", "pcmu", "pcma"), default="aac")
    parser.add_argument("--udp-only", action="store_true", help="refuse RTP over the RTSP connection")
    parser.add_argument("--tcp-only", action="store_true", help="send RTP over the RTSP connection only")
    parser.add_argument("--login", default="", help="user:password a client must give (basic)")
    parser.add_argument("--looped", action="store_true", help="serve a file encoded once, in a loop")
    parser.add_argument("--numbered", action="store_true", help="pictures that carry their number")
    parser.add_argument("--number-from-ms", type=int, default=0,
                        help="numbers that follow the system clock from this moment (ms since the epoch)")
    parser.add_argument("--key-interval", type=int, default=0, help="pictures from one key picture to the next")
    args = parser.parse_args()

    Gst.init(None)
    looped = None
    if args.looped:
        units = encode_loop(args)
        if units is None:
            print("ERROR cannot encode the looped video", flush=True)
            return 1
        looped = Loop(units, args.fps)
    elif args.numbered:
        looped = Numbered(args)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(looped.launch_line() if looped else launch_line(args))
    if looped:
        factory.connect("media-configure", looped.configure)
    factory.set_shared(True)
    if args.udp_only:
        factory.set_protocols(GstRtsp.RTSPLowerTrans.UDP)
    elif args.tcp_only:
        factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP)
    if args.login:
        user, password = args.login.split(":", 1)
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "viewer")
        auth.add_basic(GstRtspServer.RTSPAuth.make_basic(user, password), token)
        server.set_auth(auth)
        permissions = GstRtspServer.RTSPPermissions()
        permissions.add_role_from_structure(Gst.Structure.new_empty("viewer"))
        permissions.add_permission_for_role("viewer", GstRtspServer.RTSP_PERM_MEDIA_FACTORY_ACCESS, True)
        permissions.add_permission_for_role("viewer", GstRtspServer.RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, True)
        factory.set_permissions(permissions)
    server.get_mount_points().add_factory(args.path, factory)
    if server.attach(None) == 0:
        print("ERROR cannot listen", flush=True)
        return 1

    loop = GLib.MainLoop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signum, loop.quit)
    # The owning test may die without stopping us: end with its pipe.
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()),
                      GLib.PRIORITY_DEFAULT, GLib.IO_HUP | GLib.IO_IN | GLib.IO_ERR,
                      lambda *unused: (loop.quit(), False)[1])
    print("PORT %d" % server.get_bound_port(), flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
