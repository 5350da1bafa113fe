// Tests of the command line: the job definition file name first, then the output options, and
// the errors that stop a run before anything is read.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "recordio/job_error.h"

namespace {

// Runs the parser on the words (the program's name is added in front).
CommandLine parse(const std::vector<std::string>& words) {
  // Slot 0 stands for the program's name, as in main, so the words under test start at index 1.
  // The pointers are borrowed from the strings of words and no text is copied, so that vector must
  // stay unchanged until the parser returns.
  std::vector<const char*> argv = {"profile-analysis"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  // The count takes in the program's name but not the closing null pointer, as the language
  // promises for main. For the words job.txt and --strict, argv holds four entries and the count
  // is 3.
  return parseCommandLine(static_cast<int>(words.size()) + 1, argv.data());
}

// Each row is compared on the job name, three of the output files and the thread count, so a row
// for one option also shows that it leaves the others at their unset values.
TEST(CommandLineTest, AcceptedArguments) {
  struct Case {
    std::vector<std::string> words;
    // Empty only for a command line without words, which the parser accepts: it reports the
    // missing job name in its result instead of throwing.
    std::optional<std::string> job;
    // An empty string stands for an option that was not given. That is unambiguous, because an
    // empty file name on the command line is refused, as the table of refused arguments shows.
    std::string persons;
    std::string html;
    std::string groups = "";  // --groups, given by the last cases only
    // 0 can stand for "not given" because --threads refuses 0 as a value.
    int threads = 0;          // --threads, given by the last cases only
  };
  // The rows mix the two spellings, a value as the next word and a value after "=", and put the
  // options in different orders. The last row, 0001024, must be read as decimal: its leading zeros
  // neither make it octal, which would give 532, nor push it over the limit of 1024.
  const Case cases[] = {
      {{}, std::nullopt, "", ""},
      {{"job.txt"}, "job.txt", "", ""},
      {{"my job.txt"}, "my job.txt", "", ""},
      {{"job.txt", "--persons", "p.csv"}, "job.txt", "p.csv", ""},
      {{"job.txt", "--html", "r.html"}, "job.txt", "", "r.html"},
      {{"job.txt", "--html", "r.html", "--persons", "p.csv"}, "job.txt", "p.csv", "r.html"},
      {{"job.txt", "--persons=p.csv", "--html=dir/r.html"}, "job.txt", "p.csv", "dir/r.html"},
      {{"job.txt", "--persons", "with blank.csv"}, "job.txt", "with blank.csv", ""},
      // A name of a single "-" is a name, not an option.
      {{"job.txt", "--persons", "-"}, "job.txt", "-", ""},
      // A job file whose name begins with one "-" is still a job file.
      {{"-job.txt"}, "-job.txt", "", ""},
      {{"job.txt", "--groups", "g.csv"}, "job.txt", "", "", "g.csv"},
      {{"job.txt", "--groups=g.csv", "--persons", "p.csv"}, "job.txt", "p.csv", "", "g.csv"},
      {{"job.txt", "--threads", "4"}, "job.txt", "", "", "", 4},
      {{"job.txt", "--threads=1", "--html", "r.html"}, "job.txt", "", "r.html", "", 1},
      {{"job.txt", "--threads", "0001024"}, "job.txt", "", "", "", 1024},
  };
  for (const Case& c : cases) {
    // A row that the parser refuses throws here and leaves the test, so the rows after it are not
    // tried.
    const CommandLine line = parse(c.words);
    // The rows carry no names, so the printed words are what tells a failing row from the others.
    const std::string shown = ::testing::PrintToString(c.words);
    EXPECT_EQ(line.jobFileName, c.job) << shown;
    EXPECT_EQ(line.outputFiles[OptionalOutput::persons], c.persons) << shown;
    EXPECT_EQ(line.outputFiles[OptionalOutput::html], c.html) << shown;
    EXPECT_EQ(line.outputFiles[OptionalOutput::groups], c.groups) << shown;
    EXPECT_EQ(line.threads, c.threads) << shown;
  }
}

// The parser fills in no default for the method: without the option the field stays empty, which
// differs from each of the three named methods. A caller can therefore tell a chosen method from
// an unchosen one.
TEST(CommandLineTest, TheModelTwoMethodIsNamedOnceOrLeftToTheDefault) {
  struct Case {
    std::vector<std::string> words;
    std::optional<Model2Expectations> method;
  };
  // Both spellings appear, and the option is put before and after another one, since only the job
  // file name has a fixed place.
  const Case cases[] = {
      {{"job.txt"}, std::nullopt},
      {{"job.txt", "--model2-expectations", "warm-grid"}, Model2Expectations::warmGrid},
      {{"job.txt", "--model2-expectations", "ability-zero"}, Model2Expectations::abilityZero},
      {{"job.txt", "--model2-expectations=mixture", "--persons", "p.csv"},
       Model2Expectations::mixture},
      {{"job.txt", "--html", "r.html", "--model2-expectations", "ability-zero"},
       Model2Expectations::abilityZero},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.words);
    EXPECT_EQ(line.model2Expectations, c.method) << ::testing::PrintToString(c.words);
  }
  // The value after "=" must use up one word only. Were the next word taken as well, --persons
  // would be lost and p.csv would be left over as an unexpected argument.
  EXPECT_EQ(parse({"job.txt", "--model2-expectations=mixture", "--persons", "p.csv"})
                .outputFiles[OptionalOutput::persons],
            "p.csv");
  // The form of the ability distribution follows the same rule: empty when not named, else the
  // value that belongs to the word.
  EXPECT_EQ(parse({"job.txt"}).abilityDistribution, std::nullopt);
  EXPECT_EQ(parse({"job.txt", "--ability-distribution", "normal"}).abilityDistribution,
            AbilityDistributionForm::normal);
  EXPECT_EQ(parse({"job.txt", "--ability-distribution=histogram"}).abilityDistribution,
            AbilityDistributionForm::histogram);
}

TEST(CommandLineTest, TheAdjustmentIsNamedOnceOrLeftToHolm) {
  // An empty field here, against PAdjustment::holm when holm is spelled out below, keeps "nothing
  // chosen" apart from "Holm chosen". The parser itself does not put Holm in.
  EXPECT_EQ(parse({"job.txt"}).adjust, std::nullopt);
  // The command line knows this adjustment by its short word bh only; the list in the error text
  // for an unknown method is "holm or bh".
  EXPECT_EQ(parse({"job.txt", "--adjust", "bh"}).adjust, PAdjustment::benjaminiHochberg);
  EXPECT_EQ(parse({"job.txt", "--adjust=holm", "--groups", "g.csv"}).adjust, PAdjustment::holm);
}

// This option is a bare switch: it takes no following word, and a value joined with "=" is refused
// in the table of refused arguments.
TEST(CommandLineTest, StrictIsOffUnlessAskedFor) {
  EXPECT_FALSE(parse({"job.txt"}).strict);
  EXPECT_FALSE(parse({"job.txt", "--persons", "p.csv"}).strict);
  EXPECT_TRUE(parse({"job.txt", "--strict"}).strict);
  // Here --strict stands between two options with values. If it took the next word for itself,
  // --threads would vanish and the 2 would be refused as an unexpected argument.
  const CommandLine line = parse({"job.txt", "--html", "r.html", "--strict", "--threads", "2"});
  EXPECT_TRUE(line.strict);
  EXPECT_EQ(line.outputFiles[OptionalOutput::html], "r.html");
  EXPECT_EQ(line.threads, 2);
}

// The per-person results on standard output are seen on a command line that fails to parse.
TEST(CommandLineTest, PersonsOnStandardOutputAreSeenWithoutTheChecks) {
  struct Case {
    std::vector<std::string> words;
    bool asked;
  };
  // Three things must come together: a job file name first, the option --persons, and exactly "-"
  // as its value, in either spelling. A "-" for --html does not count, nor does --persons without
  // a value, and an unknown option before or after changes nothing.
  const Case cases[] = {
      {{"job.txt", "--persons", "-"}, true},
      {{"job.txt", "--persons=-"}, true},
      {{"job.txt", "--persons", "-", "--bogus"}, true},
      {{"job.txt", "--bogus", "--persons", "-"}, true},
      {{"job.txt", "--persons", "p.csv"}, false},
      {{"job.txt", "--html", "-"}, false},
      {{"job.txt", "--persons"}, false},
      {{"--persons", "-"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    // The argument array is built here as in parse(), which cannot serve: it calls the full
    // parser, and that throws on the rows with --bogus.
    std::vector<const char*> argv = {"profile-analysis"};
    for (const std::string& word : c.words) argv.push_back(word.c_str());
    argv.push_back(nullptr);
    EXPECT_EQ(asksForPersonsOnStandardOutput(static_cast<int>(c.words.size()) + 1, argv.data()),
              c.asked)
        << ::testing::PrintToString(c.words);
  }
}

// A refusal is a JobError thrown out of the parser. The texts are compared in full, so changing
// the wording of a message means changing its row here.
TEST(CommandLineTest, RefusedArgumentsNameTheOptionAndShowTheUsage) {
  struct Case {
    std::vector<std::string> words;
    // The first line of the error only; the usage line that must follow it is the same for every
    // row and is added in the comparison.
    std::string fault;
  };
  // A word that begins with "-" is not taken as the value of --threads, so -2 gives the message
  // for a missing number, while +4 is taken, refused and quoted. Values are quoted as typed, even
  // 99999999999, which is too large for a 32-bit int. Giving an option twice is refused even when
  // both values agree, and the method names are case-sensitive: Mixture is unknown.
  const Case cases[] = {
      {{"job.txt", "--person", "p.csv"}, " ***Error: unknown option --person"},
      {{"job.txt", "-p", "p.csv"}, " ***Error: unknown option -p"},
      // An unknown option is named without its value.
      {{"job.txt", "--persons=p.csv", "--htm=x"}, " ***Error: unknown option --htm"},
      // Put first, an unknown option is told as unknown, not as out of place.
      {{"--bogus", "job.txt"}, " ***Error: unknown option --bogus"},
      {{"--prsons=p.csv", "job.txt"}, " ***Error: unknown option --prsons"},
      {{"--strict", "job.txt"},
       " ***Error: the job definition file name must come before the option --strict"},
      {{"job.txt", "--strict", "--strict"}, " ***Error: the option --strict is given twice"},
      {{"job.txt", "--strict=yes"}, " ***Error: the option --strict takes no value"},
      {{"job.txt", "--item-covariance", "c.csv", "--person-variables", "pv.csv"},
       " ***Error: the options --item-covariance and --person-variables cannot be combined yet: "
       "the weighted results do not take in the item parameters' error"},
      {{"job.txt", "--persons"}, " ***Error: the option --persons needs a file name"},
      {{"job.txt", "--persons="}, " ***Error: the option --persons needs a file name"},
      {{"job.txt", "--persons", ""}, " ***Error: the option --persons needs a file name"},
      {{"job.txt", "--persons", "--html", "r.html"},
       " ***Error: the option --persons needs a file name"},
      {{"job.txt", "--html", "a.html", "--html=b.html"},
       " ***Error: the option --html is given twice"},
      {{"job.txt", "--groups"}, " ***Error: the option --groups needs a file name"},
      {{"job.txt", "--groups=a.csv", "--groups", "b.csv"},
       " ***Error: the option --groups is given twice"},
      {{"--persons", "p.csv", "job.txt"},
       " ***Error: the job definition file name must come before the option --persons"},
      // A second name would silently be nothing: a CSV the user meant to ask for, a typo.
      {{"job.txt", "persons.csv"},
       " ***Error: unexpected argument persons.csv; only options may follow the job definition "
       "file name"},
      {{"job.txt", "extra", "--html", "r.html"},
       " ***Error: unexpected argument extra; only options may follow the job definition file "
       "name"},
      {{"job.txt", "--html", "r.html", "extra"},
       " ***Error: unexpected argument extra; only options may follow the job definition file "
       "name"},
      {{"job.txt", "--persons=p.csv", "-"},
       " ***Error: unexpected argument -; only options may follow the job definition file name"},
      {{"job.txt", "--threads"},
       " ***Error: the option --threads needs a whole number from 1 to 1024"},
      {{"job.txt", "--threads", "--html", "r.html"},
       " ***Error: the option --threads needs a whole number from 1 to 1024"},
      {{"job.txt", "--threads", "-2"},
       " ***Error: the option --threads needs a whole number from 1 to 1024"},
      {{"job.txt", "--threads", "0"},
       " ***Error: the option --threads needs a whole number from 1 to 1024, not 0"},
      {{"job.txt", "--threads=1025"},
       " ***Error: the option --threads needs a whole number from 1 to 1024, not 1025"},
      {{"job.txt", "--threads", "99999999999"},
       " ***Error: the option --threads needs a whole number from 1 to 1024, not 99999999999"},
      {{"job.txt", "--threads", "4x"},
       " ***Error: the option --threads needs a whole number from 1 to 1024, not 4x"},
      {{"job.txt", "--threads", "+4"},
       " ***Error: the option --threads needs a whole number from 1 to 1024, not +4"},
      {{"job.txt", "--threads", "2", "--threads=2"},
       " ***Error: the option --threads is given twice"},
      {{"--threads", "2", "job.txt"},
       " ***Error: the job definition file name must come before the option --threads"},
      {{"job.txt", "--model2-expectations"},
       " ***Error: the option --model2-expectations needs a method: warm-grid, ability-zero or "
       "mixture"},
      {{"job.txt", "--model2-expectations=", "--html", "r.html"},
       " ***Error: the option --model2-expectations needs a method: warm-grid, ability-zero or "
       "mixture"},
      {{"job.txt", "--model2-expectations", "--html", "r.html"},
       " ***Error: the option --model2-expectations needs a method: warm-grid, ability-zero or "
       "mixture"},
      {{"job.txt", "--model2-expectations", "warm"},
       " ***Error: unknown method warm of the option --model2-expectations; it is warm-grid, "
       "ability-zero or mixture"},
      {{"job.txt", "--model2-expectations=Mixture"},
       " ***Error: unknown method Mixture of the option --model2-expectations; it is warm-grid, "
       "ability-zero or mixture"},
      {{"job.txt", "--model2-expectations", "mixture", "--model2-expectations=mixture"},
       " ***Error: the option --model2-expectations is given twice"},
      {{"job.txt", "--ability-distribution"},
       " ***Error: the option --ability-distribution needs a form: histogram or normal"},
      {{"job.txt", "--ability-distribution", "skewed"},
       " ***Error: unknown form skewed of the option --ability-distribution; it is histogram or "
       "normal"},
      {{"job.txt", "--ability-distribution=normal", "--ability-distribution", "normal"},
       " ***Error: the option --ability-distribution is given twice"},
      {{"job.txt", "--adjust"}, " ***Error: the option --adjust needs a method: holm or bh"},
      {{"job.txt", "--adjust", "bonferroni"},
       " ***Error: unknown method bonferroni of the option --adjust; it is holm or bh"},
      {{"job.txt", "--adjust=bh", "--adjust", "bh"},
       " ***Error: the option --adjust is given twice"},
      {{"--adjust", "bh", "job.txt"},
       " ***Error: the job definition file name must come before the option --adjust"},
      {{"--model2-expectations", "mixture", "job.txt"},
       " ***Error: the job definition file name must come before the option "
       "--model2-expectations"},
      // Every option of the run is known before the job definition file name, this one too.
      {{"--ability-distribution", "normal", "job.txt"},
       " ***Error: the job definition file name must come before the option "
       "--ability-distribution"},
  };
  for (const Case& c : cases) {
    const std::string shown = ::testing::PrintToString(c.words);
    try {
      // The result is dropped, as only the exception matters. If the call returns, the next line
      // records a failure without ending the test, so the remaining rows are still tried.
      parse(c.words);
      ADD_FAILURE() << "accepted " << shown;
    } catch (const JobError& error) {
      // Both lines must match in this order, with nothing after them. The parentheses around the
      // vector are needed: without them the macro would split its arguments at the comma inside
      // the braces.
      EXPECT_EQ(error.lines(), (std::vector<std::string>{c.fault, commandLineUsage()})) << shown;
    }
  }
}

// --help, -h and --version win over everything else on the line, faults included.
TEST(CommandLineTest, HelpAndVersionRequests) {
  using Request = CommandLine::Request;
  struct Case {
    std::vector<std::string> words;
    Request request;
  };
  // With --version first and --help second the answer is still Help, so the order on the line does
  // not decide between them. The last two rows mark the limit: a single dash before help makes a
  // job file name, and --help joined to --persons by "=" is a file name.
  const Case cases[] = {
      {{"--help"}, Request::Help},
      {{"-h"}, Request::Help},
      {{"--version"}, Request::Version},
      {{"job.txt", "--help"}, Request::Help},
      {{"job.txt", "--persons", "p.csv", "-h"}, Request::Help},
      {{"job.txt", "--unknown", "--help"}, Request::Help},
      {{"--version", "--help"}, Request::Help},
      {{"job.txt", "extra", "--version"}, Request::Version},
      {{"job.txt"}, Request::Run},
      // Not the requests themselves: a job file named so, an option's value.
      {{"-help"}, Request::Run},
      {{"job.txt", "--persons=--help"}, Request::Run},
  };
  for (const Case& c : cases) {
    // The request must be found without an exception, even on lines such as job.txt --unknown
    // --help that would be refused without it.
    EXPECT_EQ(parse(c.words).request, c.request) << ::testing::PrintToString(c.words);
  }
}

TEST(CommandLineTest, HelpListsEveryOptionAndTheGuide) {
  const std::vector<std::string> help = helpText();
  // This has to stop the test, not just record a failure: front() on an empty vector is undefined.
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(help.front(), commandLineUsage());
  std::string text;
  // Joining the lines allows one search over the whole text. A phrase that is broken over two
  // lines is not found, because the newline stands between its parts.
  for (const std::string& line : help) text += line + "\n";
  for (const char* option :
       {"--persons FILE", "--html FILE", "--groups FILE", "--item-covariance FILE", "--threads N",
        "--model2-expectations METHOD", "--adjust METHOD", "--strict", "-h, --help", "--version"}) {
    // The three blanks in front and the one behind tie the match to the option's own entry in the
    // list. The usage line, which has a bracket before each option, cannot satisfy it.
    EXPECT_NE(text.find("   " + std::string(option) + " "), std::string::npos) << option;
  }
  // The usage line names every option of a run.
  for (const char* option :
       {"[--persons FILE]", "[--html FILE]", "[--groups FILE]", "[--item-covariance FILE]",
        "[--threads N]", "[--model2-expectations METHOD]", "[--adjust METHOD]", "[--strict]"}) {
    // The brackets are part of the search, so each option must be shown as optional and with its
    // placeholder, not merely mentioned.
    EXPECT_NE(commandLineUsage().find(option), std::string::npos) << option;
  }
  EXPECT_NE(text.find("docs/user-guide.md"), std::string::npos);
  EXPECT_NE(text.find("model code 1: no effect"), std::string::npos);
  // A text of more than one line continues under the first.
  for (size_t n = 1; n < help.size(); ++n) {
    if (help[n - 1].find("--model2-expectations METHOD") == std::string::npos) continue;
    // The column where the option's text starts must equal the number of blanks that lead the next
    // line.
    EXPECT_EQ(help[n].find_first_not_of(' '), help[n - 1].find("model code 2")) << help[n];
  }
  // The version is the project's, whatever its number.
  EXPECT_TRUE(
      std::regex_match(versionLine(), std::regex("profile-analysis [0-9]+\\.[0-9]+\\.[0-9]+")))
      << versionLine();
}

}  // namespace
