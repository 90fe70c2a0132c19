/*
 * Reads the list of measured pole figures, picks each listed reflection out of its measured file,
 * and builds a fixed model of the kept points and crystal-frame plane normals.
 * prepare_pole_figure_fit sizes the per-figure models and density arrays once and cuts every pole
 * figure into blocks of at most kPointsPerBlock points. pole_figure_wssr reuses that plan at each
 * evaluation: it rotates the normals per component, computes densities block by block on threads,
 * then fits a closed-form scale and background per figure and sums normalized residuals.
 * match_pole_figures runs one evaluation on a fresh plan, and the two table writers format its
 * results in the classic locale.
 */
#include "pole_figure_fit.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <locale>
#include <sstream>

#include "frame.hpp"
#include "intensity.hpp"
#include "parallel.hpp"
#include "reflections.hpp"

namespace qorv {

namespace {

// Stops the program with the bad-measurement status and never returns; the message names the list
// file and the line counter kept by read_pole_figure_list, which starts at 1.
[[noreturn]] void list_error(const std::string& path, int line, const std::string& what) {
    fatal_stop("\n\nError. " + what + " in file: " + path + ", line " + std::to_string(line) + "\n Exit.\n",
               status::bad_measurement);
}

// Parses in the classic locale, so the decimal separator is always '.'. The peek check rejects
// trailing text such as "45x". On any failure, value is left as it was.
bool read_double(const std::string& token, double& value) {
    std::istringstream in(token);
    in.imbue(std::locale::classic());
    double parsed = 0.0;
    in >> parsed;
    if (in.fail() || in.peek() != std::char_traits<char>::eof()) return false;
    value = parsed;
    return true;
}

// Joins the indices with commas, e.g. (1, -1, 2) gives "1,-1,2", the same form as the list's
// reflection field.
std::string reflection_text(int h, int k, int l) {
    return std::to_string(h) + "," + std::to_string(k) + "," + std::to_string(l);
}

// Pole figures with at most this many points per block of work.
constexpr int kPointsPerBlock = 256;
// Fewer Gaussians per evaluation are computed on the calling thread.
constexpr double kGaussiansWorthThreads = 20000;

}  // namespace

std::vector<PoleFigureListEntry> read_pole_figure_list(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fatal_stop("\n\nError. Could not open file: " + path + "\n Exit.\n", status::bad_measurement);
    std::vector<PoleFigureListEntry> entries;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        std::istringstream fields(text);
        std::vector<std::string> tokens;
        for (std::string token; fields >> token;) tokens.push_back(token);
        // Fields are split on whitespace first, so a '#' after leading spaces still marks a
        // comment. A blank line yields no tokens.
        if (tokens.empty() || tokens[0][0] == '#') continue;
        // The reflection stays text here; it is parsed later from entry.hkl.
        if (tokens.size() < 2 || tokens.size() > 3)
            list_error(path, line, "A pole figure is listed as '<file> <h,k,l> [alpha_max]'");
        PoleFigureListEntry entry;
        entry.file = tokens[0];
        entry.hkl = tokens[1];
        // The line number is kept so that later messages can point back into the list.
        entry.line = line;
        // A third field must parse fully and lie in (0, 90], so "0", "95" and "45x" all stop.
        // Without a third field, alpha_max keeps the struct default of 90.
        if (tokens.size() == 3 && !(read_double(tokens[2], entry.alpha_max) && entry.alpha_max > 0.0 &&
                                    entry.alpha_max <= 90.0))
            list_error(path, line, "alpha_max must be a number above 0 and up to 90, not " + tokens[2] + ",");
        entries.push_back(entry);
    }
    // A list that holds only comments or blank lines stops here.
    if (entries.empty())
        fatal_stop("\n\nError. No pole figure is listed in file: " + path + "\n Exit.\n", status::bad_measurement);
    return entries;
}

std::string listed_file_path(const std::string& folder, const std::string& file) {
    // Only a leading '/' or '\\' counts as absolute. Anything else, including a path that starts
    // with a drive letter, is joined to the folder.
    if (!file.empty() && (file[0] == '/' || file[0] == '\\')) return file;
    return join_path(folder, file);
}

const formats::PoleFigureData& select_pole_figure(const std::vector<formats::PoleFigureData>& figures,
                                                  CrystalSystem system, int h, int k, int l,
                                                  const std::string& path) {
    // A file holding a single figure without a reflection is taken for whatever (h, k, l) is
    // asked.
    if (figures.size() == 1 && !figures[0].has_reflection) return figures[0];
    // Exact indices win over a family match, even when another figure of the same family comes
    // earlier.
    for (const formats::PoleFigureData& f : figures)
        if (f.has_reflection && f.h == h && f.k == k && f.l == l) return f;
    // The family representatives are computed in the same crystal system, and the first figure
    // whose representative matches is returned.
    const Miller family = family_representative(system, h, k, l);
    for (const formats::PoleFigureData& f : figures) {
        if (!f.has_reflection) continue;
        const Miller other = family_representative(system, f.h, f.k, f.l);
        if (other.h == family.h && other.k == family.k && other.l == family.l) return f;
    }
    // The message lists every figure the file holds, so the user can see which reflections were
    // available.
    std::string held;
    for (const formats::PoleFigureData& f : figures)
        held += " " + (f.has_reflection ? reflection_text(f.h, f.k, f.l) : std::string("(no reflection)"));
    fatal_stop("\n\nError. No pole figure of reflection " + reflection_text(h, k, l) + " in file: " + path +
                   " (it holds:" + held + ")\n Exit.\n",
               status::bad_measurement);
}

PoleFigureFitModel make_pole_figure_fit_model(const TextureTable& table, const CrystalData& crystal,
                                              const std::vector<Reflection>& reflections,
                                              const std::vector<PoleFigureListEntry>& entries,
                                              const std::vector<formats::PoleFigureData>& measured) {
    PoleFigureFitModel model;
    model.n = component_count(table);
    // Slot 0 is filled but never set, so component T can be indexed directly for T = 1..n.
    model.type.assign(model.n + 1, "");
    model.axis.assign(model.n + 1, FiberAxis::Invalid);
    for (int T = 1; T <= model.n; ++T) {
        model.type[T] = table[T].text_type;
        model.axis[T] = parse_fiber_axis(table[T].fiber_axis);
    }
    const CrystalSystem system = crystal_system(crystal.crystal);
    // entries, reflections and measured are indexed together; reflections and measured need at
    // least as many elements as entries.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Reflection& r = reflections[i];
        FittedPoleFigure f;
        f.label = entries[i].hkl;
        f.h = r.h;
        f.k = r.k;
        f.l = r.l;
        f.multiplicity = r.multiplicity;
        const PlaneList planes = equivalent_planes(system, r);
        // Only the crystal-frame normals are kept. pole_figure_wssr rotates them into the sample
        // frame anew for each component's angles.
        for (const PlaneNormal& c : pole_figure_normals(system, planes, table, crystal.lat_a, crystal.lat_c).crystal)
            f.normals.push_back(c.e);
        const formats::PoleFigureData& data = measured[i];
        for (std::size_t p = 0; p < data.intensity.size(); ++p) {
            // Points tilted beyond alpha_max are dropped, while a point with alpha equal to
            // alpha_max is kept.
            if (data.alpha[p] > entries[i].alpha_max) continue;
            f.alpha.push_back(data.alpha[p]);
            f.beta.push_back(data.beta[p]);
            f.measured.push_back(data.intensity[p]);
            // Each direction is computed once and stored as three separate arrays, so a block can
            // pass pointers offset into each array.
            const Vec3 v = sample_direction(data.alpha[p], data.beta[p]);
            f.vx.push_back(v.x);
            f.vy.push_back(v.y);
            f.vz.push_back(v.z);
        }
        // Having at least 2 points keeps the division by points in pole_figure_wssr away from
        // zero.
        if (f.measured.size() < 2)
            fatal_stop("\n\nError. The pole figure " + f.label + " of file: " + data.source +
                           " keeps fewer than 2 points up to alpha_max\n Exit.\n",
                       status::bad_measurement);
        model.figures.push_back(std::move(f));
    }
    return model;
}

namespace {

// fit_scale_background, also giving the mean measured value (0 without points).
ScaleBackground scale_background_and_mean(const double* model, const double* measured, int count, double& my) {
    ScaleBackground line;
    my = 0.0;
    // A count of zero or less returns scale 0, background 0 and mean 0.
    if (count <= 0) return line;
    double mx = 0.0;
    for (int i = 0; i < count; ++i) {
        mx += model[i];
        my += measured[i];
    }
    mx /= count;
    my /= count;
    // sxx and sxy are the centred sums used for the least-squares slope.
    double sxx = 0.0, sxy = 0.0;
    for (int i = 0; i < count; ++i) {
        const double dx = model[i] - mx;
        sxx += dx * dx;
        sxy += dx * (measured[i] - my);
    }
    // A model without spread beyond the rounding of its mean is flat: the best constant.
    if (!(sxx > 1e-24 * mx * mx * count)) {
        // For example, a flat model of 2 with a measured mean of 10 gives scale 5 and background
        // 0. A model whose mean is not above 0 gets scale 0 and the mean as background.
        line.scale = mx > 0.0 ? my / mx : 0.0;
        line.background = mx > 0.0 ? 0.0 : my;
        return line;
    }
    if (sxy <= 0.0) {  // no positive slope: the best constant is the background alone
        line.background = my;
        return line;
    }
    // Example: model 1, 2, 3 and measured 3, 5, 7 give mx 2, my 5, sxx 2, sxy 4, so scale 2 and
    // background 1.
    line.scale = sxy / sxx;
    line.background = my - line.scale * mx;
    // Example: model 1, 2 and measured 1, 3 give scale 2 and background -1. The origin fit then
    // uses smm 5 and smy 7, giving scale 1.4 and background 0.
    if (line.background < 0.0) {
        // Counts have no negative background: the best line through the origin.
        double smm = 0.0, smy = 0.0;
        for (int i = 0; i < count; ++i) {
            smm += model[i] * model[i];
            smy += model[i] * measured[i];
        }
        // An all-zero model gives smm 0, so the scale falls back to 0 here.
        line.scale = smm > 0.0 ? smy / smm : 0.0;
        line.background = 0.0;
    }
    return line;
}

}  // namespace

// The public form of the fit; it discards the mean that pole_figure_wssr needs.
ScaleBackground fit_scale_background(const double* model, const double* measured, int count) {
    double mean = 0.0;
    return scale_background_and_mean(model, measured, count, mean);
}

// Example: measured 10, 20 and calculated 12, 17 give a deviation of 5 over a total of 30, so RP
// is about 16.7. A total that is not above 0 returns 0.
double rp_factor(const double* measured, const double* calculated, int count) {
    double deviation = 0.0, total = 0.0;
    for (int i = 0; i < count; ++i) {
        deviation += std::fabs(measured[i] - calculated[i]);
        total += measured[i];
    }
    return total > 0.0 ? 100.0 * deviation / total : 0.0;
}

PoleFigureFitPlan prepare_pole_figure_fit(const PoleFigureFitModel& model) {
    PoleFigureFitPlan plan;
    const int n = model.n;
    plan.models.resize(model.figures.size());
    plan.density.resize(model.figures.size());
    double normals_per_point = 0.0;
    for (std::size_t f = 0; f < model.figures.size(); ++f) {
        const FittedPoleFigure& figure = model.figures[f];
        PoleFigureModel& m = plan.models[f];
        m.multiplicity = figure.multiplicity;
        // Slots 1..n get one Vec3 per crystal normal, overwritten at each evaluation. Slot 0 is
        // emptied because the random part has no normals.
        m.normals.assign(n + 1, std::vector<Vec3>(figure.normals.size()));
        m.normals[0].clear();
        m.sigma.assign(n + 1, 0.0);
        m.norm.assign(n + 1, 0.0);
        m.fiber.assign(n + 1, false);
        m.axis = model.axis;
        // Only the exact type text "fiber" sets the flag.
        for (int T = 1; T <= n; ++T) m.fiber[T] = model.type[T] == "fiber";
        const int points = static_cast<int>(figure.measured.size());
        plan.density[f].assign(points, 0.0);
        // Blocks of equal size: no short remainder of a few points at the end.
        const int pieces = (points + kPointsPerBlock - 1) / kPointsPerBlock;
        for (int b = 0; b < pieces; ++b) {
            // Example: 600 points give 3 pieces with bounds 0, 200, 400 and 600, instead of blocks
            // of 256, 256 and 88. The products are formed in long so that points * b cannot
            // overflow int.
            const int first = static_cast<int>(static_cast<long>(points) * b / pieces);
            const int end = static_cast<int>(static_cast<long>(points) * (b + 1) / pieces);
            plan.blocks.push_back({static_cast<int>(f), first, end - first});
        }
        // Each figure adds its normal count times n times its point count. The total decides
        // whether the evaluation uses threads.
        normals_per_point = static_cast<double>(figure.normals.size()) * n;
        plan.gaussians += normals_per_point * points;
    }
    // There is one scratch per block, so concurrent blocks never share working memory.
    plan.scratch.resize(plan.blocks.size());
    return plan;
}

double pole_figure_wssr(const PoleFigureFitModel& model, const FitParameters& par, PoleFigureFitPlan& plan,
                        std::vector<double>& calc, std::vector<double>& meas, int threads) {
    const int n = model.n;
    // The components of this parameter set: widths, normalization constants (each fraction
    // over its component integral, the random part over 4 pi) and rotated normals, written
    // into the models of the plan (sized once, by prepare_pole_figure_fit).
    std::vector<PoleFigureModel>& models = plan.models;
    // Widths and normalizations do not depend on the figure, so they are computed into the first
    // model and copied into the others.
    if (!models.empty()) {
        PoleFigureModel& first = models[0];
        first.norm[0] = par.fraction[0] * 0.25 / kPi;
        for (int T = 1; T <= n; ++T) {
            first.sigma[T] = par.FWHM[T] / kFwhmToSigma;
            // plan.integrals keeps component integrals between evaluations, so repeated FWHM
            // values are not integrated again.
            first.norm[T] = par.fraction[T] / cached_component_integral(plan.integrals, par.FWHM[T], model.type[T], threads);
        }
        for (std::size_t f = 1; f < models.size(); ++f) {
            models[f].sigma = first.sigma;  // same sizes: no allocation
            models[f].norm = first.norm;
        }
    }
    for (int T = 1; T <= n; ++T) {
        // Each component's rotation is built once and applied to the normals of every figure. The
        // target vectors were sized by prepare_pole_figure_fit, so the plan must have been
        // prepared for this same model.
        const Mat3 R = euler_matrix(par.alpha[T], par.beta[T], par.gamma[T]);
        for (std::size_t f = 0; f < model.figures.size(); ++f) {
            const std::vector<Vec3>& e = model.figures[f].normals;
            std::vector<Vec3>& turned = models[f].normals[T];
            for (std::size_t j = 0; j < e.size(); ++j) turned[j] = R * e[j];
        }
    }
    for (const PoleFigureModel& m : models) check_fiber_components(m);
    // The same flag governs both parallel loops below.
    const bool worth_threads = plan.gaussians >= kGaussiansWorthThreads;
    parallel_for_uneven(
        threads, 0, static_cast<long>(plan.blocks.size()),
        [&](long b) {
            // Each block writes only its own range of its figure's density and its own scratch, so
            // blocks can run in any order.
            const PoleFigureFitPlan::Block& block = plan.blocks[b];
            const FittedPoleFigure& figure = model.figures[block.figure];
            pole_densities(plan.models[block.figure], figure.vx.data() + block.first, figure.vy.data() + block.first,
                           figure.vz.data() + block.first, block.count,
                           plan.density[block.figure].data() + block.first, plan.scratch[b]);
        },
        worth_threads);

    // Scale, background and residuals pole figure by pole figure, on the threads as well:
    // each pole figure's term and its calculated and measured values (from offset[f] on)
    // into their own places, the terms added in a fixed order.
    const std::size_t figures = model.figures.size();
    std::vector<std::size_t> offset(figures + 1, 0);
    // Prefix sums of the point counts: figures of 3 and 5 points give offsets 0, 3 and 8.
    for (std::size_t f = 0; f < figures; ++f) offset[f + 1] = offset[f] + model.figures[f].measured.size();
    calc.resize(offset[figures]);
    meas.resize(offset[figures]);
    // Each figure writes only term[f] and its own slice of calc and meas, so the threads never
    // write the same element.
    std::vector<double> term(figures, 0.0);
    parallel_for_uneven(
        threads, 0, static_cast<long>(figures),
        [&](long f) {
            const FittedPoleFigure& figure = model.figures[f];
            const double* density = plan.density[f].data();
            const double* measured = figure.measured.data();
            const int points = static_cast<int>(figure.measured.size());
            double mean = 0.0;
            // The model values given to the closed-form fit are the pole densities just computed.
            const ScaleBackground line = scale_background_and_mean(density, measured, points, mean);
            double* c = calc.data() + offset[f];
            std::copy(measured, measured + points, meas.data() + offset[f]);
#pragma omp simd
            for (int i = 0; i < points; ++i) c[i] = line.scale * density[i] + line.background;
            double sum = 0.0;
            for (int i = 0; i < points; ++i) {
                // Dividing by the mean lets figures with very different count levels weigh alike.
                // When the mean is not above 0, the raw residual is used.
                const double r = mean > 0.0 ? (measured[i] - c[i]) / mean : measured[i] - c[i];
                sum += r * r;
            }
            const double b = mean > 0.0 ? line.background / mean : 0.0;
            // points is at least 2 because of the check in make_pole_figure_fit_model.
            term[f] = sum / points + kBackgroundPreference * b * b;
        },
        worth_threads);
    double wssr = 0.0;  // in the order of the pole figures
    for (double t : term) wssr += t;
    return wssr;
}

std::vector<PoleFigureMatch> match_pole_figures(const PoleFigureFitModel& model, const FitParameters& par,
                                                int threads) {
    // A fresh plan means its integral cache starts empty on each call.
    PoleFigureFitPlan plan = prepare_pole_figure_fit(model);
    std::vector<double> calc, meas;
    // The WSSR itself is discarded; only the densities in the plan and the calculated values are
    // used below.
    pole_figure_wssr(model, par, plan, calc, meas, threads);
    std::vector<PoleFigureMatch> matches(model.figures.size());
    std::size_t at = 0;
    for (std::size_t f = 0; f < model.figures.size(); ++f) {
        const FittedPoleFigure& figure = model.figures[f];
        const int points = static_cast<int>(figure.measured.size());
        PoleFigureMatch& match = matches[f];
        match.density = plan.density[f];
        // Refitting from the same density and measured values reproduces the scale and background
        // that gave calc.
        match.line = fit_scale_background(match.density.data(), figure.measured.data(), points);
        // at advances by the same point counts as the offsets in pole_figure_wssr, so each slice
        // belongs to figure f.
        match.calculated.assign(calc.begin() + at, calc.begin() + at + points);
        match.rp = rp_factor(figure.measured.data(), match.calculated.data(), points);
        at += points;
    }
    return matches;
}

std::string pole_figure_fit_table(const PoleFigureFitModel& model, const std::vector<PoleFigureMatch>& matches) {
    std::ostringstream out;
    // The classic locale keeps '.' as the decimal separator and leaves the counts without digit
    // grouping.
    out.imbue(std::locale::classic());
    out << "#h,k,l\tpoints\tscale\tbackground\tRP[%]\n";
    for (std::size_t f = 0; f < matches.size(); ++f)
        out << model.figures[f].label << "\t" << model.figures[f].measured.size() << "\t" << matches[f].line.scale
            << "\t" << matches[f].line.background << "\t" << matches[f].rp << "\n";
    return out.str();
}

// matches must hold one entry per figure, in model order, because it is indexed alongside
// model.figures.
std::string pole_figure_points_table(const PoleFigureFitModel& model, const std::vector<PoleFigureMatch>& matches) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    for (std::size_t f = 0; f < matches.size(); ++f) {
        const FittedPoleFigure& figure = model.figures[f];
        for (std::size_t i = 0; i < figure.measured.size(); ++i)
            out << figure.label << "\t" << figure.alpha[i] << "\t" << figure.beta[i] << "\t"
                << matches[f].calculated[i] << "\t" << figure.measured[i] << "\n";
        // A blank line separates pole figures, so plotting tools can read each one as its own data
        // block.
        out << "\n";
    }
    return out.str();
}

}  // namespace qorv
