"""Runs the code blocks of docs/python.md in order in a folder that holds Materials_Data
and the example projects (the demo's copy of examples/), which makes the page's images
there: python_fit.png, python_results.png, python_rings.png.

    python3 python/examples/demo_figures.py FOLDER
"""
import os
import pathlib
import re
import sys

DOC = pathlib.Path(__file__).resolve().parents[2] / "docs" / "python.md"


def code_blocks(text):
    """The ```python blocks of a Markdown text, in order."""
    return re.findall(r"^```python\n(.*?)^```", text, re.M | re.S)


def main():
    os.environ.setdefault("MPLBACKEND", "Agg")
    os.chdir(sys.argv[1] if len(sys.argv) > 1 else ".")
    namespace = {"__name__": "__docs__"}
    for number, block in enumerate(code_blocks(DOC.read_text()), start=1):
        exec(compile(block, f"{DOC.name}, block {number}", "exec"), namespace)
    for image in sorted(pathlib.Path(".").glob("python_*.png")):
        print(f"      image: {image.resolve()}")


if __name__ == "__main__":
    main()
