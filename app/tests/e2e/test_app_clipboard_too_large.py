"""A copy too large to share, between two mavrole programs (B right of A, each in its own
network namespace on its own X server and session bus): it is told on the copying desk by
a desktop notification, once, with its size and the limit, and the other desk keeps what
it had."""
import unittest

from clip_desk import STANDIN, NotificationStandIn, clipboard, set_clipboard, wait_clipboard
import test_app_clipboard  # its base class only: a module's test classes are not collected through it
import test_app_input as input_pair


class TooLargeToShare(test_app_clipboard.TwoPrograms):
    def before_programs(self):
        if not STANDIN:
            self.skipTest("needs MAVROLE_NOTIFICATION_STANDIN")
        self.notices = NotificationStandIn(self.desk_a)
        self.addCleanup(self.notices.stop)

    def test_an_eight_mebibyte_text_is_told_on_a_and_b_keeps_its_clipboard(self):
        set_clipboard(self.desk_b, "UTF8_STRING", b"B's own")
        input_pair.until(lambda: any("connected to " in line and self.b_id in line for line in self.a.log), 45,
                         "A's session")
        self.on_a.call("move", x=900, y=500)
        input_pair.push_into_b(self.on_a, self.on_b, 500)
        # Exactly 8 MiB, as xclip copies it: over what one clipboard may hold once packed.
        set_clipboard(self.desk_a, "UTF8_STRING", b"x" * (8 << 20))
        note = self.notices.next_posted(timeout=30)
        # In the user's locale's digits: grouped or not.
        for figure in ("8388608", "8384512"):
            self.assertIn(figure, note["body"].replace(",", ""), note)
        self.assertEqual(clipboard(self.desk_b, "UTF8_STRING"), b"B's own")
        # The next copy that fits reaches B; by then the big one was told once, not again.
        set_clipboard(self.desk_a, "UTF8_STRING", b"small enough")
        wait_clipboard(self.desk_b, "UTF8_STRING", lambda got: got == b"small enough", timeout=20)
        self.assertEqual([e for e in self.notices.drain() if e.get("event") == "notify"], [])
        self.come_home()


if __name__ == "__main__":
    unittest.main()
