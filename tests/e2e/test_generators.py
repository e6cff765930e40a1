"""Any generator: with a multi-config one, the end-to-end tests find each launcher and program
where that configuration put it, as the build itself says. (Two generators giving the same bytes
is test_release's.)"""
import os
import subprocess
import unittest

from config import CMAKE, LAUNCHER, OTHER_LAUNCHER, SANITIZED, SOURCE_DIR, WINDOWS
from harness import TreeTestCase


@unittest.skipIf(
    WINDOWS or SANITIZED,
    "the configuration of the tests is the same for every " "build; the host's shows it fastest",
)
class MultiConfigTest(TreeTestCase):
    def test_the_tests_run_from_a_multi_config_build(self):
        build = self.new_dir() / "multi"
        env = dict(os.environ)
        env.pop("QN_TEST_CONFIG", None)
        for command in (
            [
                CMAKE,
                "-S",
                str(SOURCE_DIR),
                "-B",
                str(build),
                "-G",
                "Ninja Multi-Config",
                "-DCMAKE_CONFIGURATION_TYPES=Debug;Release",
            ],
            [
                CMAKE,
                "--build",
                str(build),
                "--config",
                "Release",
                "--target",
                LAUNCHER,
                OTHER_LAUNCHER,
                "qn_test_target",
            ],
        ):
            done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=300)
            self.assertEqual(done.returncode, 0, done.stdout[-2000:] + done.stderr[-2000:])
        # The launchers are in the configuration's folder, where only the build knows them.
        self.assertTrue((build / "Release" / OTHER_LAUNCHER).is_file())
        done = subprocess.run(
            [
                "ctest",
                "--test-dir",
                str(build),
                "-C",
                "Release",
                "-R",
                "^e2e.test_dump$",
                "--output-on-failure",
            ],
            env=env,
            capture_output=True,
            text=True,
            timeout=300,
        )
        self.assertEqual(done.returncode, 0, done.stdout[-3000:])
        self.assertIn("100% tests passed, 0 tests failed out of 1", done.stdout)


if __name__ == "__main__":
    unittest.main()
