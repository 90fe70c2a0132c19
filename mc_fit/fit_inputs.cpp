/*
 * Reads the fit's input files and answers the stop file. The fit file is read in three full passes
 * over its text. The first gets the count of measured files, the second the six-field rows after
 * each files key line, and the third the five flag rows after each components line plus the step
 * count; later key lines overwrite earlier values. Measured files are counted and held to a total
 * line limit before being read as label and intensity pairs, whose labels can then be checked
 * against the reflections. A TextCursor keeps a file's whole text and tracks line numbers so that
 * number errors can name their line.
 */
#include "fit_inputs.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <locale>
#include <ostream>
#include <sstream>

#include "frame.hpp"
#include "limits.hpp"
#include "params.hpp"
#include "texture.hpp"

namespace qorv {

// Component 0 takes only its fraction, and its angles and FWHM stay 0; the rows from 1 on copy all
// five values.
FitParameters parameters_from_table(const TextureTable& table) {
    const std::size_t size = table.size();
    FitParameters p;
    p.fraction.assign(size, 0.0);
    p.alpha.assign(size, 0.0);
    p.beta.assign(size, 0.0);
    p.gamma.assign(size, 0.0);
    p.FWHM.assign(size, 0.0);
    p.fraction[0] = table[0].fraction;
    for (std::size_t i = 1; i < size; ++i) {
        p.fraction[i] = table[i].fraction;
        p.alpha[i] = table[i].alpha_texture;
        p.beta[i] = table[i].beta_texture;
        p.gamma[i] = table[i].gamma_texture;
        p.FWHM[i] = table[i].FWHM;
    }
    return p;
}

FitFlags fixed_flags(int n) {
    // A negative n is treated as zero, so every row has n + 1 entries (at least one, for component
    // 0), all set to 0.
    const std::size_t size = static_cast<std::size_t>(n > 0 ? n : 0) + 1;
    FitFlags f;
    f.fraction.assign(size, 0);
    f.alpha.assign(size, 0);
    f.beta.assign(size, 0);
    f.gamma.assign(size, 0);
    f.delta.assign(size, 0);
    return f;
}

namespace {

// A whole text file read line by line or token by token, as a stream would, while
// keeping the line number of the position for messages.
struct TextCursor {
    std::string text;
    std::size_t pos = 0;
    int line = 1;  // line number at pos
};

bool load_text(const std::string& path, TextCursor& cursor) {
    // The file is read whole in binary mode, so carriage returns stay in the text until next_line
    // drops them.
    if (!file_is_readable(path)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    cursor.text = s.str();
    cursor.pos = 0;
    cursor.line = 1;
    return true;
}

// The rest of the current line (a trailing carriage return dropped); false at the end.
bool next_line(TextCursor& c, std::string& line) {
    // The line counter advances only when a newline is consumed, so a last line without one leaves
    // it unchanged.
    if (c.pos >= c.text.size()) return false;
    std::size_t end = c.text.find('\n', c.pos);
    if (end == std::string::npos) {
        line = c.text.substr(c.pos);
        c.pos = c.text.size();
    } else {
        line = c.text.substr(c.pos, end - c.pos);
        c.pos = end + 1;
        ++c.line;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool is_blank(char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; }

// The next whitespace-delimited token and the line it stands on; false at the end.
bool next_token(TextCursor& c, std::string& token, int& token_line) {
    // Leading whitespace, newlines included, is skipped and each newline is counted, so token_line
    // is the line the token starts on.
    while (c.pos < c.text.size() && is_blank(c.text[c.pos])) {
        if (c.text[c.pos] == '\n') ++c.line;
        ++c.pos;
    }
    if (c.pos >= c.text.size()) return false;
    const std::size_t start = c.pos;
    while (c.pos < c.text.size() && !is_blank(c.text[c.pos])) ++c.pos;
    token = c.text.substr(start, c.pos - start);
    token_line = c.line;
    return true;
}

int count_tokens(const std::string& text) {
    TextCursor c;
    c.text = text;
    std::string token;
    int line = 0, count = 0;
    while (next_token(c, token, line) && count < 2147483647) ++count;
    return count;
}

// The whole token as a number, as formatted stream input reads it.
template <class T>
bool token_to_number(const std::string& token, T& value) {
    std::istringstream in(token);
    // The classic locale fixes '.' as the decimal point, whatever the global locale is.
    in.imbue(std::locale::classic());
    T parsed{};
    in >> parsed;
    // A failed read and leftover characters both reject the token. For example, "12" passes for an
    // int but "1.5" fails, because ".5" is left over.
    if (in.fail() || in.peek() != std::char_traits<char>::eof()) return false;
    value = parsed;
    return true;
}

[[noreturn]] void not_a_number(const std::string& path, int line, const std::string& token) {
    fatal_stop("\n\nError. A number is expected in file: " + path + ", line " + std::to_string(line) +
                   ", instead of: " + token + "\n Exit.\n",
               status::bad_measurement);
}

// Reads the next token into `value` when there is one and returns it; a token that is
// not a number stops the run. At the end of the file the value stays as it was.
template <class T>
std::string read_number(TextCursor& c, const std::string& path, T& value) {
    std::string token;
    int line = 0;
    if (!next_token(c, token, line)) return token;
    if (!token_to_number(token, value)) not_a_number(path, line, token);
    return token;
}

// A strip edge far beyond any detector would keep the search for reachable heights of
// the rings running for hours.
void check_strip_height(const std::string& path, const char* name, std::size_t file, double value,
                        const std::string& token) {
    // Written as a negated <= so that NaN also fails the test and is refused.
    if (!(std::fabs(value) <= kMaxStripHeight))
        refuse_value(path, std::string(name) + " of measured file " + std::to_string(file + 1), token,
                     "strip heights from -" + std::to_string(static_cast<long long>(kMaxStripHeight)) + " to " +
                         std::to_string(static_cast<long long>(kMaxStripHeight)));
}

// A measured intensity: a number of 0 or more. A negative one would make every percentage
// of its file meaningless (and its square root in the WSSR not a number).
void read_intensity(TextCursor& c, const std::string& path, double& value) {
    std::string token;
    int line = 0;
    if (!next_token(c, token, line)) return;
    if (!token_to_number(token, value)) not_a_number(path, line, token);
    // Infinite and NaN values fail isfinite and are refused; -0 passes value >= 0.
    if (!(std::isfinite(value) && value >= 0))
        fatal_stop("\n\nError. A measured intensity must be 0 or more in file: " + path + ", line " +
                       std::to_string(line) + ", instead of: " + token + "\n Exit.\n",
                   status::bad_measurement);
}

void read_text(TextCursor& c, std::string& value) {
    std::string token;
    int line = 0;
    // At the end of the file the value stays as it was, so a missing name keeps its earlier text.
    if (next_token(c, token, line)) value = token;
}

void open_fit_file(const std::string& path, TextCursor& c) {
    if (!load_text(path, c)) fatal_stop("\n\nError. Could not open file: " + path + "\n Exit.\n",
                                        status::bad_measurement);
}

const char* const kFilesKey = "Number of files";
const char* const kComponentsKey = "Number of Texture Components";
const char* const kStepsKey = "Number of MC steps";

// Pass 1: the number of measured files, from the last line holding the key; 1 without one.
int count_measured_files(const std::string& path) {
    TextCursor c;
    open_fit_file(path, c);
    // m starts at 1, so a file without the key yields one measured file; a later key line replaces
    // an earlier one.
    int m = 1;
    int key_line = 0;
    std::string line;
    // Captured before next_line moves the counter on, so key_line names the key's own line.
    int line_number = c.line;
    while (next_line(c, line)) {
        const KeyedInt key = parse_keyed_int(line, kFilesKey);
        if (key.found) {
            m = key.value;
            key_line = line_number;
        }
        line_number = c.line;
    }
    // Every measured file needs a row of six tokens; a count beyond the tokens of the file
    // (or below zero) cannot be a list of files.
    if (key_line > 0 && (m < 0 || m > count_tokens(c.text))) {
        fatal_stop("\n\nError. Wrong number of measured files in file: " + path + ", line " +
                       std::to_string(key_line) + ": " + std::to_string(m) + "\n Exit.\n",
                   status::bad_measurement);
    }
    return m;
}

// Pass 2: after every line holding the key, m rows of name, ymin, ymax, alpha, beta, gamma.
void read_measurement_rows(const std::string& path, std::vector<MeasuredFile>& files) {
    TextCursor c;
    open_fit_file(path, c);
    std::string line;
    while (next_line(c, line)) {
        // Every key line starts a new read of all m rows from just after it. With two key lines,
        // the rows after the second overwrite those after the first.
        if (line.find(kFilesKey) == std::string::npos) continue;
        for (std::size_t i = 0; i < files.size(); ++i) {
            MeasuredFile& f = files[i];
            // Rows are read token by token rather than line by line, so a row may span lines; a
            // field whose token is missing at the end of the file keeps its value.
            read_text(c, f.name);
            const std::string ymin = read_number(c, path, f.ymin);
            // Each height is checked right after it is read, and the message names the 1-based
            // file number.
            check_strip_height(path, "ymin", i, f.ymin, ymin);
            const std::string ymax = read_number(c, path, f.ymax);
            check_strip_height(path, "ymax", i, f.ymax, ymax);
            read_number(c, path, f.orientation.alpha);
            read_number(c, path, f.orientation.beta);
            read_number(c, path, f.orientation.gamma);
        }
    }
}

void echo_measurements(std::ostream& out, const std::vector<MeasuredFile>& files) {
    out << "\n\n measurement parameters :\n";
    out << "\n\n number of measured files : " << files.size() << "\n";
    out << "  measured_file_names\tymin\tymax\talpha\tbeta\tgamma:\n\n  ";
    for (const MeasuredFile& f : files) {
        out << f.name << "\t" << f.ymin << "\t" << f.ymax << "\t" << f.orientation.alpha << "\t"
            << f.orientation.beta << "\t" << f.orientation.gamma << "\n  ";
    }
}

// Pass 3: the five flag rows after every "Number of Texture Components" line, and the
// number of Monte-Carlo steps from the last line holding its key.
void read_flags_and_steps(const std::string& path, int n, FitSettings& settings, std::ostream& out) {
    TextCursor c;
    open_fit_file(path, c);
    // Rows are filled in this fixed order: fraction, alpha, beta, gamma, delta. fixed_flags sized
    // each row n + 1; entry 0 is echoed but never read from the file.
    std::vector<int>* rows[5] = {&settings.flags.fraction, &settings.flags.alpha, &settings.flags.beta,
                                 &settings.flags.gamma, &settings.flags.delta};
    const char* separators[5] = {"  ", "\n  ", "\n  ", "\n  ", "\n  "};
    const char* tabs[5] = {"\t", "\t\t", "\t\t", "\t\t", "\t"};
    std::string line, steps_text;
    while (next_line(c, line)) {
        if (line.find(kComponentsKey) != std::string::npos) {
            for (int r = 0; r < 5; ++r) {
                std::string label;
                // Each row begins with a label token that is only echoed.
                read_text(c, label);
                std::vector<int>& row = *rows[r];
                out << separators[r] << label << tabs[r] << row[0] << " ";
                for (int i = 1; i <= n; ++i) {
                    read_number(c, path, row[i]);
                    out << row[i] << " ";
                }
            }
            out << "\n\n";
        }
        // The steps key is looked for on every line and the last occurrence wins. steps_text keeps
        // its raw text for the refusal message.
        const KeyedInt steps = parse_keyed_int(line, kStepsKey);
        if (steps.found) {
            settings.mc_steps = steps.value;
            steps_text = parse_keyed_text(line, kStepsKey, '=').value;
        }
    }
    // Checked once, after the pass; without a key line mc_steps keeps its initial value.
    if (settings.mc_steps < 0 || settings.mc_steps > kMaxMcSteps)
        refuse_value(path, kStepsKey, steps_text, "Monte-Carlo steps from 0 to " + std::to_string(kMaxMcSteps));
}

}  // namespace

FitSettings read_fit_file(const std::string& path, int n, std::ostream& out) {
    FitSettings settings;
    // Flags are sized before any pass so that pass 3 can write entries 1 to n; each pass reopens
    // and rescans the whole file.
    settings.flags = fixed_flags(n);
    const int m = count_measured_files(path);
    // The count from pass 1 sizes the list that pass 2 fills in place.
    settings.files.assign(static_cast<std::size_t>(m), MeasuredFile{});
    read_measurement_rows(path, settings.files);
    echo_measurements(out, settings.files);
    out << "\n\n fit parameters :\n";
    read_flags_and_steps(path, n, settings, out);
    return settings;
}

void check_measurement_count(const std::string& fit_path, std::size_t files, int P) {
    // The product is taken in long long so a large file count cannot overflow. For example, 3
    // files with P = 2 give 6 entries.
    if (static_cast<long long>(files) * P > kMaxMeasurementEntries)
        refuse_value(fit_path, kFilesKey, std::to_string(files),
                     "measured files times the " + std::to_string(P) + " reflections of the hkl list up to " +
                         std::to_string(kMaxMeasurementEntries));
}

int count_fit_lines(const std::string& path) {
    int count = 0;
    // An unreadable file and a failed count both stop with the same open error.
    if (!file_is_readable(path) || !count_non_empty_lines(path, count))
        fatal_stop("\n\nError. Could not open file: " + path + "\n Exit.\n\n", status::bad_measurement);
    return count;
}

void read_measured_files(std::vector<MeasuredFile>& files, int P, std::ostream& out) {
    out << " num peaks in hkl data: " << P << "\n";
    // Lines are summed across files and checked after each count, so an oversized total is refused
    // before any file's pairs are read.
    long long lines = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].line_count = count_fit_lines(files[i].name);
        lines += files[i].line_count;
        if (lines > kMaxMeasuredLines)
            refuse_value(files[i].name, "number of lines", std::to_string(files[i].line_count),
                         "lines of all measured files together up to " + std::to_string(kMaxMeasuredLines));
        out << " num peaks [" << i + 1 << "] = " << files[i].line_count << "\n";
    }
    for (MeasuredFile& f : files) {
        TextCursor c;
        if (!load_text(f.name, c))
            fatal_stop("\n\nError. Could not open file: " + f.name + "\n Exit.\n", status::bad_measurement);
        // Each file is reread for exactly line_count pairs, taken as tokens rather than per line;
        // pairs past the end of the file keep their default label and intensity.
        f.lines.assign(static_cast<std::size_t>(f.line_count), MeasuredLine{});
        for (MeasuredLine& l : f.lines) {
            read_text(c, l.label);
            read_intensity(c, f.name, l.intensity);
            out << "\n " << l.label << "\t" << l.intensity;
        }
        out << "\n----------";
    }
}

namespace {

// The distinct texts of `labels` in order, separated by blanks; after kListedLabels of
// them the rest is left out (" ..."), and so is a label's text after kListedLength bytes.
constexpr std::size_t kListedLabels = 10, kListedLength = 40;

std::string label_list(const std::vector<std::string>& labels) {
    std::vector<std::string> seen;
    std::string text;
    for (const std::string& label : labels) {
        // A repeated label is skipped before the limit test, so repeats never count toward it. For
        // example, 11 distinct labels list the first 10 followed by " ...".
        if (std::find(seen.begin(), seen.end(), label) != seen.end()) continue;
        if (seen.size() == kListedLabels) return text + " ...";
        seen.push_back(label);
        if (label.empty())
            text += " (empty)";
        else
            text += " " + (label.size() > kListedLength ? label.substr(0, kListedLength) + "..." : label);
    }
    // An empty list gives " (none)", while an empty label shows as " (empty)".
    return seen.empty() ? " (none)" : text;
}

}  // namespace

void check_label_matches(const std::vector<MeasuredFile>& files, const std::vector<std::string>& reflections,
                         const std::string& hkl_path) {
    // A file passes when at least one of its labels equals a reflection text exactly, so "1,1,1"
    // and "111" do not match.
    for (const MeasuredFile& f : files) {
        std::vector<std::string> labels;
        bool match = false;
        for (const MeasuredLine& l : f.lines) {
            labels.push_back(l.label);
            match = match || std::find(reflections.begin(), reflections.end(), l.label) != reflections.end();
        }
        // The first file without a match stops the run, with a message listing both that file's
        // labels and the reflections.
        if (match) continue;
        fatal_stop("\n\nError. No label of the measured file " + f.name + " matches a reflection of " + hkl_path +
                       ".\n Labels of " + f.name + ":" + label_list(labels) + "\n Reflections of " + hkl_path +
                       ":" + label_list(reflections) + "\n Exit.\n",
                   status::bad_measurement);
    }
}

bool stop_requested(const std::string& path) {
    TextCursor c;
    // A missing or unreadable stop file counts as no request.
    if (!load_text(path, c)) return false;
    bool stop = false;
    std::string line;
    while (next_line(c, line)) {
        const KeyedText key = parse_keyed_text(line, "stop", '=');
        // Any line with stop = y requests a stop, whatever later lines say.
        if (key.found && key.value == "y") stop = true;
    }
    return stop;
}

std::string reset_stop_text(const std::string& text) {
    std::string result;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // end includes the newline, so each line's ending is kept byte for byte.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(pos, end - pos);
        pos = end;
        std::string ending;
        // Trailing \r and \n are split off so the key is parsed on the bare line, and the ending
        // is restored afterwards.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            ending.insert(ending.begin(), line.back());
            line.pop_back();
        }
        const KeyedText key = parse_keyed_text(line, "stop", '=');
        // Only the part up to the last '=' is kept and " n" is appended, so "stop = y" becomes
        // "stop = n"; other lines pass through unchanged.
        if (key.found && key.value == "y") line = line.substr(0, line.rfind('=') + 1) + " n";
        result += line + ending;
    }
    return result;
}

bool reset_stop_request(const std::string& path) {
    TextCursor c;
    if (!load_text(path, c)) return false;
    // The file is truncated and rewritten whole. The result is false if the file could not be read
    // or the write failed.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << reset_stop_text(c.text);
    out.close();
    return !out.fail();
}

}  // namespace qorv
