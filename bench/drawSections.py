"""Draws each module's bytes by part against the file's 512-byte blocks, as
SVG, with matplotlib: a bar per file, a block per gridline; each part's solid
length is what it holds, its pale rest the padding to the next block.

    drawSections.py OUT.svg < parts.json

parts.json is veskard.benchTables.pictureData's: {"alignment": 512, "modules": [{"name":
"Veskard.ARX.24.x64.arx", "parts": [{"name": ".text", "bytes": 1512, "raw":
1536}, ...]}, ...]}. The same data gives the same bytes: the SVG's ids come
from a fixed salt and it carries no date.

Runs under an interpreter that has matplotlib (Debian's python3-matplotlib
installs it for /usr/bin/python3 only)."""
import json
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402

kColours = {"headers": "#6b6b6b", ".text": "#1f77b4", ".rdata": "#2ca02c", ".data": "#d62728",
            ".rsrc": "#9467bd", ".reloc": "#ff7f0e"}
kOtherColour = "#8c564b"


def draw(data, out):
    plt.rcParams.update({"svg.hashsalt": "veskard-sections", "svg.fonttype": "path", "font.family": "DejaVu Sans",
                         "font.size": 9})
    alignment = data["alignment"]
    modules = data["modules"]
    widest = max(sum(part["raw"] for part in module["parts"]) for module in modules)
    height = 0.4 * len(modules) + 1.6
    figure, axes = plt.subplots(figsize=(10, height))
    named = set()
    for row, module in enumerate(modules):
        start = 0
        for part in module["parts"]:
            colour = kColours.get(part["name"], kOtherColour)
            label = None if part["name"] in named else part["name"]
            named.add(part["name"])
            axes.barh(row, part["raw"], left=start, height=0.7, color=colour, alpha=0.25, edgecolor=colour,
                      linewidth=0.8)
            axes.barh(row, min(part["bytes"], part["raw"]), left=start, height=0.7, color=colour, label=label)
            start += part["raw"]
        axes.text(start + alignment / 16, row, f"{start:,}", va="center", fontsize=8)
    axes.set_yticks(range(len(modules)), [module["name"] for module in modules])
    axes.set_xticks(range(0, widest + alignment, alignment), minor=True)
    axes.set_xticks(range(0, widest + alignment, 2 * alignment))
    axes.set_xticklabels([f"{tick:,}" for tick in range(0, widest + alignment, 2 * alignment)])
    # Block edges: faint behind the pale padding, white across the solid parts.
    axes.grid(axis="x", which="both", color="#bbbbbb", linewidth=0.6)
    axes.set_axisbelow(True)
    axes.vlines(range(alignment, widest, alignment), -0.4, len(modules) - 0.6, colors="white", linewidth=1.2,
                zorder=3)
    axes.set_xlim(0, widest + alignment)
    axes.set_ylim(len(modules) - 0.5, -0.5)
    axes.set_xlabel(f"bytes of the file, a block of {alignment} bytes between white lines; pale: the padding "
                    "to the end of a part's last block")
    axes.set_title(f"Each module's parts against its {alignment}-byte blocks")
    figure.legend(ncol=len(named), loc="lower center", frameon=False)
    figure.tight_layout(rect=(0, 0.4 / height, 1, 1))
    figure.savefig(out, format="svg", metadata={"Date": None})
    plt.close(figure)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: drawSections.py OUT.svg < parts.json\n")
        return 2
    data = json.load(sys.stdin)
    if not data["modules"]:
        sys.stderr.write("drawSections.py: no module to draw\n")
        return 1
    draw(data, sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
