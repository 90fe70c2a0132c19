/*
 * Draws one or more computed pole figures as a single gnuplot image. plot_pole_panels writes each
 * figure's grid with write_pole_panel_table, builds a multiplot script with pole_panels_script,
 * runs gnuplot and then removes what it wrote. The script and the image size both come from
 * pole_panel_layout for the same count, so the script's screen fractions fit the pixels gnuplot is
 * given. One colour top from panel_colour_top and one pooled list of contour levels keep colours
 * and line styles the same across panels.
 */
#include "pole_panels.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>

#include "frame.hpp"
#include "number_text.hpp"
#include "plotter.hpp"
#include "result_file.hpp"

namespace qorv {

namespace {

constexpr int kPanelPixels = 500;  // each panel's square
constexpr int kTitlePixels = 40;   // the strip above the panels
constexpr int kSidePixels = 200;   // the strip at the right: colour bar and key

// A number as a short label: three significant digits.
std::string short_number(double value) {
    char text[32];
    // For example, 12.345 gives "12.3", 0.0001234 gives "0.000123" and 12345 gives "1.23e+04".
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

// Contour level i of the key: its dash pattern and width, the same in every panel.
std::string contour_style(std::size_t i) {
    // Dash types cycle through 1..5 and the width steps up from the sixth level, so levels 0..9
    // all look different; level 10 repeats the style of level 5.
    return "lc rgb 'black' dt " + std::to_string(i % 5 + 1) + " lw " + (i < 5 ? "1.5" : "2.5");
}

}  // namespace

std::vector<std::string> parse_reflections_option(const std::string& value) {
    std::vector<std::string> texts;
    std::istringstream items(value);
    std::string item;
    // A trailing comma is refused here because getline would not return the empty item after it;
    // an empty item anywhere else (",111" or "111,,200") fails the three-digit test below.
    bool valid = !value.empty() && value.back() != ',';
    while (valid && std::getline(items, item, ',')) {
        // Each item must be exactly three digits and must not match an earlier one: "111,200"
        // passes, while "111,111" and "1,11" stop. The loop ends at the first bad item.
        valid = item.size() == 3 && std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                std::find(texts.begin(), texts.end(), item) == texts.end();
        texts.push_back(item);
    }
    if (!valid || static_cast<int>(texts.size()) > kMaxPanels)
        throw Error("\nERROR! --reflections takes up to " + std::to_string(kMaxPanels) +
                        " different reflections of three digits separated by commas (111,200,220), not: " + value +
                        "\n",
                    status::usage);
    return texts;
}

PanelLayout pole_panel_layout(int count) {
    PanelLayout layout;
    // Up to 4 panels share one row; from 5 on they are split over two rows, and the first row
    // takes the odd one. So 5 panels give 3 columns and 8 give 4, and a count of 0 still yields
    // one column.
    layout.rows = count <= 4 ? 1 : 2;
    layout.columns = count <= 4 ? std::max(count, 1) : (count + 1) / 2;
    // For 3 panels the image is 3 * 500 + 200 = 1700 by 40 + 500 = 540 pixels; for 5 panels it is
    // 1700 by 1040.
    layout.width = layout.columns * kPanelPixels + kSidePixels;
    layout.height = kTitlePixels + layout.rows * kPanelPixels;
    return layout;
}

double panel_colour_top(const std::vector<PanelFigure>& figures) {
    double top = 0.0;
    // A figure counts with its clipping value when that value is positive, and with its grid
    // maximum otherwise; the top is the largest of these over all figures.
    for (const PanelFigure& f : figures) top = std::max(top, f.result.maximum > 0 ? f.result.maximum : f.result.max);
    return top > 0 ? top : 1.0;
}

std::string pole_panels_script(const std::vector<PolePanel>& panels, Projection projection, double colour_top) {
    const int count = static_cast<int>(panels.size());
    const PanelLayout layout = pole_panel_layout(count);
    const double W = layout.width, H = layout.height;
    std::ostringstream s;
    // The classic locale writes every number in the script with a '.' decimal point and no digit
    // grouping, whatever the global locale is.
    s.imbue(std::locale::classic());
    // Every level drawn in some panel, ascending: the key and the dash pattern of each.
    std::vector<double> levels;
    for (const PolePanel& p : panels)
        for (const ContourBlocks& b : p.contours) levels.push_back(b.level);
    std::sort(levels.begin(), levels.end());
    // The levels are sorted and have no duplicates, so the lower_bound in the splot loop gives
    // each level one index that every panel shares.
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());

    const std::string title = std::string(count == 1 ? "Pole figure" : "Pole figures") + ", " +
                              projection_name(projection) + " projection";
    s << "set multiplot title " << gnuplot_string_literal(title) << " font ',14'\n"
      << "set pm3d map\n"
      << "set palette defined (0 1 1 1, 0.17 0 0 1, 0.45 0 0.6 0.6, 0.55 0 1 0.5, 0.8 1 1 0, 0.95 1 0 0, 1 0.4 0 0)\n"
      << "set cbrange [0:" << colour_top << "]\n"
      << "set cbtics\n"
      << "set cblabel 'm.r.d.'\n"
      << "set size ratio -1\n"
      << "set xrange [-1.12:1.12]\n"
      << "set yrange [-1.12:1.12]\n"
      << "unset border\nunset xtics\nunset ytics\nunset ztics\n"
      << "set arrow 1 front from -1,0 to 1,0 lt 7 lw 1 nohead\n"
      << "set arrow 2 front from 0,-1 to 0,1 lt 7 lw 1 nohead\n"
      << "set label 1 'X' at 1.03,0 left front\n"
      << "set label 2 'Y' at 0,1.07 center front\n";
    // White outside the circle: the square's edge, in along the +x axis, once round the
    // circle the other way, and out again. The circle itself on top of it.
    const double edge = 1.12;
    s << "set object 1 polygon from " << edge << ",0,0 to " << edge << "," << edge << ",0 to " << -edge << ","
      << edge << ",0 to " << -edge << "," << -edge << ",0 to " << edge << "," << -edge << ",0 to " << edge
      << ",0,0 to 1,0,0";
    for (int i = 1; i <= 360; ++i) {
        // Negative angles walk the circle clockwise, against the square, in 360 one-degree steps.
        // The step i = 360 returns to (1, 0), which closes the inner loop before the path goes
        // back out to the edge.
        const double t = -i * kPi / 180.0;
        s << " to " << std::cos(t) << "," << std::sin(t) << ",0";
    }
    s << " to " << edge << ",0,0 front fillstyle solid 1.0 noborder fillcolor rgb 'white'\n"
      << "set object 2 circle at 0,0 size 1 front fillstyle empty border lc rgb '#e51e10' lw 2\n"
      << "unset key\n"
      << "unset colorbox\n";
    for (int i = 0; i < count; ++i) {
        const PolePanel& p = panels[i];
        const int row = i / layout.columns, column = i % layout.columns;
        // Each plot area is inset 30 pixels at the sides, 55 below the panel's top to leave room
        // for its title, and 15 above its bottom. For 3 panels (W 1700, H 540), panel 1 spans x
        // from 0.312 to 0.571 and y from 0.028 to 0.824.
        const double left = (column * kPanelPixels + 30) / W, right = ((column + 1) * kPanelPixels - 30) / W;
        const double top = 1.0 - (kTitlePixels + row * kPanelPixels + 55) / H;
        const double bottom = 1.0 - (kTitlePixels + (row + 1) * kPanelPixels - 15) / H;
        s << "set lmargin at screen " << left << "\nset rmargin at screen " << right << "\nset tmargin at screen "
          << top << "\nset bmargin at screen " << bottom << "\n"
          << "set title " << gnuplot_string_literal("{" + p.hkl + "}  min " + short_number(p.min) + "  max " +
                                                    short_number(p.max))
          << " noenhanced\n";
        const bool last = i == count - 1;
        // The colour bar (unset above) and the key are set only before the last splot, so they are
        // drawn once, in the side strip. The key starts 30 pixels below the bottom of the
        // 220-pixel bar.
        if (last) {
            const double side = layout.columns * kPanelPixels;
            s << "set colorbox user origin screen " << (side + 40) / W << "," << 1.0 - (kTitlePixels + 55 + 220) / H
              << " size screen " << 24 / W << "," << 220 / H << "\n";
            if (!levels.empty())
                s << "set key at screen " << (side + 20) / W << "," << 1.0 - (kTitlePixels + 55 + 250) / H
                  << " left top Left reverse title 'contours'\n";
        }
        s << "splot " << gnuplot_string_literal(p.data_file) << " using 1:2:3 with pm3d notitle";
        for (const ContourBlocks& b : p.contours) {
            const std::size_t style = std::lower_bound(levels.begin(), levels.end(), b.level) - levels.begin();
            s << ", " << gnuplot_string_literal(p.contour_file) << " index " << b.first << ":" << b.last
              << " using 1:2:3 with lines " << contour_style(style) << " notitle";
        }
        if (last)
            for (std::size_t l = 0; l < levels.size(); ++l)
                s << ", keyentry with lines " << contour_style(l) << " title "
                  << gnuplot_string_literal(number_text(levels[l]) + " m.r.d.");
        s << "\n";
    }
    s << "unset multiplot\n"
      << "pause -1\n";
    return s.str();
}

void write_pole_panel_table(const PanelFigure& figure, Projection projection, std::ostream& out) {
    const PoleFigureResult& r = figure.result;
    const int c = r.resolution;
    std::vector<double> vx(c + 1), vy(c + 1), vz(c + 1), across(c + 1);
    PoleDensityScratch scratch;
    std::string text;
    for (int j = 0; j <= c; ++j) {
        const double x = grid_coordinate(j, c);
        // The opposite directions of the row's nodes outside the circle, in one run.
        int outside = 0;
        for (int k = 0; k <= c; ++k) {
            const double y = grid_coordinate(k, c);
            if (inside_disc(x, y)) continue;
            const Vec3 v = disc_direction(projection, x, y);
            vx[outside] = -v.x;
            vy[outside] = -v.y;
            vz[outside] = -v.z;
            ++outside;
        }
        pole_densities(figure.model, vx.data(), vy.data(), vz.data(), outside, across.data(), scratch);
        text.clear();
        // This second pass visits k in the same order with the same inside_disc test, so next
        // walks through across in step with the nodes that filled it.
        int next = 0;
        for (int k = 0; k <= c; ++k) {
            const double y = grid_coordinate(k, c);
            double value = r.value(j, k);
            if (!inside_disc(x, y)) {
                value = across[next++];
                // Outside values are clipped the same way as the grid, so the colours stay
                // continuous across the rim when clipping applies.
                if (r.maximum > 0 && value >= r.maximum) value = r.maximum;
            }
            append_number(text, x);
            text += '\t';
            append_number(text, y);
            text += '\t';
            append_number(text, value);
            text += '\n';
        }
        // The empty line ends the row's block, and pm3d reads each block as one scan line of the
        // grid.
        text += '\n';
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
}

void plot_pole_panels(const std::vector<PanelFigure>& figures, Projection projection, const std::string& image_base,
                      RunContext& context) {
    if (context.plot == PlotMode::None || figures.empty()) return;
    std::vector<PolePanel> panels;
    for (const PanelFigure& f : figures) {
        PolePanel p;
        p.hkl = f.hkl;
        p.data_file = "pole_dat_" + f.hkl + ".dat";
        p.min = f.result.min;
        p.max = f.result.max;
        p.contour_file = f.contour_file;
        p.contours = f.contours;
        // Binary mode keeps '\n' line ends on every platform.
        std::ofstream data(p.data_file, std::ios::binary | std::ios::trunc);
        write_pole_panel_table(f, projection, data);
        panels.push_back(std::move(p));
    }
    {
        std::ofstream script("script-pole.txt", std::ios::binary | std::ios::trunc);
        script << pole_panels_script(panels, projection, panel_colour_top(figures));
    }
    plot_prompt(context.plot, std::cout);
    const PanelLayout layout = pole_panel_layout(static_cast<int>(figures.size()));
    run_gnuplot(context, "script-pole.txt", image_base, false, layout.width, layout.height);
    // Only the script and the grid tables are removed here; the contour files named in the figures
    // are left in place.
    std::remove("script-pole.txt");
    for (const PolePanel& p : panels) std::remove(p.data_file.c_str());
}

}  // namespace qorv
