"""Counting the dials that reach a rig host, whatever program makes them: every QUIC
connection opened there or answered there brings Initial packets to its connection port."""
import subprocess

CONTROL_PORT = 42421


class Dials:
    """An nftables counter in host `index`'s namespace of the QUIC Initial packets (long
    header, type Initial) that arrive at the connection port."""

    def __init__(self, rig, index, port=CONTROL_PORT):
        self.rig, self.index = rig, index
        for rule in (["add", "table", "inet", "dials"],
                     ["add", "chain", "inet", "dials", "in", "{ type filter hook input priority 0 ; }"],
                     ["add", "rule", "inet", "dials", "in", "udp", "dport", str(port), "@th,64,8", "&", "0xf0",
                      "==", "0xc0", "counter"]):
            subprocess.run(rig.command(index, ["nft", *rule]), check=True, capture_output=True)

    def count(self):
        out = subprocess.run(self.rig.command(self.index, ["nft", "list", "chain", "inet", "dials", "in"]),
                             check=True, capture_output=True, text=True).stdout
        words = out.split()
        return int(words[words.index("packets") + 1])
