// Parsing and checking of the simulator's command line.
#include "tools/simulate/options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace simulate {

namespace {

// Reads a whole argument as a decimal integer and checks it against low and high, both inclusive.
// Every integer option except the seed comes through here, and its setter passes the limits, so a
// cast to int afterwards loses nothing. The name is needed only for the error messages.
long parseInteger(const std::string& name, const std::string& text, long low, long high) {
  long value = 0;
  const char* end = text.data() + text.size();
  // from_chars ignores the locale and skips no blanks, so " 5" and "+5" are refused along with
  // plain text.
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // ptr must have reached the end, or "12x" would pass as 12. A number too large for long also
  // sets ec, so it gets this message rather than the one about the limits.
  if (ec != std::errc() || ptr != end || text.empty())
    throw OptionError("--" + name + " needs an integer, not \"" + text + "\"");
  if (value < low || value > high)
    throw OptionError("--" + name + " must lie between " + std::to_string(low) + " and " +
                      std::to_string(high));
  return value;
}

// The counterpart of parseInteger for real values, with inclusive limits. Exponents such as 1e-3
// are accepted, and the decimal sign is a point whatever the locale.
double parseReal(const std::string& name, const std::string& text, double low, double high) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars accepts "inf" and "nan" as numbers. The isfinite test matters most for nan, which
  // compares false with both limits and would slip through the range check below.
  if (ec != std::errc() || ptr != end || text.empty() || !std::isfinite(value))
    throw OptionError("--" + name + " needs a number, not \"" + text + "\"");
  if (value < low || value > high)
    throw OptionError("--" + name + " must lie between " + std::to_string(low) + " and " +
                      std::to_string(high));
  return value;
}

// The seed has its own parser because it may take any unsigned 64-bit value, more than a long can
// hold, and so has no range check. For an unsigned type from_chars does not accept a minus sign,
// so "-1" is refused instead of wrapping around to a huge seed.
std::uint64_t parseSeed(const std::string& text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty())
    throw OptionError("--seed needs a non-negative integer, not \"" + text + "\"");
  return value;
}

// Reads "LO-HI", two numbers with 0.05 <= LO <= HI <= 10, into low and high.
void parseRange(const std::string& name, const std::string& text, double& low, double& high) {
  // The search starts at position 1 so that a leading minus stays with LO and is reported as out
  // of range. For "0.5-2.0" the dash is found at position 3, which gives "0.5" and "2.0". Text of
  // fewer than two characters finds no dash.
  const auto dash = text.find('-', 1);
  if (dash == std::string::npos)
    throw OptionError("--" + name + " needs LO-HI, two numbers, not \"" + text + "\"");
  // The lower limit of 0.05 also keeps HI above 0 once a range has been given. checkCombination
  // and the drawing of the slopes rely on that: they take discriminationHigh > 0 to mean that
  // there is a range.
  low = parseReal(name, text.substr(0, dash), 0.05, 10);
  high = parseReal(name, text.substr(dash + 1), 0.05, 10);
  if (low > high) throw OptionError("--" + name + " needs LO at most HI, not \"" + text + "\"");
}

// Matches the exact lower-case words. The option's name is written into the message, since this
// parser is not handed one.
AbilityShape parseShape(const std::string& text) {
  if (text == "normal") return AbilityShape::Normal;
  if (text == "skewed") return AbilityShape::Skewed;
  if (text == "bimodal") return AbilityShape::Bimodal;
  throw OptionError("--ability-shape must be normal, skewed or bimodal, not \"" + text + "\"");
}

// Checks that no option value leads to a job the program cannot take; the limits of the
// design itself (line lengths, scores) are checked when the design is built.
void checkCombination(const Options& o) {
  // Catches both a missing --out and an empty one, as in "--out=". A call with --help never gets
  // this far, so it needs no folder.
  if (o.outDir.empty()) throw OptionError("--out DIR is required");
  // These tests compare values with the defaults and do not know what was typed: --scale 1 with
  // model 1 passes, because it changes nothing.
  if (o.model == 1 && o.scale != 1.0) throw OptionError("--scale applies to model 2 only");
  if (o.model == 1 && o.discriminationHigh > 0)
    throw OptionError("--discrimination-range applies to model 2 only");
  // The 3 is the default of Options::maxWeight. The two must change together, or every model 2 job
  // without --max-weight would be refused.
  if (o.model == 2 && o.maxWeight != 3) throw OptionError("--max-weight applies to model 1 only");
  if (o.model == 2 && o.parameterError > 0)
    throw OptionError("--parameter-error applies to model 1 only");
}

}  // namespace

// Starts from the defaults in Options and lets each argument overwrite its field through a table
// of setters, so a repeated option keeps its last value. What depends on several options waits
// until all arguments are read, which leaves their order free.
Options parseOptions(const std::vector<std::string>& args) {
  Options o;
  using Setter = std::function<void(const std::string&, const std::string&)>;
  // Maps each option that takes a value, without its dashes, to the code that checks and stores
  // it. The setters hold a reference to the local o, so the table must not outlive this call. An
  // option added here also needs its default in Options and its entry in usageText.
  const std::map<std::string, Setter> valued = {
      {"seed", [&](auto&, auto& v) { o.seed = parseSeed(v); }},
      {"records", [&](auto& n, auto& v) { o.records = parseInteger(n, v, 0, 99999999); }},
      {"model", [&](auto& n, auto& v) { o.model = int(parseInteger(n, v, 1, 2)); }},
      {"out", [&](auto&, auto& v) { o.outDir = v; }},
      {"booklets", [&](auto& n, auto& v) { o.booklets = int(parseInteger(n, v, 1, 999)); }},
      {"items-per-booklet",
       [&](auto& n, auto& v) { o.itemsPerBooklet = int(parseInteger(n, v, 1, 2000)); }},
      {"blocks-per-booklet",
       [&](auto& n, auto& v) { o.blocksPerBooklet = int(parseInteger(n, v, 1, 20)); }},
      {"groups", [&](auto& n, auto& v) { o.groups = int(parseInteger(n, v, 1, 99)); }},
      {"group-spacing", [&](auto& n, auto& v) { o.groupSpacing = parseReal(n, v, 0, 3); }},
      {"ability-shape", [&](auto&, auto& v) { o.abilityShape = parseShape(v); }},
      {"categorizations",
       [&](auto& n, auto& v) { o.categorizations = int(parseInteger(n, v, 1, 4)); }},
      {"exclusion-rate", [&](auto& n, auto& v) { o.exclusionRate = parseReal(n, v, 0, 0.5); }},
      {"bad-record-rate", [&](auto& n, auto& v) { o.badRecordRate = parseReal(n, v, 0, 0.5); }},
      {"layout-code", [&](auto& n, auto& v) { o.layoutCode = int(parseInteger(n, v, -1, 1)); }},
      {"layout",
       [&](auto&, auto& v) {
         if (v == "numbers")
           o.layout = LayoutKind::Numbers;
         else if (v == "format")
           o.layout = LayoutKind::Format;
         else
           throw OptionError("--layout must be numbers or format, not \"" + v + "\"");
         // Reached only after a valid word. It lets an explicit --layout numbers survive the
         // default applied after the loop, even when --layout-code 1 comes later on the command
         // line.
         o.layoutGiven = true;
       }},
      {"partial-credit-share",
       [&](auto& n, auto& v) { o.partialCreditShare = parseReal(n, v, 0, 1); }},
      {"max-score", [&](auto& n, auto& v) { o.maxScore = int(parseInteger(n, v, 2, 30)); }},
      {"guessing-share", [&](auto& n, auto& v) { o.guessingShare = parseReal(n, v, 0, 1); }},
      {"scale", [&](auto& n, auto& v) { o.scale = parseReal(n, v, 0.1, 10); }},
      {"discrimination-range",
       [&](auto& n, auto& v) { parseRange(n, v, o.discriminationLow, o.discriminationHigh); }},
      {"effect", [&](auto& n, auto& v) { o.effect = parseReal(n, v, -3, 3); }},
      {"effect-items",
       [&](auto& n, auto& v) { o.effectItems = int(parseInteger(n, v, 0, 32767)); }},
      {"max-weight", [&](auto& n, auto& v) { o.maxWeight = int(parseInteger(n, v, 1, 3)); }},
      {"parameter-error", [&](auto& n, auto& v) { o.parameterError = parseReal(n, v, 0, 1); }},
      {"maxexcl", [&](auto& n, auto& v) { o.maxExcl = int(parseInteger(n, v, 0, 2000)); }},
      {"minsc", [&](auto& n, auto& v) { o.minSc = int(parseInteger(n, v, 0, 1000)); }},
      {"person-variables",
       [&](auto&, auto& v) {
         if (v != "jk2" && v != "fay")
           throw OptionError("--person-variables must be jk2 or fay, not \"" + v + "\"");
         o.personVariables = v;
       }},
      {"replicates", [&](auto& n, auto& v) { o.replicates = int(parseInteger(n, v, 2, 400)); }},
      {"selection-slope", [&](auto& n, auto& v) { o.selectionSlope = parseReal(n, v, 0, 3); }},
  };

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Ends the parsing at once: what follows is not looked at and the combination check is
    // skipped. Arguments before it have already gone through their setters, so a bad one there
    // throws first.
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      return o;
    }
    // A switch without a value is handled ahead of the table, whose entries all take one. Written
    // as "--absolute-paths=1" it does not match here and is refused as an unknown option.
    if (arg == "--absolute-paths") {
      o.absolutePaths = true;
      continue;
    }
    // rfind with position 0 tests only the start of the argument, so it is a prefix check.
    if (arg.rfind("--", 0) != 0) throw OptionError("unexpected argument \"" + arg + "\"");
    std::string name = arg.substr(2), value;
    // Only the first equals sign separates, so "--out=a=b" gives the name out and the value "a=b".
    const auto equals = name.find('=');
    // Kept apart from the value itself, because "--out=" states an empty value and must not take
    // the next argument instead.
    const bool inlineValue = equals != std::string::npos;
    if (inlineValue) {
      // The value has to be copied before the next line cuts it off the name.
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    // Looked up before a value is fetched, so that a misspelt last option is reported as unknown
    // and not as lacking a value.
    const auto setter = valued.find(name);
    if (setter == valued.end()) throw OptionError("unknown option \"--" + name + "\"");
    if (!inlineValue) {
      if (i + 1 >= args.size()) throw OptionError("--" + name + " needs a value");
      // Takes the next argument whatever it looks like, which is what lets "--effect -1.5" work.
      // Advancing i here keeps the loop from reading the value as an option.
      value = args[++i];
    }
    setter->second(name, value);
  }
  // A record of all items gets a format by default: it states the number of response fields
  // itself, where six numbers leave it to the program to count one field per item.
  if (!o.layoutGiven && o.layoutCode != 0) o.layout = LayoutKind::Format;
  // Has to follow the loop: "--scale 2 --model 2" is valid, yet would fail if checked after its
  // first option.
  checkCombination(o);
  return o;
}

// The limits and the defaults in brackets are plain text, not taken from the code. A change to an
// initializer in Options or to a limit in the setters has to be repeated here by hand.
std::string usageText() {
  // In a raw string the line breaks and indentation print exactly as they stand, and a closing
  // parenthesis directly followed by a double quote would end the text.
  return R"(Usage: simulate --out DIR [options]

Writes a complete job into DIR: simulated.job (the job definition file), labels.txt,
items.txt, booklets.txt and responses.dat. The job names report.txt as its report and uses
file names relative to DIR, so run the program from inside DIR:
    cd DIR && profile-analysis simulated.job
The same options and seed always give the same files.

Options (defaults in brackets):
  --seed N                  seed of all random draws [1]
  --records N               lines of the data file, 0 to 99999999, blank and faulty
                            records included [1000]
  --model 1|2               1: dichotomous and partial credit items with integer
                            discrimination indices; 2: 3PL and generalized partial credit
                            items [1]
  --out DIR                 folder for the job (created when missing; files replaced)
  --booklets N              booklets of the rotated block design, 1 to 999 [14]
  --items-per-booklet N     items per booklet aimed at [50]
  --blocks-per-booklet N    blocks per booklet; booklet b holds blocks b, b+1, ...
                            (cyclically), so consecutive booklets share blocks [3]
  --groups N                person groups, 1 to 99 [3]
  --group-spacing X         distance between the ability means of adjacent groups;
                            the means are centred on 0, the standard deviation is 1 [0.5]
  --ability-shape normal|skewed|bimodal
                            each group's ability distribution around its mean, always with
                            standard deviation 1: normal; skewed (a standardized gamma of
                            shape 4, skewness 1, the long tail toward high abilities);
                            bimodal (half at -0.8 and half at +0.8, each with standard
                            deviation 0.6) [normal]
  --categorizations N       1 to 4 categorizations with 2, 3, 4 and 2 categories [3]
  --exclusion-rate X        share of responses replaced by an exclusion code [0.01]
  --bad-record-rate X       share of records that are blank or carry a booklet or group
                            number out of range [0.001]
  --layout-code 0|1|-1      0: a record holds the responses to its booklet's items in
                            booklet order; 1: one field per item (blank for items not in
                            the booklet); -1: as 1, and the program also writes TEMP.DAT [0]
  --layout numbers|format   data record layout on line 10 of the job definition file: six
                            numbers or a format [numbers with layout code 0, else format]
  --partial-credit-share X  share of partial credit items [0.2]
  --max-score M             largest maximum score of a partial credit item, 2 to 30;
                            each partial credit item scores 0 to a maximum drawn from
                            2..M [3]
  --guessing-share X        model 2: share of dichotomous items with a guessing
                            parameter above 0 [0.3]
  --scale X                 model 2: discrimination scale of the job; the item file holds
                            the discriminations divided by it [1.0]
  --discrimination-range LO-HI
                            model 2: discriminations (times the scale) uniform between LO
                            and HI, 0.05 to 10, for example 0.5-2.0 [lognormal around 1,
                            standard deviation 0.25 on the log scale]
  --effect X                the items of category 1 of categorization 1 are X logits
                            harder for the persons of group 1 than the model says (a true
                            profile effect; every step parameter shifted by X) [0]
  --effect-items N          the effect touches only the N lowest-numbered items of that
                            category (an effect inside the category); 0: all of them [0]
  --max-weight N            model 1: largest discrimination index, 1 to 3; 1 makes every
                            item a Rasch item [3]
  --parameter-error SD      model 1: items.txt states every step parameter with an error
                            drawn from N(0, SD^2), as a calibration would estimate it, while
                            the persons follow the true parameters; item-covariance.csv
                            holds the error's covariance matrix for --item-covariance [0]
  --maxexcl N               MAXEXCL of the job [derived from the exclusion rate]
  --minsc N                 MINSC of the job [1]
  --person-variables jk2|fay
                            also write person-variables.csv: the data are a sample drawn
                            with a selection probability that rises with ability, in
                            sampling units of 20 lines paired into strata; the file holds
                            each line's weight (one over its probability), stratum, unit,
                            region and sex, and paired-jackknife (jk2) or Fay (fay, k = 0.5)
                            replicate weights rep_1 ... rep_R [none]
  --replicates R            replicate weights of person-variables.csv, 2 to 400 [80]
  --selection-slope X       the selection probability is 0.1 + 0.8 / (1 + exp(-X theta)),
                            0 to 3; 0 selects everybody alike [1]
  --absolute-paths          write full paths into the job definition file, so that the
                            job can be run from any folder
  --help                    this text
)";
}

}  // namespace simulate
