"""Network namespaces joined by veth pairs (tests/netns_rig.sh): one per host of a test,
removed afterwards, also when the test fails. Nothing reaches the machine's real interfaces."""
import os
import shutil
import subprocess

RIG = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "netns_rig.sh"))


def can_run():
    """Root and ip (package iproute2): what a rig needs."""
    return os.geteuid() == 0 and shutil.which("ip") is not None


def in_namespace(namespace, args):
    """The command line that runs `args` in the namespace. `ip netns exec` execs the
    program, so the pid of the process started is the program's own."""
    return ["ip", "netns", "exec", namespace, *args]


class Rig:
    """`hosts` namespaces, numbered from 1, each with an address on the rig's network."""

    def __init__(self, hosts):
        out = subprocess.run(["bash", RIG, "up", str(hosts)], check=True, capture_output=True, text=True).stdout
        self.id = next(line.split("=", 1)[1] for line in out.splitlines() if line.startswith("MV_RIG_ID="))
        self.env = dict(os.environ, MV_RIG_ID=self.id)

    def address(self, index):
        return subprocess.run(["bash", RIG, "addr", str(index)], check=True, capture_output=True, text=True,
                              env=self.env).stdout.strip()

    def namespace(self, index):
        return f"mv-h{index}-{self.id}"

    def command(self, index, args):
        """The command line that runs `args` in host `index`'s namespace."""
        return in_namespace(self.namespace(index), args)

    def settled(self, hosts):
        """Whether the given hosts' interfaces are done with duplicate address detection: a
        new link's IPv6 link-local address leaves its tentative state about 2 s after the
        rig comes up. The program no longer takes that for a change of the network; a test
        that measures still starts on a rig whose addresses have settled."""
        return all("tentative" not in subprocess.run(["ip", "-n", self.namespace(i), "addr", "show"],
                                                     check=True, capture_output=True, text=True).stdout
                   for i in hosts)

    def readdress(self, index, last):
        """Host `index` takes the address ending in `last` in place of the one it had, as a
        device that moves (or a stranger that changes address at will); the address."""
        address = self.address(index).rsplit(".", 1)[0] + f".{last}"
        ns = self.namespace(index)
        subprocess.run(["ip", "-n", ns, "addr", "flush", "dev", "eth0"], check=True, capture_output=True)
        subprocess.run(["ip", "-n", ns, "addr", "add", f"{address}/24", "brd", "+", "dev", "eth0"], check=True,
                       capture_output=True)
        return address

    def lose(self, index, percent):
        """Host `index` drops `percent` % of the packets it sends (an nftables rule in its namespace)."""
        for rule in (["add", "table", "inet", "loss"],
                     ["add", "chain", "inet", "loss", "out", "{ type filter hook output priority 0 ; }"],
                     ["add", "rule", "inet", "loss", "out", "numgen", "random", "mod", "100", "<", str(percent),
                      "counter", "drop"]):
            subprocess.run(self.command(index, ["nft", *rule]), check=True, capture_output=True)

    def dropped(self, index):
        """Packets host `index` has dropped under `lose`."""
        out = subprocess.run(self.command(index, ["nft", "list", "chain", "inet", "loss", "out"]), check=True,
                             capture_output=True, text=True).stdout
        words = out.split()
        return int(words[words.index("packets") + 1])

    def cut(self, index):
        """Host `index` neither sends nor receives on its link (nftables rules in its namespace)
        until mended, as when its switch port goes dark for a while; its loopback stays."""
        for rule in (["add", "table", "inet", "cut"],
                     ["add", "chain", "inet", "cut", "in", "{ type filter hook input priority 0 ; }"],
                     ["add", "chain", "inet", "cut", "out", "{ type filter hook output priority 0 ; }"],
                     ["add", "rule", "inet", "cut", "in", "iifname", "eth0", "drop"],
                     ["add", "rule", "inet", "cut", "out", "oifname", "eth0", "drop"]):
            subprocess.run(self.command(index, ["nft", *rule]), check=True, capture_output=True)

    def mend(self, index):
        """Host `index`'s link carries packets again after `cut`."""
        subprocess.run(self.command(index, ["nft", "delete", "table", "inet", "cut"]), check=True,
                       capture_output=True)

    def port(self, index, up):
        """Host `index`'s port on the rig's switch (a rig of three hosts or more) goes down or
        comes up: host `index`'s eth0 loses or regains its carrier, as when its cable is pulled."""
        subprocess.run(["ip", "-n", f"mv-br-{self.id}", "link", "set", f"p{index}", "up" if up else "down"],
                       check=True, capture_output=True)

    def down(self):
        subprocess.run(["bash", RIG, "down"], env=self.env, capture_output=True)
