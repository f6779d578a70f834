// Reading a report back: every line checked against the layout conlab writes, the figures
// checked against each other, and the first fault named with its line and what belongs there.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "console/lineedit.h"
#include "console/numbers.h"
#include "console/screen.h"
#include "results/files.h"
#include "results/results.h"

namespace results {

namespace {

constexpr std::size_t kMaxTries = 50;
constexpr std::size_t kNameField = 9;    // the text field of the player's share line
constexpr double kNoBestProfit = -1000;  // the best try's profit before any try beats it
constexpr std::string_view kColumnGap = "                             ";  // 29 blanks
constexpr std::string_view kHeading =
    "TRY    EASE OF USE     POWER        COST       PRICE       SHARE         PROFIT";

// A fault found while reading; thrown inside this file only and caught by parseReport.
struct Bad {
    std::size_t line;
    std::string expected;
};

// A masked number as printed: its value, half a unit of its last shown digit, and its text.
struct Number {
    double value = 0;
    double half = 0;
    std::string_view text;
};

std::string inQuotes(std::string_view s) {
    std::string out(1, '"');
    out += s;
    out += '"';
    return out;
}

std::size_t characters(std::string_view s) {
    std::size_t n = 0;
    while (!s.empty()) {
        s.remove_prefix(console::nextUtf8(s).second);
        ++n;
    }
    return n;
}

// The first n characters of a UTF-8 text, padded with blanks to n: the text field.
std::string textField(std::string_view s, std::size_t n) {
    std::string out;
    std::size_t taken = 0;
    while (!s.empty() && taken < n) {
        const std::size_t len = console::nextUtf8(s).second;
        out += s.substr(0, len);
        s.remove_prefix(len);
        ++taken;
    }
    out.append(n - taken, ' ');
    return out;
}

// A figure as a person reads it in a message, in the form the report shows it.
std::string shown(std::string_view mask, double v) {
    std::string s = console::formatUsing(mask, static_cast<float>(v));
    s.erase(0, s.find_first_not_of(' '));
    return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The lines of the text, each checked for its CR LF and for UTF-8 text as it is taken.
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}

    std::size_t number() const { return number_; }
    bool atEnd() const { return pos_ == text_.size(); }

    // The next line without its line end; what names the line expected there.
    std::string_view next(const std::string& what) {
        return nextNamed([&] { return what; });
    }

    // The same, with the name of the line made only when a fault needs it.
    template <class What>
    std::string_view nextNamed(const What& what) {
        ++number_;
        if (atEnd()) throw Bad{number_, what() + ", but the file ends before it (cut short?)"};
        const std::size_t lf = text_.find('\n', pos_);
        if (lf == std::string_view::npos)
            throw Bad{number_, what() +
                                   " ending in CR LF, but the file ends in the middle of this "
                                   "line (cut short?)"};
        std::string_view line = text_.substr(pos_, lf - pos_);
        pos_ = lf + 1;
        if (line.empty() || line.back() != '\r')
            throw Bad{number_,
                      "the line to end in CR LF (carriage return, line feed); it ends in "
                      "a line feed alone"};
        line.remove_suffix(1);
        checkText(line);
        return line;
    }

  private:
    void checkText(std::string_view line) const {
        std::size_t column = 1;
        for (std::string_view rest = line; !rest.empty(); ++column) {
            const auto [code, len] = console::nextUtf8(rest);
            if (code < 0) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(rest[0]));
                throw Bad{number_, "UTF-8 text; the byte " + std::string(hex) + " at column " +
                                       std::to_string(column) + " is not UTF-8"};
            }
            if (code < 32 || code == 127)
                throw Bad{number_, "printable text; column " + std::to_string(column) +
                                       " holds the control character " + std::to_string(code) +
                                       " (a binary file?)"};
            rest.remove_prefix(len);
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
};

// The field of a mask, e.g. "#.##" or "$$###.##": its decimals, and its printed shape.
struct Mask {
    std::string_view field;
    int decimals;
    std::string_view shape;  // as a message shows it, with the literal after the field
    std::size_t positions;   // before the point: the "#"s, 2 for "$$", 1 for "+"
    bool plus = false, dollar = false;
};

constexpr Mask kPosition{"#.##", 2, "#.##", 1};
constexpr Mask kWholeDollars{"$$####", 0, "$$####", 6, false, true};
constexpr Mask kDollars{"$$####.##", 2, "$$####.##", 6, false, true};
constexpr Mask kShare{"###.#", 1, "###.# %", 3};
constexpr Mask kSmallShare{"##.#", 1, "##.# %", 2};
constexpr Mask kGain{"+##.#", 1, "+##.# %", 3, true};
constexpr Mask kProfit{"$$###.##", 2, "$$###.## MM", 5, false, true};
constexpr Mask kExtraCost{"$$##", 0, "$$## MM", 4, false, true};

// The field as the mask prints a value that fits it, from the value's sign and its rounded
// digits: blanks, the sign, "$", the whole digits (a lone "0" only where it fits), the point
// and the decimals.
std::string fittingField(const Mask& mask, bool negative, std::string_view whole,
                         std::string_view decimals) {
    std::string lead = negative ? "-" : mask.plus ? "+" : "";
    if (mask.dollar) lead += '$';
    whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
    if (!whole.empty()) {
        lead += whole;
    } else if (lead.size() < mask.positions) {
        lead += '0';
    }
    if (lead.size() > mask.positions) return {};  // printed in the overflow form instead
    std::string out(mask.positions - lead.size(), ' ');
    out += lead;
    if (mask.decimals > 0) {
        out += '.';
        out += decimals;
    }
    return out;
}

// One line read from left to right.
class Cursor {
  public:
    Cursor(std::string_view line, std::size_t number) : line_(line), number_(number) {}

    std::string column() const {
        return "column " + std::to_string(characters(line_.substr(0, pos_)) + 1);
    }

    void literal(std::string_view text, std::string_view what) {
        if (line_.substr(pos_, text.size()) != text)
            throw Bad{number_, std::string(what) + " at " + column()};
        pos_ += text.size();
    }

    // A number in the form the mask prints: checked by printing the value read once more.
    Number masked(const Mask& mask, std::string_view what) {
        const auto fail = [&] {
            return Bad{number_, subject_ + std::string(what) + " in the form " +
                                    inQuotes(mask.shape) + " at " + column()};
        };
        const std::string_view rest = line_.substr(pos_);
        std::size_t i = 0;
        auto peek = [&](std::size_t k) { return k < rest.size() ? rest[k] : '\0'; };
        const bool overflow = peek(i) == '%';
        if (overflow) ++i;
        while (peek(i) == ' ') ++i;
        bool negative = false;
        if (peek(i) == '-' || peek(i) == '+') negative = rest[i++] == '-';
        if (peek(i) == '$') ++i;
        const std::size_t wholeStart = i;
        while (isDigit(peek(i))) ++i;
        const std::size_t wholeEnd = i;
        if (peek(i) == '.') {
            ++i;
            while (isDigit(peek(i))) ++i;
        }
        const std::size_t decimalsEnd = i;
        const int shownDecimals =
            decimalsEnd > wholeEnd ? static_cast<int>(decimalsEnd - wholeEnd - 1) : 0;
        if (decimalsEnd == wholeStart || (decimalsEnd == wholeStart + 1 && wholeEnd == wholeStart))
            throw fail();
        int exponent = 0;
        const bool hasExponent = peek(i) == 'E' && (peek(i + 1) == '+' || peek(i + 1) == '-') &&
                                 isDigit(peek(i + 2)) && isDigit(peek(i + 3));
        if (hasExponent) {
            exponent = (peek(i + 2) - '0') * 10 + (peek(i + 3) - '0');
            if (peek(i + 1) == '-') exponent = -exponent;
            i += 4;
        }
        const std::string_view number = rest.substr(wholeStart, i - wholeStart);
        double magnitude = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(),
                                               magnitude, std::chars_format::general);
        if (ec != std::errc() || end != number.data() + number.size() ||
            !(magnitude <= static_cast<double>(console::kNumberMax)))
            throw fail();
        const double value = negative ? -magnitude : magnitude;
        const std::string_view text = rest.substr(0, i);
        if (!overflow) {
            // The common case, checked without printing the value again.
            const std::string_view decimals =
                decimalsEnd > wholeEnd ? rest.substr(wholeEnd + 1, decimalsEnd - wholeEnd - 1)
                                       : std::string_view();
            if (hasExponent || shownDecimals != mask.decimals ||
                (mask.decimals == 0 && decimalsEnd != wholeEnd) ||
                text != fittingField(mask, negative, rest.substr(wholeStart, wholeEnd - wholeStart),
                                     decimals))
                throw fail();
        } else {
            // A negative value that rounds to zero is printed with its minus sign.
            const double printed =
                value == 0 && negative ? -0.4 * std::pow(10.0, -mask.decimals) : value;
            if (text != console::formatUsing(mask.field, static_cast<float>(printed))) throw fail();
        }
        pos_ += i;
        return Number{value, 0.5 * std::pow(10.0, exponent - shownDecimals), text};
    }

    void setSubject(std::string subject) { subject_ = std::move(subject); }

    void end(const std::string& after) {
        if (pos_ != line_.size())
            throw Bad{number_, "the end of the line after " + after + " at " + column()};
    }

    std::string_view rest() const { return line_.substr(pos_); }

  private:
    std::string_view line_;
    std::size_t number_;
    std::size_t pos_ = 0;
    std::string subject_;  // whose figures the line holds, for the messages
};

// The next line, to be read from left to right.
Cursor nextCursor(Lines& lines, const std::string& what) {
    const std::string_view line = lines.next(what);
    return Cursor(line, lines.number());
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int twoDigits(std::string_view s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

bool digitsAt(std::string_view s, std::size_t at, std::size_t n) {
    if (s.size() < at + n) return false;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(at),
                       s.begin() + static_cast<std::ptrdiff_t>(at + n), isDigit);
}

// "DATE = mm-dd-yyyy TIME = hh:mm:ss FOR name".
void readHeader(std::string_view line, Report& r) {
    const std::string header =
        "the header \"DATE = mm-dd-yyyy TIME = hh:mm:ss FOR name\" of a conlab report";
    if (!line.starts_with("DATE = ")) throw Bad{1, header + " (is this a conlab report?)"};
    const std::string_view date = line.substr(7, 10);
    bool dateOk = digitsAt(line, 7, 2) && line.substr(9, 1) == "-" && digitsAt(line, 10, 2) &&
                  line.substr(12, 1) == "-" && digitsAt(line, 13, 4);
    if (dateOk) {
        const int month = twoDigits(line, 7), day = twoDigits(line, 10);
        const int year = std::stoi(std::string(line.substr(13, 4)));
        constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        dateOk = month >= 1 && month <= 12 && day >= 1 &&
                 day <= kDays[month - 1] - (month == 2 && !isLeapYear(year) ? 1 : 0);
    }
    if (!dateOk) throw Bad{1, "a date mm-dd-yyyy after \"DATE = \" (columns 8 to 17)"};
    if (line.substr(17, 8) != " TIME = ") throw Bad{1, "\" TIME = \" at column 18"};
    const bool timeOk = digitsAt(line, 25, 2) && line.substr(27, 1) == ":" &&
                        digitsAt(line, 28, 2) && line.substr(30, 1) == ":" &&
                        digitsAt(line, 31, 2) && twoDigits(line, 25) <= 23 &&
                        twoDigits(line, 28) <= 59 && twoDigits(line, 31) <= 59;
    if (!timeOk)
        throw Bad{1,
                  "a time hh:mm:ss on the 24-hour clock after \"TIME = \" (columns "
                  "26 to 33)"};
    if (line.substr(33, 5) != " FOR ") throw Bad{1, "\" FOR \" and the player's name at column 34"};
    const std::string_view name = line.substr(38);
    if (name.empty()) throw Bad{1, "the player's name after \"FOR \""};
    if (characters(name) > static_cast<std::size_t>(console::kMaxLine))
        throw Bad{1, "a player's name of at most " + std::to_string(console::kMaxLine) +
                         " characters, as conlab takes it"};
    r.date = std::string(date);
    r.time = std::string(line.substr(25, 8));
    r.name = std::string(name);
}

void fixedLine(Lines& lines, std::string_view text, const std::string& what) {
    if (lines.next(what) != text) throw Bad{lines.number(), what};
}

std::string emptyLine(std::string_view after) {
    return "the empty line after " + std::string(after);
}

// Profit in $MM from the margin in dollars, the share in percent and the extra cost in $MM:
// whether the printed figures can all come from one evaluation of a try.
bool profitAgrees(const Number& margin, const Number& share, double extra, const Number& profit) {
    const double s = share.value / 100;
    const double expected = margin.value * s - extra;
    const double tolerance = std::abs(margin.value) * share.half / 100 + margin.half * s +
                             profit.half + 1e-5 * std::abs(margin.value) * s +
                             1e-6 * std::abs(profit.value) + 1e-3;
    return std::abs(profit.value - expected) <= tolerance;
}

// The prototype charge of try n in $MM: $3 MM for each try from the ninth on.
double prototypeCharge(std::size_t n) { return n > 8 ? 3.0 * static_cast<double>(n) - 24 : 0; }

struct TryLine {
    Try figures;
    Number ease, power, cost, price, share, profit;
};

TryLine readTry(std::string_view line, std::size_t lineNo, std::size_t n, std::string_view prefix) {
    Cursor c(line, lineNo);
    const std::string t = "try " + std::to_string(n) + "'s ";
    c.literal(prefix, "the beginning " + inQuotes(prefix) + " of try " + std::to_string(n));
    c.setSubject(t);
    TryLine l;
    l.ease = c.masked(kPosition, "ease of use");
    c.literal("    .     ", "the separator \"    .     \" after the ease of use");
    l.power = c.masked(kPosition, "power");
    c.literal("  .   ", "the separator \"  .   \" after the power");
    l.cost = c.masked(kWholeDollars, "unit cost");
    c.literal("  .   ", "the separator \"  .   \" after the unit cost");
    l.price = c.masked(kWholeDollars, "price");
    c.literal("  .  ", "the separator \"  .  \" after the price");
    l.share = c.masked(kShare, "share");
    c.literal(" %  . ", "\" %\" and the separator \"  . \" after the share");
    l.profit = c.masked(kProfit, "profit");
    c.literal(" MM", "\" MM\" after the profit");
    c.end("the profit");
    const Number margin{l.price.value - l.cost.value, l.price.half + l.cost.half, {}};
    const double charge = prototypeCharge(n);
    if (!profitAgrees(margin, l.share, charge, l.profit) &&
        !profitAgrees(margin, l.share, charge + 25, l.profit))
        throw Bad{lineNo, t +
                              "profit to follow from its price, unit cost and share less its "
                              "extra cost; " +
                              shown("$$###.##_ _M_M", l.profit.value) + " does not"};
    l.figures = {static_cast<int>(n), l.ease.value,  l.power.value, l.cost.value,
                 l.price.value,       l.share.value, l.profit.value};
    return l;
}

std::vector<TryLine> readTries(Lines& lines) {
    std::vector<TryLine> tries;
    for (;;) {
        const std::size_t n = tries.size() + 1;
        // The try's number in the plain form: a blank for its sign, then its digits.
        std::string prefix(1, ' ');
        prefix += std::to_string(n);
        prefix += "    .   ";
        const auto what = [&] {
            const std::string tryLine =
                "try " + std::to_string(n) + " (a line beginning " + inQuotes(prefix + "...") + ")";
            if (n == 1) return tryLine + "; a run quits after at least one try";
            if (n > kMaxTries) return emptyLine("the 50th try; a run holds at most 50 tries");
            return tryLine + " or " + emptyLine("the tries");
        };
        const std::string_view line = lines.nextNamed(what);
        if (line.empty() && n > 1) return tries;
        if (n > kMaxTries || !line.starts_with(prefix)) throw Bad{lines.number(), what()};
        tries.push_back(readTry(line, lines.number(), n, prefix));
    }
}

// "<label>" then the share, 29 blanks and its loss or gain against the market before.
Number readCompetitorShare(Lines& lines, std::string_view label, std::string_view name,
                           double before) {
    const std::string what =
        "the share line " + inQuotes(std::string(label) + "...") + " of " + std::string(name);
    Cursor c = nextCursor(lines, what);
    c.literal(label, what);
    const Number share = c.masked(kSmallShare, std::string(name) + "'s share");
    c.literal(" %" + std::string(kColumnGap), "\" %\" and 29 blanks after the share");
    const Number gain = c.masked(kGain, std::string(name) + "'s loss or gain");
    c.literal(" %", "\" %\" after the loss or gain");
    c.end("the loss or gain");
    char base[16];
    std::snprintf(base, sizeof base, "%.1f", before);
    if (std::abs(gain.value - (share.value - before)) > share.half + gain.half + 1e-4)
        throw Bad{lines.number(), "the loss or gain to be the share less " + std::string(base) +
                                      " (" + std::string(share.text) + " % - " + base + "), not " +
                                      std::string(gain.text) + " %"};
    return share;
}

struct Block {
    Number plannedEase, plannedPower, easePerK, powerPerK;
    Number kybernata, rocon, player, robot;
    Number price, cost, margin, extra, profit;
    std::size_t profitLine = 0;
};

// A line of the block that is its label and one figure in its mask, and nothing after it.
Number figureLine(Lines& lines, const Mask& mask, std::string_view label, const std::string& what) {
    Cursor c = nextCursor(lines, "the line " + inQuotes(label));
    c.literal(label, "the line " + inQuotes(label));
    const Number n = c.masked(mask, what);
    c.end(what);
    return n;
}

void nameLine(Lines& lines, std::string_view label, const std::string& name) {
    const std::string what = inQuotes(label) + " and the name of line 1, " + inQuotes(name);
    if (lines.next(what) != std::string(label) + name) throw Bad{lines.number(), what};
}

Block readBestPosition(Lines& lines, const std::string& name) {
    Block b;
    nameLine(lines, "BEST POSITION OF ", name);
    b.plannedEase = figureLine(
        lines, kPosition,
        ".                            EASE OF USE           = ", "the best try's ease of use");
    b.plannedPower =
        figureLine(lines, kPosition,
                   ".                            POWER                 = ", "the best try's power");
    b.easePerK = figureLine(
        lines, kPosition,
        ".                            EASE OF USE PER $000  = ", "the ease of use per $000");
    b.powerPerK =
        figureLine(lines, kPosition,
                   ".                            POWER PER $000        = ", "the power per $000");
    fixedLine(lines, "", emptyLine("the positions"));
    fixedLine(lines, "MARKET SHARES                        LOSS OR GAIN",
              "the line \"MARKET SHARES                        LOSS OR GAIN\"");
    b.kybernata = readCompetitorShare(lines, ".    KYBERNATA ", "KYBERNATA", 24.2);
    b.rocon = readCompetitorShare(lines, ".    ROCON     ", "ROCON", 31.5);
    {
        const std::string field = textField(name, kNameField);
        const std::string what =
            "the share line of the player, \".    \" and the first 9 "
            "characters of the name padded to 9, " +
            inQuotes(field);
        Cursor c = nextCursor(lines, what);
        c.literal(".    " + field, what);
        b.player = c.masked(kShare, "the player's share");
        c.literal(" %" + std::string(kColumnGap), "\" %\" and 29 blanks after the share");
        const std::string again = std::string(b.player.text) + " %";
        c.literal(again, "the player's share once more as its gain, " + inQuotes(again));
        c.end("the gain");
    }
    b.robot = readCompetitorShare(lines, ".    I.ROBOT   ", "I.ROBOT", 44.2);
    const double sum = b.kybernata.value + b.rocon.value + b.player.value + b.robot.value;
    const bool none =
        b.kybernata.value == 0 && b.rocon.value == 0 && b.player.value == 0 && b.robot.value == 0;
    if (!none && std::abs(sum - 100) > 0.25) {
        char total[32];
        std::snprintf(total, sizeof total, "%.1f", sum);
        throw Bad{lines.number(), "the four market shares to add up to 100 % (they add up to " +
                                      std::string(total) + " %)"};
    }
    fixedLine(lines, "", emptyLine("the market shares"));
    nameLine(lines, "PRICE AND COSTS FOR ", name);
    b.price = figureLine(lines, kDollars, ".                           PRICE     =", "the price");
    b.cost =
        figureLine(lines, kDollars, ".                           COST      =", "the unit cost");
    b.margin = figureLine(lines, kDollars, ".                           MARGIN    =", "the margin");
    const double slack = b.price.half + b.cost.half + b.margin.half +
                         1e-6 * (std::abs(b.price.value) + std::abs(b.cost.value)) + 1e-3;
    if (std::abs(b.margin.value - (b.price.value - b.cost.value)) > slack)
        throw Bad{lines.number(), "the margin to be the price less the cost, " +
                                      shown("$$####.##", b.price.value - b.cost.value) + ", not " +
                                      shown("$$####.##", b.margin.value)};
    {
        const std::string label = ".                           EXTRA COST=";
        Cursor c = nextCursor(lines, "the line " + inQuotes(label));
        c.literal(label, "the line " + inQuotes(label));
        b.extra = c.masked(kExtraCost, "the extra cost");
        c.literal(" MM", "\" MM\" after the extra cost");
        c.end("the extra cost");
    }
    fixedLine(lines, "", emptyLine("the price and costs"));
    {
        const std::string label = ".                  PROFIT FOR " + name + " IS";
        const std::string what =
            inQuotes(".                  PROFIT FOR ") + ", the name of line 1 and \" IS\"";
        Cursor c = nextCursor(lines, what);
        c.literal(label, what);
        b.profit = c.masked(kProfit, "the best try's profit");
        c.literal(" MM", "\" MM\" after the profit");
        c.end("the profit");
        b.profitLine = lines.number();
    }
    fixedLine(lines, "", emptyLine("the profit; it closes the report"));
    return b;
}

// The block of a run in which no try became best: zeros, and the starting profit.
bool isNoBest(const Block& b) {
    for (const Number* n :
         {&b.plannedEase, &b.plannedPower, &b.easePerK, &b.powerPerK, &b.kybernata, &b.rocon,
          &b.player, &b.robot, &b.price, &b.cost, &b.margin, &b.extra})
        if (n->value != 0) return false;
    return b.profit.value == kNoBestProfit;
}

bool sameWithin(const Number& a, const Number& b) {
    return std::abs(a.value - b.value) <= a.half + b.half + 1e-6 * std::abs(a.value) + 1e-3;
}

// The best position is the earliest try with the highest profit above -1000; its figures are
// that try's, printed in the masks of the analysis.
void checkBestAgainstTries(const Block& b, const std::vector<TryLine>& tries) {
    double highest = kNoBestProfit;
    for (const TryLine& t : tries) highest = std::max(highest, t.profit.value);
    if (std::abs(b.profit.value - highest) > 1e-9 * std::abs(highest))
        throw Bad{b.profitLine, "the best try's profit to be the highest profit of the tries, " +
                                    shown("$$###.##_ _M_M", highest) +
                                    (highest == kNoBestProfit ? " when none is above it" : "") +
                                    ", not " + shown("$$###.##_ _M_M", b.profit.value)};
    if (isNoBest(b)) return;
    for (std::size_t i = 0; i < tries.size(); ++i) {
        const TryLine& t = tries[i];
        if (t.profit.text != b.profit.text || t.share.text != b.player.text ||
            t.ease.text != b.plannedEase.text || t.power.text != b.plannedPower.text ||
            !sameWithin(t.price, b.price) || !sameWithin(t.cost, b.cost))
            continue;
        const double charge = b.extra.value - prototypeCharge(i + 1);
        if (charge == 0 || charge == 25) return;
    }
    throw Bad{b.profitLine,
              "the best position to be one of the tries in the table; no try has "
              "its ease of use, power, price, cost, share, extra cost and profit"};
}

}  // namespace

std::string Fault::text() const {
    if (line == 0) return file + ": expected " + expected;
    return file + ", line " + std::to_string(line) + ": expected " + expected;
}

ReportReading parseReport(std::string_view text, const std::string& file) {
    ReportReading out;
    if (text.empty()) {
        out.fault = Fault{file, 0, "a report written by conlab; the file is empty (0 bytes)"};
        return out;
    }
    if (text.size() > kMaxReportBytes) {
        out.fault = Fault{file, 0,
                          "a report of at most " + std::to_string(kMaxReportBytes) +
                              " bytes; the file is too large (" + std::to_string(text.size()) +
                              " bytes) to be one"};
        return out;
    }
    if (text.find('\0') != std::string_view::npos) {
        out.fault = Fault{file, 0, "a text file; it holds NUL bytes (a binary file, not a report)"};
        return out;
    }
    try {
        Report r;
        Lines lines(text);
        readHeader(lines.next("the header \"DATE = mm-dd-yyyy TIME = hh:mm:ss FOR name\""), r);
        fixedLine(lines, "", emptyLine("the header"));
        fixedLine(lines, "PART 1 : POSITIONING STRATEGY",
                  "the line \"PART 1 : POSITIONING STRATEGY\"");
        fixedLine(lines, "", emptyLine("\"PART 1 : POSITIONING STRATEGY\""));
        fixedLine(lines, kHeading, "the heading of the table of tries, " + inQuotes(kHeading));
        fixedLine(lines, "", emptyLine("the heading of the table"));
        const std::vector<TryLine> tries = readTries(lines);
        const Block b = readBestPosition(lines, r.name);
        if (!lines.atEnd())
            throw Bad{lines.number() + 1,
                      "the end of the file after the best position (the report ends there)"};
        checkBestAgainstTries(b, tries);
        for (const TryLine& t : tries) r.tries.push_back(t.figures);
        r.best = {r.name,           b.plannedEase.value, b.plannedPower.value,
                  b.easePerK.value, b.powerPerK.value,   b.kybernata.value,
                  b.rocon.value,    b.player.value,      b.robot.value,
                  b.price.value,    b.cost.value,        b.margin.value,
                  b.extra.value,    b.profit.value};
        out.report = std::move(r);
    } catch (const Bad& bad) {
        out.fault = Fault{file, bad.line, bad.expected};
    }
    return out;
}

Tier tierFor(double profitMM) {
    if (profitMM >= 150) return Tier::Incentive;
    if (profitMM >= 100) return Tier::Confidence;
    return Tier::Below;
}

std::string_view tierName(Tier tier) {
    switch (tier) {
        case Tier::Incentive:
            return "incentive";
        case Tier::Confidence:
            return "confidence";
        case Tier::Below:
            break;
    }
    return "below $100 MM";
}

}  // namespace results

namespace results {

namespace {

// Whether a figure printed in the field mask can be the one a record holds in full: the same
// text, or within half a unit of the last digit shown (the record's seven digits may put the
// value on the other side of a rounding).
bool printedAgrees(std::string_view field, double printed, double exact) {
    const std::string a = console::formatUsing(field, static_cast<float>(printed));
    if (a == console::formatUsing(field, static_cast<float>(exact))) return true;
    const std::size_t point = a.find('.');
    const std::size_t e = a.find('E');
    int decimals = 0;
    if (point != std::string::npos)
        decimals = static_cast<int>((e == std::string::npos ? a.size() : e) - point - 1);
    const int exponent = e == std::string::npos ? 0 : std::stoi(a.substr(e + 1));
    const double half = 0.5 * std::pow(10.0, exponent - decimals);
    return std::abs(printed - exact) <= half + 1e-6 * std::abs(exact);
}

std::string plain(float v) { return console::recordNumber(v); }

}  // namespace

std::string recordDisagreement(const Report& report, const console::HandOffRecord& record) {
    const BestPosition& b = report.best;
    const std::string name = console::cp437ToUtf8(record.playerName);
    if (name != report.name)
        return "a hand-off record for the report's player, \"" + report.name + "\"; it names \"" +
               name + "\"";
    const auto differs = [](std::string_view what, const std::string& recorded,
                            const std::string& printed) {
        return "a hand-off record that agrees with the report's best position; its " +
               std::string(what) + " " + recorded + " is not the report's " + printed;
    };
    if (!printedAgrees("$$###.##", b.profit, static_cast<double>(record.profit)))
        return differs("profit", plain(record.profit), shown("$$###.##_ _M_M", b.profit));
    if (!printedAgrees("$$####.##", b.unitCost, 1000.0 * static_cast<double>(record.unitCost)))
        return differs("unit cost", plain(record.unitCost) + " ($000)",
                       shown("$$####.##", b.unitCost));
    if (!printedAgrees("###.#", b.sharePlayer, 100.0 * static_cast<double>(record.share)))
        return differs("share", plain(record.share), shown("###.#_ _%", b.sharePlayer));
    return {};
}

}  // namespace results
