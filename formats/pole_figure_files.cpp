#include "pole_figure_files.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <tuple>

#include <pugixml.hpp>

#include "frame.hpp"
#include "number_text.hpp"

namespace qorv {
namespace formats {

namespace {

using std::string_view;

// ----------------------------------------------------------------------------------------
// Messages

// A token as a message shows it: at most 40 bytes, and a blank one said to be blank.
std::string shown(string_view token) {
    // find_first_not_of gives npos for an empty token too, so empty and all-blank tokens both show
    // as "a blank field" instead of as nothing between quotes.
    if (token.find_first_not_of(" \t") == string_view::npos) return "a blank field";
    // Longer tokens are cut: a 50-byte token shows its first 40 bytes followed by "...".
    constexpr std::size_t kShown = 40;
    if (token.size() <= kShown) return std::string(token);
    return std::string(token.substr(0, kShown)) + "...";
}

// Callers pass the 1-based line number, so this text is ready to append to a message.
std::string at_line(std::size_t line) { return ", line " + std::to_string(line); }

std::string number(double value) {
    // append_number gives the same locale-free text that the three-column export writes, so
    // numbers in messages read as they would in a file.
    std::string text;
    append_number(text, value);
    return text;
}

// Every refusal of a reader: "<what> in file: <name><where>", where `where` is a line, an
// element or nothing.
[[noreturn]] void refuse(const std::string& what, const std::string& name, const std::string& where) {
    // Does not return. Every reader error uses the status bad_measurement, so a caller sees one
    // exit status for all measurement-file problems; export errors use status::failed instead.
    fatal_stop("\n\nError. " + what + " in file: " + name + where + "\n Exit.\n", status::bad_measurement);
}

[[noreturn]] void refuse_token(const std::string& what, const std::string& name, const std::string& where,
                               string_view token) {
    refuse(what, name, where + ", instead of: " + shown(token));
}

[[noreturn]] void not_a_number(const std::string& name, const std::string& where, string_view token) {
    refuse_token("A number is expected", name, where, token);
}

// ----------------------------------------------------------------------------------------
// Numbers and text

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// is_blank also takes \r, \v and \f as blanks, which is wider than the " \t" test in shown.
string_view trim(string_view s) {
    std::size_t begin = 0, end = s.size();
    while (begin < end && is_blank(s[begin])) ++begin;
    while (end > begin && is_blank(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

string_view trim_right(string_view s) {
    std::size_t end = s.size();
    while (end > 0 && is_blank(s[end - 1])) --end;
    return s.substr(0, end);
}

bool is_blank_line(string_view s) { return trim(s).empty(); }

std::vector<string_view> split_tokens(string_view s) {
    // Runs of blanks separate tokens and no empty token is ever produced, so an empty or all-blank
    // input gives an empty vector.
    std::vector<string_view> tokens;
    std::size_t pos = 0;
    while (pos < s.size()) {
        while (pos < s.size() && is_blank(s[pos])) ++pos;
        const std::size_t start = pos;
        while (pos < s.size() && !is_blank(s[pos])) ++pos;
        if (pos > start) tokens.push_back(s.substr(start, pos - start));
    }
    return tokens;
}

// The whole token as a finite number, whatever the global locale ("1e400", "nan" and
// "inf" are not).
bool to_real(string_view token, double& value) {
    // std::from_chars refuses a leading '+', so one is stripped here by hand; "+-5" is still
    // refused so that a number never carries two signs.
    if (!token.empty() && token[0] == '+') {
        token.remove_prefix(1);
        if (!token.empty() && token[0] == '-') return false;
    }
    // A lone "+" ends up empty and is refused here.
    if (token.empty()) return false;
    double parsed = 0.0;
    // from_chars ignores the locale. It reports "1e400" as out of range; it parses "nan" and
    // "inf", which isfinite then refuses; a trailing remainder such as "12abc" leaves ptr short of
    // the end.
    const std::from_chars_result r = std::from_chars(token.data(), token.data() + token.size(), parsed);
    if (r.ec != std::errc() || r.ptr != token.data() + token.size() || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

bool to_int(string_view token, int& value) {
    // Same sign handling as to_real. An out-of-range integer gives result_out_of_range, and "1.5"
    // stops at the '.', so both are refused.
    if (!token.empty() && token[0] == '+') {
        token.remove_prefix(1);
        if (!token.empty() && token[0] == '-') return false;
    }
    if (token.empty()) return false;
    int parsed = 0;
    const std::from_chars_result r = std::from_chars(token.data(), token.data() + token.size(), parsed);
    if (r.ec != std::errc() || r.ptr != token.data() + token.size()) return false;
    value = parsed;
    return true;
}

double real_or_refuse(string_view token, const std::string& name, const std::string& where) {
    // Returns only on success; any token that to_real refuses stops the run with "A number is
    // expected".
    double value = 0.0;
    if (!to_real(token, value)) not_a_number(name, where, token);
    return value;
}

// A measured intensity: a finite number of 0 or more.
double intensity_or_refuse(string_view token, const std::string& name, const std::string& where) {
    const double value = real_or_refuse(token, name, where);
    // "-0" passes, since -0.0 < 0.0 is false.
    if (value < 0.0) refuse_token("A measured intensity must be 0 or more", name, where, token);
    return value;
}

// The lines of a text; a line end is "\n" or "\r\n", and a last line without one counts.
std::vector<string_view> split_lines(const std::string& text) {
    // Text that ends with a line end gets no empty last line: "a\nb\n" gives "a" and "b", while
    // "a\n\nb" keeps its empty middle line. Empty text gives no lines.
    std::vector<string_view> lines;
    const string_view all(text);
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t end = all.find('\n', pos);
        if (end == string_view::npos) end = all.size();
        string_view line = all.substr(pos, end - pos);
        // Only a '\r' right before the '\n' is stripped; a '\r' elsewhere stays in the line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

// The number of values of a grid axis from 0 to `range` in steps of `step` (both already
// checked finite, step > 0, range >= 0): the quotient must be a whole number within 1e-6.
std::size_t grid_count(double range, double step, const std::string& axis, const std::string& name,
                       const std::string& where) {
    // The size test comes before rounding so that a huge quotient is never converted to size_t.
    const double quotient = range / step;
    if (quotient > static_cast<double>(kMaxPointsPerFile))
        refuse("The " + axis + " grid of step " + number(step) + " over " + number(range) +
                   " degrees has more values than this reader accepts (" + std::to_string(kMaxPointsPerFile) +
                   " points per file)",
               name, where);
    const double whole = std::round(quotient);
    // Example: range 90, step 5 gives 18, so 19 values; step 7 gives 12.857…, which is refused. A
    // range of 0 gives one value.
    if (std::fabs(quotient - whole) > 1e-6)
        refuse("The " + axis + " step " + number(step) + " does not divide the range of " + number(range) +
                   " degrees into whole steps",
               name, where);
    // Both ends of the range are values, hence the + 1.
    return static_cast<std::size_t>(whole) + 1;
}

// Whether `points` more fit into a file that holds `total` so far; beyond the cap the file
// is refused before anything is allocated for them.
bool points_fit(std::size_t total, double points) {
    // The comparison is done in double, so a rings x values product cannot overflow; total never
    // exceeds the cap, because each addition is checked first, so the subtraction cannot wrap.
    return points <= static_cast<double>(kMaxPointsPerFile - total);
}

[[noreturn]] void too_many_points(const std::string& name, const std::string& where) {
    refuse("The file promises more points than this reader accepts (" + std::to_string(kMaxPointsPerFile) +
               " per file)",
           name, where);
}

// A beta range that closes the circle repeats beta = first at its end; that value is a
// copy and is left out, so that every direction is held once.
bool repeats_first_beta(double beta_range, std::size_t count) {
    // Example: beta 0 ... 360 in steps of 5 gives 73 values; the 73rd, at 360, is dropped and 72
    // are kept. A range short of 360, such as 0 ... 355, drops nothing.
    return count > 1 && std::fabs(beta_range - 360.0) <= 1e-6;
}

void check_alpha(double alpha, string_view token, const std::string& name, const std::string& where) {
    // Written as a negated range test, so a NaN would be refused as well.
    if (!(alpha >= 0.0 && alpha <= 90.0)) refuse_token("An alpha outside 0 ... 90 degrees", name, where, token);
}

void check_step(double step, const std::string& axis, string_view token, const std::string& name,
                const std::string& where) {
    // The same negated form refuses a zero, a negative and a NaN step alike.
    if (!(step > 0.0)) refuse_token("The " + axis + " step must be greater than 0", name, where, token);
}

// ----------------------------------------------------------------------------------------
// popLA .epf: fixed columns.
//
//   line 1  title
//   line 2  "(hkl)" in columns 1-5, then d_alpha, alpha_max, d_beta, beta_max as 5-column
//           reals, then flags the reader does not use
//   rings   alpha = 0, d_alpha, ... alpha_max; each of beta_max/d_beta + 1 values in
//           4-column integer fields after one leading blank, on as many lines as it takes
//
// Pole figures follow one another, separated by blank lines.

constexpr std::size_t kPoplaFieldWidth = 5;
// kPoplaFieldWidth is the width of the header reals and of the reflection; kPoplaValueWidth is the
// width of each ring value.
constexpr std::size_t kPoplaValueWidth = 4;

// "(hkl)" at the start of the line: three single-digit indices, each with an optional
// minus sign (blanks between them tolerated). Returns the column of ')' or npos.
std::size_t popla_reflection(string_view line, int (&index)[3]) {
    // Example: "(111)" gives 1, 1, 1 and returns 4; "(1 -1 3)" gives 1, -1, 3. "(10 0 0)" reads 1,
    // 0, 0 and then meets '0' instead of ')', so it is refused.
    if (line.empty() || line[0] != '(') return string_view::npos;
    std::size_t pos = 1;
    auto skip_blanks = [&] {
        while (pos < line.size() && line[pos] == ' ') ++pos;
    };
    for (int& value : index) {
        skip_blanks();
        int sign = 1;
        if (pos < line.size() && line[pos] == '-') {
            sign = -1;
            ++pos;
        }
        if (pos >= line.size() || line[pos] < '0' || line[pos] > '9') return string_view::npos;
        value = sign * (line[pos] - '0');
        ++pos;
    }
    skip_blanks();
    if (pos >= line.size() || line[pos] != ')') return string_view::npos;
    return pos;
}

// The grid of one popLA pole figure as its header gives it; rings and ring_values are the counts
// that the ring lines must fill.
struct PoplaGrid {
    double d_alpha = 0.0, alpha_max = 0.0, d_beta = 0.0, beta_max = 0.0;
    std::size_t rings = 0, ring_values = 0;  // ring_values as the file holds them
};

// Reads the second line of a pole figure together with its title; fills grid, and returns a pole
// figure that holds the reflection but no points yet.
PoleFigureData popla_header(string_view title, string_view line, std::size_t line_number, const std::string& name,
                            PoplaGrid& grid) {
    const std::string where = at_line(line_number);
    PoleFigureData pf;
    pf.source = name;
    pf.title = std::string(trim_right(title));
    int index[3] = {0, 0, 0};
    const std::size_t close = popla_reflection(line, index);
    // The refusal shows the first six columns, enough for a reflection with one minus sign.
    if (close == string_view::npos)
        refuse_token("A reflection in parentheses such as (111) is expected at the start of the line", name, where,
                     line.substr(0, kPoplaFieldWidth + 1));
    pf.has_reflection = true;
    pf.h = index[0];
    pf.k = index[1];
    pf.l = index[2];

    // The four reals follow in columns 6-25. A reflection wider than its five columns
    // ("(-113)") pushes them to the right by as many columns.
    const std::size_t first = std::max(kPoplaFieldWidth, close + 1);
    string_view token[4];
    double field[4] = {0.0, 0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t start = first + i * kPoplaFieldWidth;
        // A field that starts past the end of the line reads as empty and is refused as "a blank
        // field".
        token[i] = start < line.size() ? trim(line.substr(start, kPoplaFieldWidth)) : string_view();
        field[i] = real_or_refuse(token[i], name, where);
    }
    grid.d_alpha = field[0];
    grid.alpha_max = field[1];
    grid.d_beta = field[2];
    grid.beta_max = field[3];
    check_step(grid.d_alpha, "alpha", token[0], name, where);
    check_alpha(grid.alpha_max, token[1], name, where);
    check_step(grid.d_beta, "beta", token[2], name, where);
    // The 1e-6 allowance matches the tolerance that repeats_first_beta uses to recognise a full
    // circle.
    if (!(grid.beta_max >= 0.0 && grid.beta_max <= 360.0 + 1e-6))
        refuse_token("The largest beta must lie within 0 ... 360 degrees", name, where, token[3]);
    // Example: d_alpha 5 and alpha_max 90 give 19 rings; d_beta 5 and beta_max 360 give 73 values
    // per ring in the file.
    grid.rings = grid_count(grid.alpha_max, grid.d_alpha, "alpha", name, where);
    grid.ring_values = grid_count(grid.beta_max, grid.d_beta, "beta", name, where);
    return pf;
}

// The values of one ring line into the ring; `held` counts the values of the ring so far.
void popla_ring_line(string_view line, std::size_t line_number, const std::string& name, const PoplaGrid& grid,
                     double alpha, std::size_t& held, PoleFigureData& pf) {
    // Adds the values of one ring line to pf; held is shared across calls so that a ring can run
    // over several lines.
    const std::string where = at_line(line_number);
    // text is never empty here: parse_popla sends only lines that are not blank.
    const string_view text = trim_right(line);
    if (text[0] != ' ')
        refuse_token("A ring line must start with a blank, then values in 4-column fields", name, where,
                     text.substr(0, kPoplaValueWidth + 1));
    // Example: "  100 200" leaves " 100 200", two 4-column fields. Trimming on the right lets a
    // line end right after its last digit.
    const string_view fields = text.substr(1);
    if (fields.size() % kPoplaValueWidth != 0)
        refuse_token("The values of a ring line must fill whole 4-column fields", name, where,
                     fields.substr(fields.size() - fields.size() % kPoplaValueWidth));
    const std::size_t count = fields.size() / kPoplaValueWidth;
    // A ring line may not run into the next ring: each ring starts on a line of its own.
    if (held + count > grid.ring_values)
        refuse("The ring at alpha = " + number(alpha) + " holds more than the " + std::to_string(grid.ring_values) +
                   " values that the header promises",
               name, where);
    const bool drop_last = repeats_first_beta(grid.beta_max, grid.ring_values);
    for (std::size_t i = 0; i < count; ++i, ++held) {
        const double value = intensity_or_refuse(trim(fields.substr(i * kPoplaValueWidth, kPoplaValueWidth)), name,
                                                 where);
        // The repeated beta = 360 value is still checked as an intensity but not stored; held
        // still counts it through the loop increment.
        if (drop_last && held + 1 == grid.ring_values) continue;
        pf.alpha.push_back(alpha);
        // Beta counts up from 0 in steps of d_beta, the popLA grid start.
        pf.beta.push_back(static_cast<double>(held) * grid.d_beta);
        pf.intensity.push_back(value);
    }
}

// Reads popLA pole figures one after another until the lines run out; total carries the point
// count across all figures of the file.
std::vector<PoleFigureData> parse_popla(const std::vector<string_view>& lines, const std::string& name) {
    std::vector<PoleFigureData> result;
    std::size_t total = 0;
    std::size_t i = 0;  // index of the next line
    const std::size_t last_line = lines.size();
    while (true) {
        while (i < lines.size() && is_blank_line(lines[i])) ++i;
        if (i >= lines.size()) break;
        const std::size_t title = i++;
        // A title on the last line of the file has no header line after it.
        if (i >= lines.size()) refuse("The file ends after the title of a pole figure", name, at_line(title + 1));
        PoplaGrid grid;
        PoleFigureData pf = popla_header(lines[title], lines[i], i + 1, name, grid);
        // The product is taken in double so that the cap test runs before any size_t could
        // overflow.
        const double points = static_cast<double>(grid.rings) * static_cast<double>(grid.ring_values);
        if (!points_fit(total, points)) too_many_points(name, at_line(i + 1));
        total += static_cast<std::size_t>(points);
        ++i;
        for (std::size_t ring = 0; ring < grid.rings; ++ring) {
            const double alpha = static_cast<double>(ring) * grid.d_alpha;
            std::size_t held = 0;
            // A ring spans as many lines as its ring_values need; the inner loop keeps reading
            // lines until held reaches the count.
            while (held < grid.ring_values) {
                const bool at_end = i >= lines.size();
                if (at_end || is_blank_line(lines[i])) {
                    const std::string where = at_line(at_end ? last_line : i + 1);
                    const std::string ends = at_end ? "The file ends" : "A blank line ends the pole figure";
                    // held == 0 means the figure stopped between rings; otherwise it stopped
                    // partway through one, and the message tells the two apart.
                    if (held == 0)
                        refuse(ends + " after " + std::to_string(ring) + " of its " + std::to_string(grid.rings) +
                                   " rings",
                               name, where);
                    refuse(ends + " inside the ring at alpha = " + number(alpha) + ", after " + std::to_string(held) +
                               " of " + std::to_string(grid.ring_values) + " values",
                           name, where);
                }
                popla_ring_line(lines[i], i + 1, name, grid, alpha, held, pf);
                ++i;
            }
        }
        // The last ring must be followed by a blank line or by the end of the file; a further
        // value line means that the header promised fewer values than the file holds.
        if (i < lines.size() && !is_blank_line(lines[i]))
            refuse("A blank line or the end of the file is expected after the last ring (alpha = " +
                       number(grid.alpha_max) + ")",
                   name, at_line(i + 1));
        result.push_back(std::move(pf));
    }
    // A file with only blank lines gives no figure and is refused.
    if (result.empty()) refuse("No pole figure", name, "");
    return result;
}

// ----------------------------------------------------------------------------------------
// LaboTex .epf: free format.
//
//   lines 1-2  titles
//   lines 3-4  labels and values of the structure (not used)
//   line 5     the number N of pole figures, then text
//   line 6     column labels
//   N lines    2TH A-first A-last A-step B-first B-last B-step scan H K L Background/Figure
//   data       for each pole figure, each ring A-first ... A-last, the values B-first ... B-last

constexpr std::size_t kLabotexCountLine = 4;  // 0-based index of line 5

bool looks_like_labotex(const std::vector<string_view>& lines) {
    if (lines.size() <= kLabotexCountLine) return false;
    const std::vector<string_view> tokens = split_tokens(lines[kLabotexCountLine]);
    int count = 0;
    if (tokens.empty() || !to_int(tokens[0], count)) return false;
    if (tokens.size() > 1) {
        // tokens[1] is never empty, since split_tokens produces no empty tokens.
        const char c = tokens[1][0];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    }
    // A count alone on its line, followed by the column labels.
    if (lines.size() > kLabotexCountLine + 1) {
        const std::vector<string_view> labels = split_tokens(lines[kLabotexCountLine + 1]);
        if (!labels.empty() && labels[0].size() == 3) {
            std::string first(labels[0]);
            std::transform(first.begin(), first.end(), first.begin(),
                           [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
            return first == "2TH";
        }
    }
    return false;
}

// One LaboTex pole figure: its grid from its figure line, with the data that is read later.
struct LabotexFigure {
    double alpha_first = 0.0, alpha_step = 0.0, beta_first = 0.0, beta_step = 0.0, beta_range = 0.0;
    std::size_t rings = 0, ring_values = 0;
    PoleFigureData pf;
};

// Reads one figure line. The first seven tokens must be numbers and H, K and L integers; tokens
// after the eleventh are not read.
LabotexFigure labotex_figure_line(string_view line, std::size_t line_number, const std::string& name) {
    const std::string where = at_line(line_number);
    const std::vector<string_view> t = split_tokens(line);
    if (t.size() < 11)
        refuse("A pole-figure line needs 2TH, A-first, A-last, A-step, B-first, B-last, B-step, scan, H, K and L",
               name, where);
    double v[7];
    for (std::size_t i = 0; i < 7; ++i) v[i] = real_or_refuse(t[i], name, where);
    LabotexFigure f;
    f.pf.has_reflection = true;
    int* index[3] = {&f.pf.h, &f.pf.k, &f.pf.l};
    for (std::size_t i = 0; i < 3; ++i)
        if (!to_int(t[8 + i], *index[i])) refuse_token("An integer Miller index is expected", name, where, t[8 + i]);
    const double alpha_last = v[2], beta_last = v[5];
    f.alpha_first = v[1];
    f.alpha_step = v[3];
    f.beta_first = v[4];
    f.beta_step = v[6];
    check_alpha(f.alpha_first, t[1], name, where);
    check_alpha(alpha_last, t[2], name, where);
    // A-last and B-last may not lie below A-first and B-first; the ranges run from first to last.
    if (alpha_last < f.alpha_first) refuse_token("A-last must not be below A-first", name, where, t[2]);
    check_step(f.alpha_step, "alpha", t[3], name, where);
    if (beta_last < f.beta_first) refuse_token("B-last must not be below B-first", name, where, t[5]);
    // B-first itself is not range-checked; only the span up to B-last is, with the same 1e-6
    // full-circle allowance.
    f.beta_range = beta_last - f.beta_first;
    if (f.beta_range > 360.0 + 1e-6)
        refuse_token("B-last lies more than 360 degrees beyond B-first", name, where, t[5]);
    check_step(f.beta_step, "beta", t[6], name, where);
    // Example: A 0 ... 70 step 5 gives 15 rings; B 0 ... 355 step 5 gives 72 values, and no repeat
    // is dropped.
    f.rings = grid_count(alpha_last - f.alpha_first, f.alpha_step, "alpha", name, where);
    f.ring_values = grid_count(f.beta_range, f.beta_step, "beta", name, where);
    return f;
}

// The whitespace-separated tokens of the lines from one line on, with their line numbers.
class TokenCursor {
public:
    // Holds a reference to lines, which must outlive the cursor; reading starts at index
    // first_line.
    TokenCursor(const std::vector<string_view>& lines, std::size_t first_line) : lines_(lines), line_(first_line) {}
    // Gives the next token from the lines, passing over blank lines and line ends, with its
    // 1-based line number. Once the lines are used up it keeps returning false.
    bool next(string_view& token, std::size_t& line_number) {
        while (line_ < lines_.size()) {
            const string_view line = lines_[line_];
            while (pos_ < line.size() && is_blank(line[pos_])) ++pos_;
            if (pos_ < line.size()) {
                const std::size_t start = pos_;
                while (pos_ < line.size() && !is_blank(line[pos_])) ++pos_;
                token = line.substr(start, pos_ - start);
                line_number = line_ + 1;
                return true;
            }
            ++line_;
            pos_ = 0;
        }
        return false;
    }

private:
    // Only the reference is held; the cursor reads the caller's vector as it stands.
    const std::vector<string_view>& lines_;
    std::size_t line_;
    std::size_t pos_ = 0;
};

std::vector<PoleFigureData> parse_labotex(const std::vector<string_view>& lines, const std::string& name) {
    const std::string title(trim(is_blank_line(lines[0]) ? lines[1] : lines[0]));
    const std::vector<string_view> count_tokens = split_tokens(lines[kLabotexCountLine]);
    const std::string count_where = at_line(kLabotexCountLine + 1);
    int count = 0;
    // The result is not tested again: looks_like_labotex has already parsed this token.
    to_int(count_tokens[0], count);
    if (count < 1) refuse_token("No pole figure: the number of pole figures must be 1 or more", name, count_where,
                                count_tokens[0]);

    std::vector<LabotexFigure> figures;
    std::size_t total = 0;
    const std::size_t first_figure_line = kLabotexCountLine + 2;
    for (int i = 0; i < count; ++i) {
        const std::size_t line = first_figure_line + static_cast<std::size_t>(i);
        if (line >= lines.size())
            refuse("The file ends before the line of pole figure " + std::to_string(i + 1) + " of " +
                       std::to_string(count),
                   name, at_line(lines.size()));
        LabotexFigure f = labotex_figure_line(lines[line], line + 1, name);
        const double points = static_cast<double>(f.rings) * static_cast<double>(f.ring_values);
        // All points of every figure are counted against the cap before any data value is read.
        if (!points_fit(total, points)) too_many_points(name, at_line(line + 1));
        total += static_cast<std::size_t>(points);
        f.pf.source = name;
        f.pf.title = title;
        figures.push_back(std::move(f));
    }

    // The data is read as one stream of tokens, so rings and figures need not start on a new line
    // and the line breaks carry no meaning.
    TokenCursor cursor(lines, first_figure_line + static_cast<std::size_t>(count));
    string_view token;
    std::size_t line_number = 0;
    for (std::size_t n = 0; n < figures.size(); ++n) {
        LabotexFigure& f = figures[n];
        const bool drop_last = repeats_first_beta(f.beta_range, f.ring_values);
        for (std::size_t ring = 0; ring < f.rings; ++ring) {
            const double alpha = f.alpha_first + static_cast<double>(ring) * f.alpha_step;
            for (std::size_t j = 0; j < f.ring_values; ++j) {
                if (!cursor.next(token, line_number))
                    refuse("The file ends inside the ring at alpha = " + number(alpha) + " of pole figure " +
                               std::to_string(n + 1) + ", after " + std::to_string(j) + " of " +
                               std::to_string(f.ring_values) + " values",
                           name, at_line(lines.size()));
                const double value = intensity_or_refuse(token, name, at_line(line_number));
                // The repeated last beta of a full circle is read and checked but not stored, as
                // in the popLA reader.
                if (drop_last && j + 1 == f.ring_values) continue;
                f.pf.alpha.push_back(alpha);
                f.pf.beta.push_back(f.beta_first + static_cast<double>(j) * f.beta_step);
                f.pf.intensity.push_back(value);
            }
        }
    }
    // Any token left over means that the figure lines promise fewer values than the data holds.
    if (cursor.next(token, line_number))
        refuse_token("More values than the pole-figure lines promise (rings of other lengths?)", name,
                     at_line(line_number), token);

    std::vector<PoleFigureData> result;
    for (LabotexFigure& f : figures) result.push_back(std::move(f.pf));
    return result;
}

// ----------------------------------------------------------------------------------------
// XRDML through pugixml. Elements and attributes are matched by their local name, so that
// any namespace version, default or prefixed, reads alike.

string_view local_name(const char* qualified) {
    // Example: "xrd:scan" gives "scan"; a name without a prefix is returned as it is.
    const string_view name(qualified);
    const std::size_t colon = name.rfind(':');
    return colon == string_view::npos ? name : name.substr(colon + 1);
}

// Returns the first element child with that local name, skipping text and comment nodes; if there
// is none, it returns an empty node, which reads as false.
pugi::xml_node child_named(const pugi::xml_node& parent, string_view local) {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && local_name(child.name()) == local) return child;
    return pugi::xml_node();
}

// Returns an empty attribute when none matches; callers read its value() as an empty string.
pugi::xml_attribute attribute_named(const pugi::xml_node& node, string_view local) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (local_name(a.name()) == local) return a;
    return pugi::xml_attribute();
}

// The text and the name of one XRDML file, held by reference for messages; it lives only within
// parse_xrdml, which owns both.
struct XmlFile {
    const std::string& text;
    const std::string& name;

    // Counts the '\n' bytes before the offset, so an offset inside the third line gives 3. A
    // negative offset, which pugixml gives when it does not know the place, returns 0 for "no
    // line".
    std::size_t line_of(std::ptrdiff_t offset) const {
        if (offset < 0) return 0;
        const std::size_t end = std::min(static_cast<std::size_t>(offset), text.size());
        const auto stop = text.begin() + static_cast<std::ptrdiff_t>(end);
        return 1 + static_cast<std::size_t>(std::count(text.begin(), stop, '\n'));
    }
    // ", element <path> (line n)" for messages. It counts the lines before the element, so
    // it is only worked out once a message is certain.
    std::string where(const std::string& path, const pugi::xml_node& node) const {
        const std::size_t line = node ? line_of(node.offset_debug()) : 0;
        return ", element " + path + (line > 0 ? " (line " + std::to_string(line) + ")" : "");
    }
    // A child that must be there.
    pugi::xml_node need(const pugi::xml_node& parent, const std::string& parent_path, string_view local) const {
        const pugi::xml_node child = child_named(parent, local);
        // The missing element is named by its full path under the parent, and the line shown is
        // that of the parent.
        if (!child)
            refuse("A required element is missing", name, where(parent_path + "/" + std::string(local), parent));
        return child;
    }
};

std::vector<double> xml_numbers(const XmlFile& file, const pugi::xml_node& node, const std::string& path,
                                bool intensities, std::size_t& total) {
    // The element text is split on blanks; the text of an empty node is "", which is refused as an
    // empty list.
    const std::vector<string_view> tokens = split_tokens(node.text().get());
    if (tokens.empty())
        refuse("A list of numbers is expected, the element is empty", file.name, file.where(path, node));
    // Only intensities count against the per-file cap; beta lists are the same length and are not
    // counted again.
    if (intensities) {
        if (!points_fit(total, static_cast<double>(tokens.size()))) too_many_points(file.name, file.where(path, node));
        total += tokens.size();
    }
    std::vector<double> values;
    values.reserve(tokens.size());
    for (const string_view token : tokens) {
        // The element's place is only worked out for a message: it counts the lines before it.
        double value = 0.0;
        if (!to_real(token, value)) not_a_number(file.name, file.where(path, node), token);
        if (intensities && value < 0.0)
            refuse_token("A measured intensity must be 0 or more", file.name, file.where(path, node), token);
        values.push_back(value);
    }
    return values;
}

double xml_number(const XmlFile& file, const pugi::xml_node& node, const std::string& path) {
    // The whole trimmed text must be one number: "1 2" stops at the blank and is refused.
    const string_view token = trim(node.text().get());
    double value = 0.0;
    if (!to_real(token, value)) not_a_number(file.name, file.where(path, node), token);
    return value;
}

int xml_index(const XmlFile& file, const pugi::xml_node& node, const std::string& path) {
    int value = 0;
    const string_view token = trim(node.text().get());
    if (!to_int(token, value))
        refuse_token("An integer Miller index is expected", file.name, file.where(path, node), token);
    return value;
}

// One scan of an XRDML file, that is one ring; parse_xrdml_document merges the rings of one
// reflection into a pole figure.
struct XmlScan {
    int h = 0, k = 0, l = 0;
    double alpha = 0.0;
    std::vector<double> beta, intensity;
};

// One ring: its reflection, alpha from the Psi position, beta from the Phi positions and
// the intensities (or counts).
XmlScan xml_scan(const XmlFile& file, const pugi::xml_node& scan, const std::string& path, std::size_t& total) {
    // Reads one scan. The reflection, its hkl with h, k and l, and dataPoints must all be there,
    // or the file is refused.
    XmlScan ring;
    const pugi::xml_node reflection = file.need(scan, path, "reflection");
    const std::string reflection_path = path + "/reflection";
    const pugi::xml_node hkl = file.need(reflection, reflection_path, "hkl");
    const std::string hkl_path = reflection_path + "/hkl";
    ring.h = xml_index(file, file.need(hkl, hkl_path, "h"), hkl_path + "/h");
    ring.k = xml_index(file, file.need(hkl, hkl_path, "k"), hkl_path + "/k");
    ring.l = xml_index(file, file.need(hkl, hkl_path, "l"), hkl_path + "/l");

    const pugi::xml_node points = file.need(scan, path, "dataPoints");
    const std::string points_path = path + "/dataPoints";
    pugi::xml_node psi, phi;
    std::string psi_path, phi_path;
    int position_index = 0;
    // positions elements are numbered 1-based among themselves only, for the paths in messages.
    // The first with axis "Psi" and the first with axis "Phi" are used; the axis must match
    // exactly, case included.
    for (pugi::xml_node child = points.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || local_name(child.name()) != "positions") continue;
        ++position_index;
        const string_view axis = attribute_named(child, "axis").value();
        const std::string child_path = points_path + "/positions[" + std::to_string(position_index) + "]";
        if (axis == "Psi" && !psi) {
            psi = child;
            psi_path = child_path;
        } else if (axis == "Phi" && !phi) {
            phi = child;
            phi_path = child_path;
        }
    }
    if (!psi) refuse("No positions element of axis Psi", file.name, file.where(points_path, points));
    if (!phi) refuse("No positions element of axis Phi", file.name, file.where(points_path, points));

    const pugi::xml_node alpha = file.need(psi, psi_path, "commonPosition");
    ring.alpha = xml_number(file, alpha, psi_path + "/commonPosition");
    // check_alpha is reached only when alpha is out of range, so where(), which counts lines, is
    // not worked out for a good value.
    if (!(ring.alpha >= 0.0 && ring.alpha <= 90.0))
        check_alpha(ring.alpha, trim(alpha.text().get()), file.name, file.where(psi_path + "/commonPosition", alpha));

    // intensities is taken when present; counts only when it is not.
    pugi::xml_node values = child_named(points, "intensities");
    if (!values) values = child_named(points, "counts");
    if (!values) refuse("Neither intensities nor counts are given", file.name, file.where(points_path, points));
    const std::string values_path = points_path + "/" + std::string(local_name(values.name()));
    ring.intensity = xml_numbers(file, values, values_path, true, total);
    const std::size_t n = ring.intensity.size();

    // An explicit list of Phi positions must hold exactly one position per intensity.
    if (const pugi::xml_node list = child_named(phi, "listPositions")) {
        const std::string list_path = phi_path + "/listPositions";
        ring.beta = xml_numbers(file, list, list_path, false, total);
        if (ring.beta.size() != n)
            refuse("The list holds " + std::to_string(ring.beta.size()) + " positions for " + std::to_string(n) +
                       " intensities",
                   file.name, file.where(list_path, list));
    } else {
        // Without a list, beta is spread evenly from start to end, both included. Example: 0 to
        // 355 with 72 intensities gives steps of 5. One intensity takes start, so there is no
        // division by zero; zero cannot occur, since xml_numbers refuses an empty list.
        const double start = xml_number(file, file.need(phi, phi_path, "startPosition"), phi_path + "/startPosition");
        const double end = xml_number(file, file.need(phi, phi_path, "endPosition"), phi_path + "/endPosition");
        ring.beta.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            ring.beta[i] = n == 1 ? start : start + static_cast<double>(i) * (end - start) / static_cast<double>(n - 1);
    }
    return ring;
}

std::vector<PoleFigureData> parse_xrdml_document(const XmlFile& file, const pugi::xml_document& doc,
                                                 std::ostream& warnings) {
    // The root must be xrdMeasurements under any prefix; otherwise the file is refused.
    const pugi::xml_node root = doc.document_element();
    if (local_name(root.name()) != "xrdMeasurements")
        refuse("The root element must be xrdMeasurements", file.name, file.where(root.name(), root));

    // The title is the sample name, then the sample id, and is empty when both are missing.
    std::string title;
    if (const pugi::xml_node sample = child_named(root, "sample")) {
        title = std::string(trim(child_named(sample, "name").text().get()));
        if (title.empty()) title = std::string(trim(child_named(sample, "id").text().get()));
    }

    std::vector<PoleFigureData> result;
    std::size_t total = 0;
    int measurement_index = 0;
    // measurement_index counts every xrdMeasurement, skipped ones too, so the paths in messages
    // match the document.
    for (pugi::xml_node m = root.first_child(); m; m = m.next_sibling()) {
        if (m.type() != pugi::node_element || local_name(m.name()) != "xrdMeasurement") continue;
        ++measurement_index;
        // Only measurements whose measurementType is exactly "Texture pole figure" are read.
        if (string_view(attribute_named(m, "measurementType").value()) != "Texture pole figure") continue;
        const std::string m_path = "xrdMeasurement[" + std::to_string(measurement_index) + "]";

        // A missing kAlpha1 leaves the wavelength at 0; a negative one is refused.
        double wavelength = 0.0;
        if (const pugi::xml_node used = child_named(m, "usedWavelength")) {
            if (const pugi::xml_node k1 = child_named(used, "kAlpha1")) {
                wavelength = xml_number(file, k1, m_path + "/usedWavelength/kAlpha1");
                if (wavelength < 0.0)
                    refuse_token("A wavelength must not be negative", file.name,
                                 file.where(m_path + "/usedWavelength/kAlpha1", k1), trim(k1.text().get()));
            }
        }

        // Pole figures of this measurement in the order of their first scan.
        std::map<std::tuple<int, int, int>, std::size_t> by_reflection;
        int scan_index = 0;
        for (pugi::xml_node scan = m.first_child(); scan; scan = scan.next_sibling()) {
            if (scan.type() != pugi::node_element || local_name(scan.name()) != "scan") continue;
            ++scan_index;
            const std::string path = m_path + "/scan[" + std::to_string(scan_index) + "]";
            // A scan without a status attribute is read; one with any status other than
            // "Completed" is reported to warnings and skipped.
            const pugi::xml_attribute status = attribute_named(scan, "status");
            if (status && string_view(status.value()) != "Completed") {
                warnings << "Warning. Scan " << path << " of file: " << file.name << " has status \""
                         << status.value() << "\" and is skipped.\n";
                continue;
            }
            XmlScan ring = xml_scan(file, scan, path, total);
            // The map is made afresh for each measurement, so scans of one reflection within a
            // measurement join one pole figure, while the same reflection in two measurements
            // gives two.
            const auto key = std::make_tuple(ring.h, ring.k, ring.l);
            auto found = by_reflection.find(key);
            if (found == by_reflection.end()) {
                PoleFigureData pf;
                pf.source = file.name;
                pf.title = title;
                pf.has_reflection = true;
                pf.h = ring.h;
                pf.k = ring.k;
                pf.l = ring.l;
                pf.wavelength = wavelength;
                // The index is stored before push_back, so it equals the position of the new pole
                // figure.
                found = by_reflection.emplace(key, result.size()).first;
                result.push_back(std::move(pf));
            }
            // The pole figure is reached by its index, not by a stored pointer, because push_back
            // may move the elements of result.
            PoleFigureData& pf = result[found->second];
            // alpha is repeated once per intensity so that the three vectors stay parallel.
            pf.alpha.insert(pf.alpha.end(), ring.intensity.size(), ring.alpha);
            pf.beta.insert(pf.beta.end(), ring.beta.begin(), ring.beta.end());
            pf.intensity.insert(pf.intensity.end(), ring.intensity.begin(), ring.intensity.end());
        }
    }
    // Finding no pole figure at all, whether because there was no texture measurement or because
    // every scan was skipped, stops the run.
    if (result.empty())
        refuse("No pole figure (no completed scan of a Texture pole figure measurement)", file.name, "");
    return result;
}

// ----------------------------------------------------------------------------------------
// Exports

// Stops unless the rings are the 19 x 72 finite values of the export grid.
void check_export_rings(const std::vector<std::vector<double>>& rings) {
    // Export errors stop with status::failed, not bad_measurement: the grid comes from the
    // program, not from a measured file.
    const auto stop = [](const std::string& what) {
        fatal_stop("\n\nError. " + what + "\n Exit.\n", status::failed);
    };
    if (rings.size() != static_cast<std::size_t>(kExportRings))
        stop("A pole figure to export needs 19 rings (alpha = 0, 5, ..., 90), not " + std::to_string(rings.size()) +
             ".");
    for (std::size_t i = 0; i < rings.size(); ++i) {
        if (rings[i].size() != static_cast<std::size_t>(kExportRingValues))
            stop("A pole figure to export needs 72 values per ring (beta = 0, 5, ..., 355); the ring at alpha = " +
                 std::to_string(5 * i) + " holds " + std::to_string(rings[i].size()) + ".");
        for (std::size_t j = 0; j < rings[i].size(); ++j)
            if (!std::isfinite(rings[i][j]))
                stop("A pole-figure value to export is not a finite number: alpha = " + std::to_string(5 * i) +
                     ", beta = " + std::to_string(5 * j) + ".");
    }
}

// Pads on the left to the width; a longer field is appended whole and never cut.
void append_right(std::string& text, const std::string& field, std::size_t width) {
    if (field.size() < width) text.append(width - field.size(), ' ');
    text += field;
}

// The title line of a popLA file: one line of at most 80 bytes (control characters become
// blanks; a cut never splits a UTF-8 character). A blank title would read as the blank
// line between pole figures, so it is replaced by one naming the reflection.
std::string popla_title(const std::string& title, const std::string& reflection) {
    // Control bytes and DEL become blanks so that the title stays on one line.
    std::string line = title;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    if (line.size() > 80) {
        // The cut moves back over UTF-8 continuation bytes (10xxxxxx) until it lands on the first
        // byte of a character; that character and all after it are dropped.
        std::size_t cut = 80;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
    }
    line = std::string(trim_right(line));
    // Example: an empty title becomes "pole figure (111)".
    if (is_blank_line(line)) line = "pole figure " + reflection;
    return line;
}

}  // namespace

// ----------------------------------------------------------------------------------------

std::vector<PoleFigureData> parse_xrdml(const std::string& text, const std::string& name, std::ostream& warnings) {
    // Parses the XML and then reads it; a parse error is refused with pugixml's description, its
    // byte offset and, where known, its line.
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
    // The XmlFile is built before the parse result is checked, since a parse error needs its
    // line_of.
    const XmlFile file{text, name};
    if (!parsed) {
        const std::size_t line = file.line_of(parsed.offset);
        refuse("The XML cannot be read (" + std::string(parsed.description()) + " at byte " +
                   std::to_string(parsed.offset) + ")",
               name, line > 0 ? at_line(line) : "");
    }
    return parse_xrdml_document(file, doc, warnings);
}

// Splits the text once; the same lines go to whichever layout is recognised, and popLA is the
// fallback.
std::vector<PoleFigureData> parse_epf(const std::string& text, const std::string& name) {
    const std::vector<string_view> lines = split_lines(text);
    if (looks_like_labotex(lines)) return parse_labotex(lines, name);
    return parse_popla(lines, name);
}

// Reads one pole figure of "alpha beta intensity" lines; lines starting with '#' or '%' and blank
// lines are skipped. Beta is not range-checked.
PoleFigureData parse_three_column(const std::string& text, const std::string& name) {
    PoleFigureData pf;
    pf.source = name;
    const std::vector<string_view> lines = split_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const string_view line = trim(lines[i]);
        if (line.empty() || line[0] == '#' || line[0] == '%') continue;
        const std::string where = at_line(i + 1);
        const std::vector<string_view> t = split_tokens(line);
        // The whole trimmed line is shown, cut to 40 bytes, when it does not hold exactly three
        // tokens.
        if (t.size() != 3)
            refuse_token("A line must hold three numbers, alpha beta intensity", name, where, line);
        // Tested before each point is stored, so at most kMaxPointsPerFile points are kept.
        if (pf.intensity.size() >= kMaxPointsPerFile)
            refuse("More points than this reader accepts (" + std::to_string(kMaxPointsPerFile) + " per file)", name,
                   where);
        const double alpha = real_or_refuse(t[0], name, where);
        check_alpha(alpha, t[0], name, where);
        const double beta = real_or_refuse(t[1], name, where);
        const double value = intensity_or_refuse(t[2], name, where);
        pf.alpha.push_back(alpha);
        pf.beta.push_back(beta);
        pf.intensity.push_back(value);
    }
    if (pf.intensity.empty()) refuse("No pole figure (no line of alpha beta intensity)", name, "");
    return pf;
}

// Reads the whole file, then picks the parser by its extension. The full path, not the bare name,
// becomes the name in messages and in source.
std::vector<PoleFigureData> read_pole_figure_file(const std::string& path, std::ostream& warnings) {
    std::string text;
    {
        std::ifstream in;
        // When the file is not readable, in stays closed and the stop below fires.
        if (file_is_readable(path)) in.open(path, std::ios::binary);
        if (!in.is_open() || !in)
            fatal_stop("\n\nError. Could not open file: " + path + "\n Exit.\n", status::bad_measurement);
        std::ostringstream content;
        // Binary mode keeps "\r\n" as it is; split_lines strips the '\r'.
        content << in.rdbuf();
        text = content.str();
    }
    // Both '/' and '\' end a folder name, so the extension is never taken from a folder.
    const std::size_t slash = path.find_last_of("/\\");
    const std::string file_name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = file_name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : file_name.substr(dot + 1);
    // Example: "data.XRDML" gives "xrdml". No extension, or any other one, falls to the
    // three-column reader.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    if (extension == "xrdml") return parse_xrdml(text, path, warnings);
    if (extension == "epf") return parse_epf(text, path);
    return {parse_three_column(text, path)};
}

// Writes one pole figure as popLA text that parse_popla reads back: 19 rings of 73 values each,
// the last value repeating beta = 0.
std::string popla_epf_text(const std::string& title, int h, int k, int l,
                           const std::vector<std::vector<double>>& rings) {
    // The popLA reader takes only single digits with an optional minus sign, so indices outside -9
    // ... 9 are refused.
    for (const int index : {h, k, l})
        if (index < -9 || index > 9)
            fatal_stop("\n\nError. A popLA file holds single-digit Miller indices, not " + std::to_string(index) +
                           ".\n Exit.\n",
                       status::failed);
    check_export_rings(rings);

    // The reflection fills columns 1-5, "(111)". A minus sign takes one more column each
    // ("(-111)"), which pushes the later fields to the right; the reader follows the ')'.
    const std::string reflection = "(" + std::to_string(h) + std::to_string(k) + std::to_string(l) + ")";
    std::string text = popla_title(title, reflection) + "\n";
    text += reflection;
    if (reflection.size() < kPoplaFieldWidth) text.append(kPoplaFieldWidth - reflection.size(), ' ');
    // The grid: d_alpha 5, alpha_max 90, d_beta 5, beta_max 360 (four 5-column reals).
    text += "  5.0 90.0  5.0360.0";
    // Five 2-column flags and two 5-column integers. The flags are those that texture
    // programs write for a full pole figure of a computed, normalised distribution
    // (" 1 1 2-1 3"); the scale 100 says that 100 is the random level, and the last field is
    // 0. This reader ignores all of them.
    text += " 1 1 2-1 3  100    0\n";

    // Each ring: 73 values (beta = 0 ... 360, the last repeating beta = 0) as m.r.d. x 100,
    // rounded and clamped to 0 ... 9999 so that every value fits its 4 columns; one
    // leading blank per line, 18 values on each of three lines and 19 on the last.
    constexpr int kLineValues[] = {18, 18, 18, 19};
    // 18 + 18 + 18 + 19 = 73 values per ring. j runs 0 ... 72, and j % 72 turns j = 72 into 0, so
    // beta = 360 repeats beta = 0, which the reader then drops.
    for (const std::vector<double>& ring : rings) {
        std::size_t j = 0;
        for (const int count : kLineValues) {
            text += ' ';
            for (int n = 0; n < count; ++n, ++j) {
                // Example: 1.234 m.r.d. becomes 123; 150 m.r.d. would be 15000 and is clamped to
                // 9999; a negative value becomes 0.
                const double scaled = std::min(std::max(ring[j % ring.size()] * 100.0, 0.0), 9999.0);
                append_right(text, std::to_string(std::lround(scaled)), kPoplaValueWidth);
            }
            text += '\n';
        }
    }
    // The blank line ends the pole figure as parse_popla expects, so several such texts can be
    // joined into one file.
    text += '\n';
    return text;
}

// Writes 19 x 72 = 1368 lines of whole-degree alpha and beta (0 ... 90 and 0 ... 355) with the
// m.r.d.; nothing repeats at beta = 360.
std::string three_column_text(const std::vector<std::vector<double>>& rings) {
    check_export_rings(rings);
    // The header starts with '#', so parse_three_column skips it when the file is read back.
    std::string text = "# alpha beta mrd\n";
    for (std::size_t i = 0; i < rings.size(); ++i)
        for (std::size_t j = 0; j < rings[i].size(); ++j) {
            text += std::to_string(5 * i);
            text += ' ';
            text += std::to_string(5 * j);
            text += ' ';
            append_number(text, rings[i][j]);  // default stream format, 6 significant digits, locale-free
            text += '\n';
        }
    return text;
}

}  // namespace formats
}  // namespace qorv
