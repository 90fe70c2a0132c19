#include "pole_contours.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <sstream>
#include <unordered_map>

#include "frame.hpp"
#include "number_text.hpp"

namespace qorv {

ContourRequest parse_contours_option(const std::string& value) {
    ContourRequest request;
    if (value == "auto") return request;
    request.automatic = false;
    bool valid = !value.empty() && value.back() != ',';
    std::istringstream items(value);
    std::string item;
    while (valid && std::getline(items, item, ',')) {
        char* end = nullptr;
        const double level = item.empty() ? 0.0 : std::strtod(item.c_str(), &end);
        valid = !item.empty() && end == item.c_str() + item.size() && std::isfinite(level) && level > 0.0;
        if (valid) request.levels.push_back(level);
    }
    if (!valid)
        throw Error("\nERROR! --contours takes auto or m.r.d. levels above 0 separated by commas (1,2,4), not: " +
                        value + "\n",
                    status::usage);
    std::sort(request.levels.begin(), request.levels.end());
    request.levels.erase(std::unique(request.levels.begin(), request.levels.end()), request.levels.end());
    return request;
}

std::vector<double> contour_levels(const ContourRequest& request, double maximum) {
    if (!request.automatic) return request.levels;
    std::vector<double> levels;
    for (double level = 1.0; level <= maximum; level *= 2.0) levels.push_back(level);
    return levels;
}

namespace {

// The cell edges of a grid with c intervals: the edge from node (j, k) towards j + 1 is
// 2 (j (c + 1) + k), towards k + 1 the next number.
long along_x(int j, int k, int c) { return 2L * (static_cast<long>(j) * (c + 1) + k); }
long along_y(int j, int k, int c) { return along_x(j, k, c) + 1; }

struct Segment {
    long from, to;  // the edges it joins
};

// The lines of one level: the segments of every cell, then chained through their shared
// edges (an edge lies in at most two cells, so in at most two segments).
std::vector<ContourLine> level_lines(const PoleFigureResult& r, double level) {
    const int c = r.resolution;
    std::unordered_map<long, DiscPoint> crossing;
    std::vector<Segment> segments;
    auto above = [&](int j, int k) { return r.value(j, k) >= level; };
    // The crossing on an edge, from its node of lower indices to the other.
    auto cross = [&](long edge, int j0, int k0, int j1, int k1) {
        if (crossing.count(edge)) return;
        const double a = r.value(j0, k0), b = r.value(j1, k1);
        const double t = (level - a) / (b - a);
        const double x0 = grid_coordinate(j0, c), y0 = grid_coordinate(k0, c);
        const double x1 = grid_coordinate(j1, c), y1 = grid_coordinate(k1, c);
        crossing[edge] = {x0 + t * (x1 - x0), y0 + t * (y1 - y0)};
    };
    for (int j = 0; j < c; ++j) {
        for (int k = 0; k < c; ++k) {
            const double x0 = grid_coordinate(j, c), x1 = grid_coordinate(j + 1, c);
            const double y0 = grid_coordinate(k, c), y1 = grid_coordinate(k + 1, c);
            if (!inside_disc(x0, y0) || !inside_disc(x1, y0) || !inside_disc(x0, y1) || !inside_disc(x1, y1)) continue;
            // Corners counter-clockwise from (j, k); edges between them: bottom, right, top, left.
            const bool a = above(j, k), b = above(j + 1, k), d = above(j + 1, k + 1), e = above(j, k + 1);
            const long bottom = along_x(j, k, c), right = along_y(j + 1, k, c);
            const long top = along_x(j, k + 1, c), left = along_y(j, k, c);
            std::vector<long> edges;  // the crossed edges in the order bottom, right, top, left
            if (a != b) {
                cross(bottom, j, k, j + 1, k);
                edges.push_back(bottom);
            }
            if (b != d) {
                cross(right, j + 1, k, j + 1, k + 1);
                edges.push_back(right);
            }
            if (d != e) {
                cross(top, j, k + 1, j + 1, k + 1);
                edges.push_back(top);
            }
            if (e != a) {
                cross(left, j, k, j, k + 1);
                edges.push_back(left);
            }
            if (edges.size() == 2) {
                segments.push_back({edges[0], edges[1]});
            } else if (edges.size() == 4) {
                // A saddle: a and d on one side of the level, b and e on the other. The middle
                // of the cell joins the two corners on its own side; the segments cut off the
                // other two.
                const double middle =
                    (r.value(j, k) + r.value(j + 1, k) + r.value(j + 1, k + 1) + r.value(j, k + 1)) / 4;
                if ((middle >= level) == a) {
                    segments.push_back({bottom, right});
                    segments.push_back({top, left});
                } else {
                    segments.push_back({bottom, left});
                    segments.push_back({right, top});
                }
            }
        }
    }
    std::unordered_map<long, std::vector<std::size_t>> at_edge;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        at_edge[segments[s].from].push_back(s);
        at_edge[segments[s].to].push_back(s);
    }
    std::vector<bool> used(segments.size(), false);
    // From `edge`, the unused segment there and the edge at its other end; -1 when none.
    auto next = [&](long edge) -> long {
        for (std::size_t s : at_edge[edge]) {
            if (used[s]) continue;
            used[s] = true;
            return segments[s].from == edge ? segments[s].to : segments[s].from;
        }
        return -1;
    };
    std::vector<ContourLine> lines;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        if (used[s]) continue;
        used[s] = true;
        std::deque<long> chain = {segments[s].from, segments[s].to};
        for (long edge = next(chain.back()); edge >= 0; edge = next(edge)) chain.push_back(edge);
        for (long edge = next(chain.front()); edge >= 0; edge = next(edge)) chain.push_front(edge);
        ContourLine line;
        line.level = level;
        for (long edge : chain) line.points.push_back(crossing[edge]);
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

std::vector<ContourLine> pole_figure_contours(const PoleFigureResult& result, const std::vector<double>& levels) {
    std::vector<ContourLine> lines;
    for (double level : levels) {
        std::vector<ContourLine> at_level = level_lines(result, level);
        lines.insert(lines.end(), std::make_move_iterator(at_level.begin()), std::make_move_iterator(at_level.end()));
    }
    return lines;
}

std::vector<ContourBlocks> contour_blocks(const std::vector<ContourLine>& lines) {
    std::vector<ContourBlocks> blocks;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int index = static_cast<int>(i);
        if (blocks.empty() || blocks.back().level != lines[i].level) blocks.push_back({lines[i].level, index, index});
        else blocks.back().last = index;
    }
    return blocks;
}

std::string contour_table_text(const std::vector<ContourLine>& lines, const std::vector<double>& levels,
                               const std::string& hkl, Projection projection) {
    std::string text = "# Contour lines of the {" + hkl + "} pole figure, " + projection_name(projection) +
                       " projection: x, y, level (m.r.d.)\n# levels:";
    for (double level : levels) {
        text += ' ';
        append_number(text, level);
    }
    text += "\n# one block per line, two blank lines after each\n";
    for (const ContourLine& line : lines) {
        text += "# level ";
        append_number(text, line.level);
        text += " m.r.d.\n";
        for (const DiscPoint& p : line.points) {
            append_number(text, p.x);
            text += '\t';
            append_number(text, p.y);
            text += '\t';
            append_number(text, line.level);
            text += '\n';
        }
        text += "\n\n";
    }
    return text;
}

}  // namespace qorv
