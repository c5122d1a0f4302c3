#!/usr/bin/env python3
"""A delay line on an NFQUEUE: holds every packet of one queue for a time, then lets it
through in arrival order. Python standard library only (a raw netlink socket speaking
nfnetlink_queue), for kernels without netem.

    ip netns exec NS iptables -t mangle -A PREROUTING -i IF -j NFQUEUE --queue-num 0
    ip netns exec NS python3 nfq_delay_line.py --queue 0 --delay-ms 20 [--jitter-ms 5]

With a jitter J the delay varies over time: every --jitter-step-ms a new value is drawn
uniformly from [0, J], and a packet is held the delay plus the value current at its
arrival. Packets never overtake each other: one that would fall due before the packet
ahead of it leaves with that one, so a drop of the value drains the line at most as fast
as time passes, like a router queue that empties.

Cheap per packet: the queue copies no packet bytes (metadata only), every message read
in one pass gets one time stamp, and one batch verdict ("accept every id up to N")
releases all packets whose time has come. The kernel numbers the packets of a queue in
arrival order, so a batch verdict never releases a packet early.

Prints "ready" on standard output once the queue is bound, and on SIGTERM/SIGINT a line
with the packets it carried, then accepts everything still held and exits.
"""

import argparse
import collections
import errno
import os
import random
import select
import signal
import socket
import struct
import sys
import time

NETLINK_NETFILTER = 12
NETLINK_NO_ENOBUFS = 5
SOL_NETLINK = 270
SO_RCVBUFFORCE = 33

NFNL_SUBSYS_QUEUE = 3
NFQNL_MSG_PACKET = 0
NFQNL_MSG_CONFIG = 2
NFQNL_MSG_VERDICT_BATCH = 3

NFQA_PACKET_HDR = 1
NFQA_VERDICT_HDR = 2

NFQA_CFG_CMD = 1
NFQA_CFG_PARAMS = 2
NFQA_CFG_QUEUE_MAXLEN = 3
NFQA_CFG_MASK = 4
NFQA_CFG_FLAGS = 5

NFQNL_CFG_CMD_BIND = 1
NFQNL_COPY_META = 1
NFQA_CFG_F_GSO = 1 << 2

NLM_F_REQUEST = 1
NLM_F_ACK = 4
NLMSG_ERROR = 2
NF_ACCEPT = 1

NLMSG_HDR = struct.Struct("=IHHII")
NFGEN_HDR = struct.Struct("=BBH")  # family, version, res_id (big endian queue number)


def attr(kind, payload):
    length = 4 + len(payload)
    return struct.pack("=HH", length, kind) + payload + b"\0" * ((4 - length % 4) % 4)


class Queue:
    def __init__(self, number, maxlen):
        self.number = number
        self.seq = 0
        self.sock = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, NETLINK_NETFILTER)
        try:
            self.sock.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, 64 << 20)
        except OSError:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 << 20)
        # A full receive buffer drops messages; the packets they announced are released
        # by the next batch verdict anyway, so the error itself is of no use.
        self.sock.setsockopt(SOL_NETLINK, NETLINK_NO_ENOBUFS, 1)
        self.sock.bind((0, 0))
        self.sock.setblocking(False)
        self.configure(attr(NFQA_CFG_CMD, struct.pack("!BxH", NFQNL_CFG_CMD_BIND, socket.AF_INET)), number)
        self.configure(
            attr(NFQA_CFG_PARAMS, struct.pack("!IB", 0, NFQNL_COPY_META))
            + attr(NFQA_CFG_QUEUE_MAXLEN, struct.pack("!I", maxlen))
            + attr(NFQA_CFG_FLAGS, struct.pack("!I", NFQA_CFG_F_GSO))
            + attr(NFQA_CFG_MASK, struct.pack("!I", NFQA_CFG_F_GSO)),
            number,
        )

    def message(self, kind, queue, payload, flags=NLM_F_REQUEST):
        self.seq += 1
        body = NFGEN_HDR.pack(socket.AF_UNSPEC, 0, socket.htons(queue)) + payload
        header = NLMSG_HDR.pack(NLMSG_HDR.size + len(body), (NFNL_SUBSYS_QUEUE << 8) | kind, flags, self.seq, 0)
        return header + body

    def configure(self, payload, queue, ignore_errors=False):
        self.sock.send(self.message(NFQNL_MSG_CONFIG, queue, payload, NLM_F_REQUEST | NLM_F_ACK))
        seq = self.seq
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            select.select([self.sock], [], [], 0.1)
            try:
                data = self.sock.recv(65536)
            except BlockingIOError:
                continue
            offset = 0
            while offset + NLMSG_HDR.size <= len(data):
                length, kind, _, got_seq, _ = NLMSG_HDR.unpack_from(data, offset)
                if kind == NLMSG_ERROR and got_seq == seq:
                    code = struct.unpack_from("=i", data, offset + NLMSG_HDR.size)[0]
                    if code != 0 and not ignore_errors:
                        raise OSError(-code, "nfnetlink_queue configuration: " + os.strerror(-code))
                    return
                offset += max((length + 3) & ~3, NLMSG_HDR.size)
        raise TimeoutError("no answer from nfnetlink_queue")

    def accept_up_to(self, packet_id):
        payload = attr(NFQA_VERDICT_HDR, struct.pack("!II", NF_ACCEPT, packet_id))
        while True:
            try:
                self.sock.send(self.message(NFQNL_MSG_VERDICT_BATCH, self.number, payload))
                return
            except BlockingIOError:
                select.select([], [self.sock], [], 0.01)


def packet_id(data, offset, end):
    """The id of the packet message at OFFSET (its header attribute is usually first)."""
    at = offset + NLMSG_HDR.size + NFGEN_HDR.size
    while at + 4 <= end:
        length, kind = struct.unpack_from("=HH", data, at)
        if length < 4:
            return None
        if kind & 0x7FFF == NFQA_PACKET_HDR:
            return struct.unpack_from("!I", data, at + 4)[0]
        at += (length + 3) & ~3
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--queue", type=int, default=0)
    parser.add_argument("--delay-ms", type=float, required=True)
    parser.add_argument("--jitter-ms", type=float, default=0.0, help="the most the delay varies by")
    parser.add_argument("--jitter-step-ms", type=float, default=5.0, help="how long one jitter value lasts")
    parser.add_argument("--maxlen", type=int, default=200000, help="packets the kernel may hold")
    options = parser.parse_args()

    delay = options.delay_ms / 1000.0
    jitter = options.jitter_ms / 1000.0
    jitter_step = options.jitter_step_ms / 1000.0
    extra = 0.0  # the jitter value of now
    next_draw = 0.0
    last_due = 0.0
    # epoll waits in whole milliseconds: release what falls due within half of one, so
    # that the delay is D on average rather than D plus half a millisecond.
    slack = 0.0005
    queue = Queue(options.queue, options.maxlen)
    held = collections.deque()  # (due time, last packet id read in that pass)
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(1))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(1))
    poller = select.epoll()
    poller.register(queue.sock.fileno(), select.EPOLLIN)
    buffer = bytearray(1 << 20)
    view = memoryview(buffer)
    recv_into = queue.sock.recv_into
    unpack_header = NLMSG_HDR.unpack_from
    packet_kind = (NFNL_SUBSYS_QUEUE << 8) | NFQNL_MSG_PACKET
    packets = passes = verdicts = 0
    print("ready", flush=True)

    while not stopping:
        if held:
            wait = held[0][0] - time.monotonic()
            timeout = max(wait, 0.0)
        else:
            timeout = 1.0
        try:
            poller.poll(timeout)
        except InterruptedError:
            continue
        last = None
        while True:
            try:
                size = recv_into(view)
            except BlockingIOError:
                break
            except OSError as error:
                if error.errno in (errno.ENOBUFS, errno.EINTR):
                    continue
                raise
            offset = 0
            while offset + 16 <= size:
                length, kind, _, _, _ = unpack_header(buffer, offset)
                if kind == packet_kind:
                    found = packet_id(buffer, offset, offset + length)
                    if found is not None:
                        last = found
                        packets += 1
                offset += max((length + 3) & ~3, 16)
        now = time.monotonic()
        if last is not None:
            if jitter and now >= next_draw:
                extra = random.uniform(0.0, jitter)
                next_draw = now + jitter_step
            # The batch verdict releases in arrival order anyway; keeping the due times in
            # that order keeps the line's head the first packet due.
            last_due = max(now + delay + extra, last_due)
            held.append((last_due, last))
            passes += 1
        release = None
        limit = now + slack
        while held and held[0][0] <= limit:
            release = held.popleft()[1]
        if release is not None:
            queue.accept_up_to(release)
            verdicts += 1

    if held:
        queue.accept_up_to(held[-1][1])
    print(f"carried {packets} packets in {passes} reads and {verdicts} verdicts", flush=True)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
    sys.exit(0)
