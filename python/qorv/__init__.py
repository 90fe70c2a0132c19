"""qorv: X-ray diffraction from textured polycrystals, as Python calls.

The values of a computation are Material, Component, Texture, Experiment and the
settings of each program (PoleFigureSettings, DetectorSettings, ScanSettings,
FitSettings with FitFlags and Measurement, SlipSystems, ListedPoleFigure);
Project.load(folder) reads a project folder into them. The computations (pole_figure,
inverse_pole_figure, diffraction_card, pattern_1d, ring_image, scan, schmid, wssr, fit) return records of NumPy
arrays with the numbers the programs write; read_pole_figures reads measured pole
figures. A stop raises qorv.Error with the program's message and exit status. qorv.plot
draws the results with Matplotlib.
"""
import os as _os

from ._errors import Error

try:
    from . import _qorv
except ImportError as _missing:  # the pure-Python parts (qorv.batch) work without it
    _qorv = None
    _why = str(_missing)

    def __getattr__(name):
        # An AttributeError, so that "from qorv import batch" still finds the submodule.
        raise AttributeError(f"qorv.{name} needs the compiled module qorv._qorv, which is not built here: {_why}")
else:
    from ._qorv import (Component, DetectorSettings, Experiment, FitFlags, FitSettings, ListedPoleFigure, Material,
                        MeasuredPoleFigure, Measurement, PoleFigureSettings, Project, ScanSettings, SlipSystems,
                        Texture)
    from ._api import (diffraction_card, fit, inverse_pole_figure, pattern_1d, pole_figure, read_pole_figures,
                       ring_image, scan, schmid, wssr)
    from ._records import (DiffractionCard, FitResult, InversePoleFigure, Pattern1D, PoleFigure, PoleFigureMatch,
                           PurityTable, RingImage, ScanResult, SchmidResult, Wssr)

    #: The Materials_Data folder shipped with the package: Material(name) reads from it.
    MATERIALS_DATA = _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "Materials_Data")
    _qorv._set_default_materials(MATERIALS_DATA)

__version__ = "1.0"

__all__ = ["Error", "Material", "Component", "Texture", "Experiment", "PoleFigureSettings", "DetectorSettings",
           "ScanSettings", "FitFlags", "FitSettings", "Measurement", "SlipSystems", "MeasuredPoleFigure",
           "ListedPoleFigure", "Project", "pole_figure", "inverse_pole_figure", "diffraction_card", "pattern_1d", "ring_image", "scan",
           "schmid", "wssr", "fit", "read_pole_figures", "PoleFigure", "InversePoleFigure", "DiffractionCard",
           "PurityTable", "Pattern1D", "RingImage", "ScanResult", "SchmidResult", "PoleFigureMatch", "Wssr",
           "FitResult", "MATERIALS_DATA"]
