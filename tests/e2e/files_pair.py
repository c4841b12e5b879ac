"""Two cores that share files: alpha offers them through its clipboard, beta receives them."""
import shutil
import tempfile
import urllib.parse

from mavrole_test.core_host import RigTest


def uri_list(paths):
    return "\r\n".join("file://" + urllib.parse.quote(p) for p in paths).encode()


class FilesPair(RigTest):
    """Alpha offers files, beta receives them; alpha drives beta so clipboards go there."""

    def pair(self, b_downloads=None, **b_config):
        self.a_downloads = self.scratch("a-downloads")
        self.b_downloads = b_downloads or self.scratch("b-downloads")
        self.a = self.host(1, "alpha", clipboard=True, files=True, download_directory=self.a_downloads)
        self.b = self.host(2, "beta", clipboard=True, files=True, download_directory=self.b_downloads, **b_config)
        self.connect(self.a, self.b)
        self.a.drive(self.b.device_id)

    def scratch(self, name):
        path = tempfile.mkdtemp(prefix=f"mavrole-{name}-")
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def set_clipboard(self, formats):
        self.assertTrue(self.a.set_clipboard(formats))

    def offer(self, paths, *extra_formats):
        self.set_clipboard([("text/uri-list", uri_list(paths)), *extra_formats])
