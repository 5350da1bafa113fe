// Tests of the person-variables file: the CSV rows, the columns and keys, every fault of a row
// or of the header, and the values of the options that go with the file.
#include "setup/person_variables.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "recordio/job_error.h"
#include "setup/csv_rows.h"
#include "support/temp_folder.h"

namespace {

// Entry i of rows and entry i of lines belong to the same row, so both lists must have the same
// length. The name only labels a failed check.
struct CsvCase {
  const char* name;
  std::string text;
  std::vector<std::vector<std::string>> rows;
  std::vector<int> lines;  // the line each row starts on
};

TEST(CsvRows, ReadsFieldsQuotesAndLineEnds) {
  const CsvCase cases[] = {
      {"lf and crlf", "a,b\r\nc,d\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"no last line end", "a,b\nc,", {{"a", "b"}, {"c", ""}}, {1, 2}},
      {"quotes", "\"x, y\",\"say \"\"hi\"\"\"\n", {{"x, y", "say \"hi\""}}, {1}},
      {"line break in quotes",
       "\"two\r\nlines\",1\nnext,2\n",
       {{"two\r\nlines", "1"}, {"next", "2"}},
       {1, 3}},
      {"byte order mark", "\xEF\xBB\xBFline,weight\n", {{"line", "weight"}}, {1}},
      {"empty line is a row of one field", "a\n\nb\n", {{"a"}, {""}, {"b"}}, {1, 2, 3}},
      {"a lone CR stays in the field", "a\rb\n", {{"a\rb"}}, {1}},
  };
  for (const CsvCase& c : cases) {
    CsvRowReader reader(c.text);
    std::vector<std::string> fields;
    std::string error;
    std::vector<std::vector<std::string>> rows;
    std::vector<int> lines;
    // The call returns true as long as there is a row, malformed or not, and false at the end of
    // the text. The line of the row is asked for after the call because it belongs to the row just
    // read.
    while (reader.next(fields, error)) {
      EXPECT_EQ(error, "") << c.name;
      rows.push_back(fields);
      lines.push_back(reader.rowLine());
    }
    EXPECT_EQ(rows, c.rows) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST(CsvRows, NamesMalformedRowsAndReadsOnAfterThem) {
  const std::pair<std::string, std::string> cases[] = {
      {"ab\"c\",1\nnext\n", "a quote inside a field that does not begin with one"},
      {"\"ab\"c,1\nnext\n", "text after the closing quote of a field"},
  };
  for (const auto& [text, why] : cases) {
    CsvRowReader reader(text);
    std::vector<std::string> fields;
    std::string error;
    ASSERT_TRUE(reader.next(fields, error));
    EXPECT_EQ(error, why) << text;
    // The same error string is passed again, so the check for an empty text shows that the reader
    // clears the reason left by the bad row. Reading goes on with the line after the bad one.
    ASSERT_TRUE(reader.next(fields, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(fields, std::vector<std::string>{"next"});
  }
  CsvRowReader reader("\"never closed,1\n");
  std::vector<std::string> fields;
  std::string error;
  // An unclosed quote still counts as a row, so the call returns true and the reason is in the
  // error text. A caller that looked only at the result would miss it.
  ASSERT_TRUE(reader.next(fields, error));
  EXPECT_EQ(error, "a quoted field is not closed before the end of the file");
}

class PersonVariablesFile : public ::testing::Test {
 protected:
  support::TempFolder folder_{"person-variables"};

  PersonVariablesRequest request(const std::string& text) {
    const std::string name = folder_.at("variables.csv");
    // The binary mode keeps CR LF exactly as the test wrote it. The stream is a temporary that is
    // closed at the end of this statement, so the file is complete before it is read. Each call
    // overwrites the same variables.csv, so a request must be read before the next one is made.
    std::ofstream(name, std::ios::binary) << text;
    PersonVariablesRequest request;
    request.fileName = name;
    return request;
  }
  // A fault must be told in exactly one line, which is checked here for every caller. A reading
  // that succeeds returns a text that no expected fault equals, so the comparison in the test then
  // fails.
  std::string errorOf(const PersonVariablesRequest& request) {
    try {
      readPersonVariables(request);
    } catch (const JobError& error) {
      EXPECT_EQ(error.lines().size(), 1u);
      return error.lines().front();
    }
    return "no error";
  }
};

TEST_F(PersonVariablesFile, KeepsWeightsReplicatesAndGroupsByLine) {
  // The replicate columns are out of order, the country has blanks around it, one weight is
  // written as 1e1, and the column "other" is neither a known name nor asked for, which must not
  // be an error.
  PersonVariablesRequest r = request(
      "line,country,weight,rep_2,rep_1,gender,other\r\n"
      "7,  AT ,2.5,0,5,f,x\r\n"
      "12,DE,1e1,20,0,\"m\",y\r\n");
  r.replicates = *parseReplicateFormula("jk2");
  r.by = {"country", "gender"};
  const PersonVariables v = readPersonVariables(r);
  EXPECT_EQ(v.key, PersonKey::line);
  EXPECT_TRUE(v.hasWeight);
  ASSERT_EQ(v.rowCount(), 2);
  EXPECT_EQ(v.csvLine, (std::vector<int32>{2, 3}));
  EXPECT_EQ(v.weight, (std::vector<double>{2.5, 10.0}));
  ASSERT_EQ(v.replicateCount, 2);
  // By number, not by the order of the columns.
  EXPECT_EQ(v.replicateWeights.rowValues(0), (std::vector<double>{5, 0}));
  EXPECT_EQ(v.replicateWeights.rowValues(1), (std::vector<double>{0, 20}));
  // The values are joined in the order of the requested names, with the blanks around AT removed.
  // The two bytes between them are the multiplication sign in UTF-8.
  EXPECT_EQ(v.byLabel(0), "AT \xC3\x97 f");
  EXPECT_EQ(v.byLabel(1), "DE \xC3\x97 m");
  EXPECT_EQ(v.rowOf("12"), 1);
  EXPECT_EQ(v.rowOf("8"), -1);
}

TEST_F(PersonVariablesFile, LineKeysAreNumbersAndIdKeysAreTrimmedText) {
  // A line key is compared as a number, so 007 is found as 7. Without a weight column each row
  // gets the weight 1.
  const PersonVariables lines = readPersonVariables(request("line\n007\n"));
  EXPECT_FALSE(lines.hasWeight);
  EXPECT_EQ(lines.weight, std::vector<double>{1.0});
  EXPECT_EQ(lines.rowOf("7"), 0);

  PersonVariablesRequest r = request("id,weight\n\" A-01 \",1\nA-02,3\n");
  r.idColumns = ColumnRange{1, 6};
  const PersonVariables ids = readPersonVariables(r);
  EXPECT_EQ(ids.key, PersonKey::id);
  // Blanks are removed from the id in the file and also from the id that is looked up, so an id
  // padded to the width of its record columns still finds its row.
  EXPECT_EQ(ids.rowOf("A-01  "), 0);
  EXPECT_EQ(ids.rowOf(" A-02"), 1);
}

// Line keys in any order: every line finds its row, looked up one by one or in rising order
// with a cursor (as the records come), and a line without a row finds none.
TEST_F(PersonVariablesFile, FindsTheRowsOfLinesInAnyOrder) {
  // The first list is in rising order and the second is not, so that both arrangements of the keys
  // are looked up. The numbers repeat the keys in file order, and the position of a key there is
  // the row expected for it.
  const std::pair<const char*, std::vector<int>> cases[] = {
      {"line\n2\n3\n5\n8\n", {2, 3, 5, 8}},
      {"line\n8\n3\n5\n2\n", {8, 3, 5, 2}},
      {"line\n1\n", {1}},
  };
  for (const auto& [text, lines] : cases) {
    const PersonVariables v = readPersonVariables(request(text));
    std::vector<int> rising = lines;
    std::sort(rising.begin(), rising.end());
    // One cursor is handed from call to call, which is why the lines are asked for in rising
    // order. The lookups of absent lines below set it back to 0 each time, since each of those
    // starts anew.
    size_t cursor = 0;
    for (const int line : rising) {
      const auto row =
          static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
      EXPECT_EQ(v.rowOf(std::to_string(line)), static_cast<int32>(row)) << text << line;
      EXPECT_EQ(v.rowOfLine(line, cursor), static_cast<int32>(row)) << text << line;
    }
    // In the longer files 0 lies before the first key, 4 in a gap between two keys, and 9 and 100
    // after the last.
    for (const int absent : {0, 4, 9, 100}) {
      cursor = 0;
      EXPECT_EQ(v.rowOfLine(absent, cursor), -1) << text << absent;
    }
  }
}

// A row's replicate weights are numbers of their own texts, whichever texts of the row repeat
// or name the same number differently, and the first bad one is told.
TEST_F(PersonVariablesFile, ReadsEveryReplicateTextOfARow) {
  struct Case {
    const char* replicates;  // the row's rep_1 ... rep_6
    std::vector<double> values;
    const char* fault;  // after "line 2: ", or ""
  };
  // The second row writes 1.5 in six ways, with blanks, a plus sign or extra zeros, and all must
  // give the same number. The third mixes 0 and -0, which must stay apart in their sign. In the
  // fifth row x follows texts that were already seen, so repeated texts must not hide it or shift
  // the number of its column. The last fault has two blanks in a row because the quoted text
  // between them is empty.
  const Case cases[] = {
      {"1.5,0.5,1.5,0.5,1.5,0.5", {1.5, 0.5, 1.5, 0.5, 1.5, 0.5}, ""},
      {"1.5,1.50, 1.5,+1.5,01.5,1.5 ", {1.5, 1.5, 1.5, 1.5, 1.5, 1.5}, ""},
      {"0,-0,0,1e0,1,0.000", {0.0, -0.0, 0.0, 1.0, 1.0, 0.0}, ""},
      {"1,2,3,4,5,6", {1, 2, 3, 4, 5, 6}, ""},
      {"1,2,1,x,1,2", {}, "the replicate weight rep_4 x is not a non-negative number"},
      {"1,2,3,4,5,-1", {}, "the replicate weight rep_6 -1 is not a non-negative number"},
      {"1,1,1,1,1,", {}, "the replicate weight rep_6  is not a non-negative number"},
  };
  for (const Case& c : cases) {
    PersonVariablesRequest r = request(
        std::string("line,weight,rep_1,rep_2,rep_3,rep_4,rep_5,rep_6\n1,1,") + c.replicates + "\n");
    r.replicates = *parseReplicateFormula("brr");
    if (*c.fault != '\0') {
      EXPECT_EQ(errorOf(r),
                " ***Error in the person-variables file " + r.fileName + ": line 2: " + c.fault)
          << c.replicates;
      continue;
    }
    const std::vector<double> values = readPersonVariables(r).replicateWeights.rowValues(0);
    ASSERT_EQ(values, c.values) << c.replicates;
    for (size_t i = 0; i < values.size(); ++i) {
      // The comparison above treats -0.0 and 0.0 as equal, so the sign is compared by itself.
      EXPECT_EQ(std::signbit(values[i]), std::signbit(c.values[i])) << c.replicates << i;
    }
  }
}

TEST_F(PersonVariablesFile, EveryFaultIsOneLineNamingTheFileAndRow) {
  struct Case {
    std::string text;
    std::string replicates;  // the value of --replicates, or empty
    std::vector<std::string> by;
    std::string fault;  // after "file NAME: "
  };
  const Case cases[] = {
      {"", "", {}, "the file is empty; it needs a header row"},
      {"weight\n1\n", "", {}, "the header has no key column: line or id"},
      {"line,id\n", "", {}, "the header has both key columns, line and id"},
      {"line,weight,weight\n", "", {}, "the header names the column weight twice"},
      {"line,weight,rep_1,rep_3\n",
       "brr",
       {},
       "the replicate weights have a gap: rep_2 is missing before rep_3"},
      {"line,rep_1\n",
       "brr",
       {},
       "replicate weights need the full-sample weight, a column named weight"},
      {"line,weight,rep_1\n",
       "",
       {},
       "the file has replicate weights; --replicates must name their formula (jk2, brr or "
       "fay=K)"},
      {"line,weight\n",
       "jk2",
       {},
       "--replicates is given, but the file has no replicate weights rep_1 ... rep_R"},
      {"line\n", "", {"school"}, "--by names the column school, which the header lacks"},
      {"id\n", "", {}, "the key column id needs the record's columns: --id-columns FROM-TO"},
      {"line,weight\n1,2\n1,3\n", "", {}, "line 3: the key 1 is given twice (first on line 2)"},
      {"line,weight\n2,1\n02,1\n", "", {}, "line 3: the key 2 is given twice (first on line 2)"},
      // Lines out of order: the first row whose line came before is told, with the first row
      // of that line, whatever the order of the lines.
      {"line\n7\n4\n7\n4\n", "", {}, "line 4: the key 7 is given twice (first on line 2)"},
      {"line\n5\n1\n2\n1\n1\n", "", {}, "line 5: the key 1 is given twice (first on line 3)"},
      {"line\n9\n3\n3\nx\n", "", {}, "line 4: the key 3 is given twice (first on line 3)"},
      {"line\n9\n3\nx\n3\n", "", {}, "line 4: the line x is not a whole number from 1"},
      {"line,weight\n1\n", "", {}, "line 2: the row has 1 fields, the header 2"},
      {"line,weight\n,1\n", "", {}, "line 2: the key is empty"},
      {"line,weight\n0,1\n", "", {}, "line 2: the line 0 is not a whole number from 1"},
      {"line,weight\nx3,1\n", "", {}, "line 2: the line x3 is not a whole number from 1"},
      {"line,weight\n1,-2\n", "", {}, "line 2: the weight -2 is not a positive number"},
      {"line,weight\n1,0\n", "", {}, "line 2: the weight 0 is not a positive number"},
      {"line,weight\n1,abc\n", "", {}, "line 2: the weight abc is not a positive number"},
      {"line,weight\n1,inf\n", "", {}, "line 2: the weight inf is not a positive number"},
      {"line,weight\n1,\n", "", {}, "line 2: the weight  is not a positive number"},
      {"line,weight,rep_1\n1,1,-0.5\n",
       "jk2",
       {},
       "line 2: the replicate weight rep_1 -0.5 is not a non-negative number"},
      {"line,g\n1,\n", "", {"g"}, "line 2: the grouping variable g is empty"},
      {"line,weight\n1,2\n2,\"3\"x\n", "", {}, "line 3: text after the closing quote of a field"},
  };
  for (const Case& c : cases) {
    PersonVariablesRequest r = request(c.text);
    // An empty text leaves the formula unset, which differs from giving a formula: replicate
    // columns without one are a fault of their own.
    if (!c.replicates.empty()) r.replicates = *parseReplicateFormula(c.replicates);
    r.by = c.by;
    EXPECT_EQ(errorOf(r), " ***Error in the person-variables file " + r.fileName + ": " + c.fault)
        << c.text;
  }
  PersonVariablesRequest ids = request("line\n1\n");
  // Columns for the id are of no use when the file is keyed by line, so the pair is refused
  // instead of the option being silently ignored.
  ids.idColumns = ColumnRange{1, 4};
  EXPECT_EQ(errorOf(ids), " ***Error in the person-variables file " + ids.fileName +
                              ": --id-columns is given, but the key column is line, not id");
  // No file was opened here, so the message has another form than the faults found inside a file.
  PersonVariablesRequest absent;
  absent.fileName = folder_.at("absent.csv");
  EXPECT_EQ(errorOf(absent), " ***Error: cannot open the person-variables file " + absent.fileName);
}

// A file large enough to be read in stretches on several threads: ids with quoted line
// breaks, so that rows and lines differ and a stretch may begin inside quotes, and faults far
// into the file, told as one reader going through it would tell them.
TEST_F(PersonVariablesFile, ALargeFileReadsInStretchesAsInOne) {
  // A row without a line break takes about 22 bytes, so 60000 rows give about 1.3 million, more
  // than the 1048576 asserted below. Fewer rows or shorter fields could fall below that limit.
  constexpr int rows = 60000;
  std::string text = "id,weight,rep_1,g\n";
  std::vector<int> lines;  // the line of every row
  int line = 2;
  for (int i = 0; i < rows; ++i) {
    lines.push_back(line);
    // Every seventh row, beginning with row 3, has an id with a line break and therefore takes two
    // lines. From then on the line of a row is no longer its index plus 2, and the list of lines
    // keeps the true value.
    const bool broken = i % 7 == 3;
    const std::string number = std::to_string(i);
    if (broken) {
      // As written in the file, the quotes around half are doubled. The id that is read has them
      // once, and the lookup further down uses that form.
      text.append("\"p").append(number).append("\nsecond \"\"half\"\"\"");
    } else {
      text.append("p").append(number);
    }
    text.append(",").append(std::to_string(1 + i % 5)).append(".25,0.5,\"g,");
    text.append(std::to_string(i % 3)).append("\"\n");
    line += broken ? 2 : 1;
  }
  ASSERT_GT(text.size(), size_t{1} << 20) << "the file must be read in stretches";
  PersonVariablesRequest r = request(text);
  r.idColumns = ColumnRange{1, 8};
  r.replicates = *parseReplicateFormula("brr");
  r.by = {"g"};
  const PersonVariables v = readPersonVariables(r);
  ASSERT_EQ(v.rowCount(), rows);
  std::vector<int32> expectedLines(lines.begin(), lines.end());
  EXPECT_EQ(v.csvLine, expectedLines);
  // Rows 3 and 17 have a line break in their id (17 = 2 * 7 + 3), and the others do not. The last
  // index is the last row of the file.
  for (const int i : {0, 3, 17, 29999, 59999}) {
    std::string id = "p";
    id.append(std::to_string(i));
    if (i % 7 == 3) id.append("\nsecond \"half\"");
    ASSERT_EQ(v.rowOf(id), i) << i;
    EXPECT_EQ(v.weight[static_cast<size_t>(i)], 1 + i % 5 + 0.25);
    EXPECT_EQ(v.byLabel(i), "g," + std::to_string(i % 3));
  }

  // A fault and a duplicate late in the file: whichever comes first is told.
  const auto rowAt = [&](int i) { return text.find("\np" + std::to_string(i) + ",") + 1; };
  std::string faulty = text;
  faulty.replace(rowAt(50000), std::string_view("p50000,1.25").size(), "p50000,-1");
  faulty.replace(rowAt(55000), std::string_view("p55000").size(), "p11");
  PersonVariablesRequest f = request(faulty);
  f.idColumns = r.idColumns;
  f.replicates = r.replicates;
  // The edits neither add nor remove a line break, so the list made for the unchanged text still
  // gives the right line numbers.
  EXPECT_EQ(errorOf(f), " ***Error in the person-variables file " + f.fileName + ": line " +
                            std::to_string(lines[50000]) +
                            ": the weight -1 is not a positive number");
  std::string duplicate = text;
  duplicate.replace(rowAt(40000), std::string_view("p40000").size(), "p11");
  duplicate.replace(rowAt(50000), std::string_view("p50000,1.25").size(), "p50000,-1");
  PersonVariablesRequest d = request(duplicate);
  d.idColumns = r.idColumns;
  d.replicates = r.replicates;
  EXPECT_EQ(errorOf(d), " ***Error in the person-variables file " + d.fileName + ": line " +
                            std::to_string(lines[40000]) +
                            ": the key p11 is given twice (first on line " +
                            std::to_string(lines[11]) + ")");
}

// What is not a plain file: a pipe is read as it comes, a folder cannot be read.
TEST_F(PersonVariablesFile, ReadsAPipeAndRefusesAFolder) {
  const std::string pipe = folder_.at("pipe.csv");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Opening a named pipe for writing waits until the other end is opened for reading, so the
  // writer needs a thread of its own. In the same thread the test would wait forever.
  std::thread writer([&pipe] { std::ofstream(pipe, std::ios::binary) << "line,weight\n3,2.5\n"; });
  PersonVariablesRequest fromPipe;
  fromPipe.fileName = pipe;
  const PersonVariables v = readPersonVariables(fromPipe);
  // The thread must be joined before its object is destroyed, since destroying a joinable thread
  // ends the program. It comes before the assertion because a failed assertion leaves the function
  // at once.
  writer.join();
  ASSERT_EQ(v.rowCount(), 1);
  EXPECT_EQ(v.weight, std::vector<double>{2.5});
  EXPECT_EQ(v.rowOf("3"), 0);

  PersonVariablesRequest folder;
  // An empty name gives the folder itself. The expected message speaks of reading, not of opening
  // as for an absent file.
  folder.fileName = folder_.at("");
  EXPECT_EQ(errorOf(folder),
            " ***Error while reading the person-variables file " + folder.fileName);
}

// Reading in many small parts and windows (rows, quoted line breaks and rows longer than a
// window cut anywhere) gives what one reading of the whole file gives, the faults included.
TEST_F(PersonVariablesFile, SmallWindowsReadAsTheWholeFile) {
  std::string text = "id,weight,rep_1,rep_2,g\r\n";
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    // This condition comes first, so a row that meets both gets the line break and not the long
    // id. The remaining rows have a plain id, which the edits below rely on.
    if (i % 11 == 4) {
      text.append("\"p").append(n).append("\nhalf \"\"two\"\"\"");
    } else if (i % 17 == 9) {
      text.append("p").append(n).append(150, 'x');  // longer than a window
    } else {
      text.append("p").append(n);
    }
    text.append(",").append(std::to_string(1 + i % 4)).append(".5,");
    text.append(i % 3 == 0 ? "0" : "3").append(",1.5,");
    text.append(i % 5 == 0 ? "\"a,b\"" : i % 2 == 0 ? "c0" : "c1");
    // Both kinds of line end occur in one file, so a cut can also fall between a CR and its LF.
    text.append(i % 2 == 0 ? "\r\n" : "\n");
  }
  // Removing one character is enough because the last row, 299, is odd and ends with LF alone.
  // After an even row a CR would be left in the last field.
  text.pop_back();  // no line end after the last row
  // Turns a reading into one string, either the rows or the message of the fault, so that good and
  // faulty files are compared in the same way. Each file is written under the same name, so the
  // name inside a message does not make two readings differ.
  const auto readWith = [&](const std::string& file, const PersonVariablesReading& reading) {
    PersonVariablesRequest r = request(file);
    r.idColumns = ColumnRange{1, 8};
    r.replicates = *parseReplicateFormula("jk2");
    r.by = {"g"};
    try {
      const PersonVariables v = readPersonVariables(r, reading);
      std::ostringstream out;
      for (int32 row = 0; row < v.rowCount(); ++row) {
        out << v.csvLine[static_cast<size_t>(row)] << ' ' << v.weight[static_cast<size_t>(row)]
            << ' ' << v.replicateWeights.rowValues(static_cast<size_t>(row))[0] << ' '
            << v.byLabel(row) << '\n';
      }
      // The ids are written with their rows, so an id cut wrongly at the edge of a window shows up
      // even when all the numbers are right.
      for (const auto& [id, row] : v.rowOfId) out << id << ' ' << row << '\n';
      return out.str();
    } catch (const JobError& error) {
      return error.lines().front();
    }
  };
  // Finds a row by its plain id after a line break and steps over that break. It does not find
  // rows whose id is quoted or lengthened. Rows 250 and 291, which are edited below, are plain.
  const auto rowAt = [&](int i) { return text.find("\np" + std::to_string(i) + ",") + 1; };
  std::string faultLate = text;
  // The four characters p291 are replaced by four others, with a quote in the middle of an
  // unquoted field. Each edit is made on its own copy of the text, so one does not disturb the
  // other.
  faultLate.replace(rowAt(291), 4, "p2\"9");
  std::string duplicate = text;
  duplicate.replace(rowAt(250), 4, "p100");
  // Four files are compared: the good one, one with a stray quote near the end, one where row 250
  // repeats the key of row 100, and one with a last row whose quote is never closed. The added
  // line break is needed because the text has none after its last row.
  const std::string files[] = {text, faultLate, duplicate, std::string(text).append("\n\"open,1")};
  for (const std::string& file : files) {
    const std::string whole = readWith(file, PersonVariablesReading{});
    ASSERT_NE(whole, "");
    // The sizes have no common step, so the cuts fall at different places in the rows. The long
    // ids do not fit in a window of 64, but they do in one of 333.
    for (const size_t block : {1, 7, 64, 333}) {
      EXPECT_EQ(readWith(file, PersonVariablesReading{1, block}), whole) << "block " << block;
    }
  }
  // Counts every line break before the row, including those inside quoted ids, and adds 1 because
  // lines are numbered from 1.
  const auto lineOf291 = std::count(text.begin(), text.begin() + rowAt(291), '\n') + 1;
  // The loop only shows that the readings agree with each other. This looks at the text itself,
  // which would otherwise be wrong unnoticed if all readings made the same mistake.
  EXPECT_NE(readWith(faultLate, {})
                .find("line " + std::to_string(lineOf291) + ": a quote inside a field"),
            std::string::npos)
      << readWith(faultLate, {});
}

// Rows whose replicate weights are a few multiples of the weight and rows with a value of
// their own for every replicate, mixed in a file read in stretches: every row's weights are
// the numbers of its row.
TEST_F(PersonVariablesFile, ALargeFileKeepsEveryRowsReplicateWeights) {
  constexpr int rows = 40000;
  constexpr int replicates = 6;
  // Every thirteenth row, beginning with row 5, has six different values: 5.1, 5.2 and so on up to
  // 5.6 for row 5. The other rows repeat a few: row 2 has 0, 1 + 1 * 2 = 3 and 1 + 2 * 2 = 5 with
  // .5 added, so 0, 3.5, 5.5, and then the same three again. The function both writes the file and
  // gives the expected values, so the two cannot drift apart.
  const auto valueOf = [](int i, int r) {
    if (i % 13 == 5) return std::to_string(i % 100).append(".").append(std::to_string(r + 1));
    return r % 3 == 0 ? std::string("0") : std::to_string(1 + r % 3 * (i % 4)) + ".5";
  };
  std::string text = "line,weight";
  for (int r = 1; r <= replicates; ++r) text.append(",rep_").append(std::to_string(r));
  text += "\n";
  for (int i = 0; i < rows; ++i) {
    // The key is the index plus 1 because line keys start at 1, and 0 would be refused.
    text += std::to_string(i + 1) + ",1.5";
    for (int r = 0; r < replicates; ++r) text.append(",").append(valueOf(i, r));
    text += "\n";
  }
  ASSERT_GT(text.size(), size_t{1} << 20) << "the file must be read in stretches";
  PersonVariablesRequest q = request(text);
  q.replicates = *parseReplicateFormula("jk2");
  const PersonVariables v = readPersonVariables(q);
  ASSERT_EQ(v.rowCount(), rows);
  // All rows are compared, not a sample, because a mix-up at the edge of a stretch might touch
  // only a few of them.
  for (int i = 0; i < rows; ++i) {
    std::vector<double> expected;
    for (int r = 0; r < replicates; ++r) expected.push_back(std::stod(valueOf(i, r)));
    ASSERT_EQ(v.replicateWeights.rowValues(static_cast<size_t>(i)), expected) << "row " << i;
  }
}

TEST(PersonVariableOptions, ReadsTheReplicateFormulas) {
  struct Case {
    const char* value;
    bool valid;
    double scaleOf80;
    const char* name;
  };
  // The factor is given for 80 replicates: 1 for JK2, 1 / 80 for BRR, and 1 / (80 * (1 - k) * (1 -
  // k)) for Fay. With k = 0.5 that is 1 / (80 * 0.25) = 1 / 20. The values 0 and 1 are refused for
  // k, and with 1 the divisor would be 0. Names are accepted in small letters only.
  const Case cases[] = {
      {"jk2", true, 1.0, "JK2"},
      {"brr", true, 1.0 / 80, "BRR"},
      {"fay=0.5", true, 1.0 / 20, "Fay (k = 0.5)"},
      {"fay=0.3", true, 1.0 / (80 * 0.7 * 0.7), "Fay (k = 0.3)"},
      {"fay=1", false, 0, ""},
      {"fay=0", false, 0, ""},
      {"fay=", false, 0, ""},
      {"fay", false, 0, ""},
      {"JK2", false, 0, ""},
      {"jk1", false, 0, ""},
  };
  for (const Case& c : cases) {
    const auto formula = parseReplicateFormula(c.value);
    ASSERT_EQ(formula.has_value(), c.valid) << c.value;
    if (!formula) continue;
    EXPECT_DOUBLE_EQ(formula->scale(80), c.scaleOf80) << c.value;
    EXPECT_EQ(formula->name(), c.name);
  }
}

TEST(PersonVariableOptions, ReadsColumnRangesAndByNames) {
  // Asserted because the next lines use the result without testing it. The second argument is the
  // highest column allowed, which is why "1-31" is refused below, while a range of a single column
  // is accepted.
  ASSERT_TRUE(parseColumnRange("3-10", 30));
  EXPECT_EQ(parseColumnRange("3-10", 30)->from, 3);
  EXPECT_EQ(parseColumnRange("3-10", 30)->to, 10);
  EXPECT_TRUE(parseColumnRange("5-5", 30));
  for (const char* bad : {"10-3", "0-4", "4", "-4", "a-b", "1-31", ""}) {
    EXPECT_FALSE(parseColumnRange(bad, 30)) << bad;
  }
  EXPECT_EQ(parseByNames("country, gender"), (std::vector<std::string>{"country", "gender"}));
  // An empty list is the sign of a bad value. A single empty or repeated name rejects the whole
  // list, and the good names in it are not returned.
  for (const char* bad : {"", "a,,b", "a,a", "a,"}) EXPECT_TRUE(parseByNames(bad).empty()) << bad;
}

}  // namespace
