// Hand-over of finished gnuplot scripts to the external gnuplot program, without a
// shell, in the plot mode of the run (window, image file or none).
#pragma once

#include <iosfwd>
#include <string>

#include "run_context.hpp"

namespace qorv {

// Prints "\n Press ENTER to continue.\n" when the plot is shown in a window.
void plot_prompt(PlotMode mode, std::ostream& out);

// Runs gnuplot on the script (relative to the working directory) in the run's plot mode.
// In png/svg mode the plot is rendered to image_base + ".png" / ".svg". A waiting call
// returns when gnuplot has ended; a background call returns at once and leaves the
// process in the context (see reap_background_plots). width and height give the image
// size in pixels.
void run_gnuplot(RunContext& context, const std::string& script, const std::string& image_base,
                 bool background = false, int width = 1000, int height = 800);

// Waits for every gnuplot the run started in the background.
void reap_background_plots(RunContext& context);

// A gnuplot string literal that the text cannot end: single-quoted, every ' doubled,
// line breaks removed.
std::string gnuplot_string_literal(const std::string& text);

}  // namespace qorv
