// Rows of the per-person results held until their categorization's last record, on an anonymous
// temporary file: a row whose q-value needs every p-value of the categorization
// waits there, and so does every row behind it, to keep the file's order. In memory only the
// p-values are kept, 8 bytes a row that has one.
#pragma once

#include <cstdio>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class HeldRowsFile {
 public:
  // Nothing is created before the first row is held. `fileName` names the per-person results
  // in messages.
  explicit HeldRowsFile(std::string fileName);
  HeldRowsFile(const HeldRowsFile&) = delete;
  HeldRowsFile& operator=(const HeldRowsFile&) = delete;
  ~HeldRowsFile();

  // Holds one row without its line end: `text` is the whole row but for its q-value, which,
  // when the row has the p-value `p`, goes at `qAt` of it. Throws JobError when the temporary
  // file cannot be created or written, or the p-value finds no memory.
  void hold(std::string_view text);
  void hold(std::string_view text, size_t qAt, double p);

  bool empty() const { return rows_ == 0; }

  // The p-values of the rows held, in their order.
  std::span<const double> pValues() const { return p_; }

  // Writes every row held to `out` in order, with q[i] in the place of the i-th row with a
  // p-value, and a CR LF after each; then holds nothing. Throws JobError when the temporary file
  // cannot be read back.
  void writeTo(std::ostream& out, std::span<const double> q);

 private:
  void put(std::string_view text, bool withQ, size_t qAt);

  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::string fileName_;
  std::unique_ptr<char[]> streamBuffer_;  // declared before the file: it must outlive the stream
  std::unique_ptr<std::FILE, FileCloser> file_;
  long long rows_ = 0;
  std::vector<double> p_;
  std::string row_;    // a row read back
  std::string value_;  // its q-value
};
