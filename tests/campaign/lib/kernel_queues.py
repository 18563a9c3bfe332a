"""What the downloading process really read from one loopback TCP connection: the bytes its
kernel received minus those still waiting in its receive queue. (The sender's view overcounts:
loopback acknowledgements may be delayed after the process has read the data.)"""
import re
import subprocess


def bytes_read_by_peer(peer_port):
    """Bytes the process on `peer_port` has read from its socket (headers included), or None."""
    out = subprocess.run(["ss", "-tinH", "state", "established", "( sport = :%d )" % peer_port],
                         capture_output=True, text=True).stdout
    m = re.search(r"^(\d+)\s", out)
    got = re.search(r"bytes_received:(\d+)", out)
    if not m or not got:
        return None
    return int(got.group(1)) - int(m.group(1))
