"""What the applications of a run wrote, kept in build/try/runs/ after the
run: a folder for each run, and in it one for each module that wrote."""
import contextlib
import os
import shutil
import time

# The runs of build/try/runs/ kept: the newest, and all of the last ten minutes.
kRunsKept = 10
kRunsYoung = 600


class KeptRuns:
    """The run's folder of build/try/runs/ (folder), None until a module wrote."""

    def __init__(self, runs):
        self.runs = runs
        self.folder = None

    def keep(self, copy, written, fileName):
        """Moves what the application wrote out of the copy, into the run's
        folder, one for each module; gives the module's."""
        if self.folder is None:
            os.makedirs(self.runs, exist_ok=True)
            # Named before it is made, so that an interrupt in between leaves no folder unnamed.
            self.folder = os.path.join(self.runs, time.strftime("%Y%m%d-%H%M%S-") + str(os.getpid()))
            os.mkdir(self.folder)
            pruneRuns(self.runs, self.folder)
        kept = os.path.join(self.folder, fileName)
        os.makedirs(kept)
        for name, _, _ in written:
            shutil.move(os.path.join(copy.path, name), os.path.join(kept, name))
        return kept

    def forget(self, fileName):
        """Removes what an interrupted module wrote, which was never reported,
        and the run's folder once it is empty."""
        if self.folder is not None:
            shutil.rmtree(os.path.join(self.folder, fileName), ignore_errors=True)
            with contextlib.suppress(OSError):
                os.rmdir(self.folder)

    def left(self):
        """The run's folder, where it is still there after an interrupt."""
        return self.folder if self.folder is not None and os.path.isdir(self.folder) else None


def pruneRuns(runs, ours):
    """Removes the runs of build/try/runs/ but the kRunsKept newest, this
    one among them, and but those of the last kRunsYoung seconds, which a
    run beside this one may still be reporting."""
    now = time.time()
    found = sorted(((entry.stat(follow_symlinks=False).st_mtime, entry.path) for entry in os.scandir(runs)
                    if entry.is_dir(follow_symlinks=False)), reverse=True)
    for made, path in found[kRunsKept:]:
        if path != ours and now - made > kRunsYoung:
            shutil.rmtree(path, ignore_errors=True)
